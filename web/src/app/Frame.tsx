// The windows' frames: the main window's navigation, account bar and updater line; the agent
// window's compact tabs.
import type { ReactNode } from "react";
import { useApp, useServices } from "./context";
import { deriveHealth } from "../lib/health";
import { AGENT_NAV, MAIN_NAV } from "./nav";

export { AGENT_NAV, MAIN_NAV };

function isActive(route: string, item: string): boolean {
  if (item === "/" || item === "/desktop-agent") return route === item;
  return route === item || route.startsWith(item + "/");
}

export function AccountBar() {
  const { engine, runtime } = useServices();
  const s = useApp((st) => st);
  const health = deriveHealth({
    authStatus: s.authStatus,
    shell: s.shell,
    supervisor: s.supervisor,
    errorText: s.errorText,
    initialSyncFailed: s.initialSync?.phase === "error",
    uploadInFlight: s.uploadInFlight,
    nowMs: Date.now(),
  });
  const signedIn = s.authStatus === "signed_in" || s.authStatus === "syncing_initial";
  return (
    <div className="account-bar">
      <span className={`pill state-${health.overallState}`} data-testid="state-line">
        {health.stateLine}
      </span>
      {s.expiresSoon && <span className="pill warn">Sign-in expires soon</span>}
      {s.initialSync && (
        <span className="pill" data-testid="initial-sync">
          First upload: {s.initialSync.syncedCount}/{s.initialSync.totalPending} ({s.initialSync.phase})
          {s.initialSync.phase === "error" && (
            <button className="link" onClick={() => void engine.initialSync(true)}>
              Retry
            </button>
          )}
          {s.authStatus === "syncing_initial" && (
            <button className="link" onClick={() => engine.skipInitialSync()}>
              Skip
            </button>
          )}
        </span>
      )}
      <span className="spacer" />
      {signedIn ? (
        <>
          <button onClick={() => void engine.uploadRun()} disabled={s.uploadInFlight}>
            {s.uploadInFlight ? "Syncing…" : "Sync now"}
          </button>
          <button onClick={() => void engine.signOut()}>Sign out</button>
        </>
      ) : s.authStatus === "signing_in" ? (
        <button disabled>Waiting for the browser…</button>
      ) : (
        <button className="primary" onClick={() => void engine.signIn()}>
          Sign in
        </button>
      )}
      {s.authStatus === "error" && (
        <button onClick={() => void engine.signOut(true)} title="Remove the local sign-in">
          Force sign-out
        </button>
      )}
      {s.windowLabel === "main" && s.updater.state === "ready" && (
        <button className="primary" onClick={() => void runtime.installUpdate()}>
          Install update {s.updater.version}
        </button>
      )}
    </div>
  );
}

/** A feed that did not answer is no alarm: nothing is wrong with this Mac, the check comes again. */
export function quietUpdaterError(message: string): boolean {
  return message === "Update check failed";
}

function Messages() {
  const { store } = useServices();
  const errorText = useApp((s) => s.errorText);
  const notice = useApp((s) => s.notice);
  const stale = useApp((s) => s.remoteStale);
  const updater = useApp((s) => s.updater);
  return (
    <>
      {errorText && (
        <div className="banner error" role="alert" data-testid="error-text">
          {errorText}
          <button className="link" onClick={() => store.set({ errorText: null })}>
            Dismiss
          </button>
        </div>
      )}
      {notice && (
        <div className="banner" data-testid="notice">
          {notice}
          <button className="link" onClick={() => store.set({ notice: null })}>
            Dismiss
          </button>
        </div>
      )}
      {stale && <div className="banner warn">{stale}</div>}
      {updater.state === "error" && !quietUpdaterError(updater.message) && (
        <div className="banner warn" data-testid="update-banner">
          {updater.message}
          <button className="link" onClick={() => store.set({ updater: { state: "idle" } })}>
            Dismiss
          </button>
        </div>
      )}
    </>
  );
}

export function MainFrame({ route, children }: { route: string; children: ReactNode }) {
  const updater = useApp((s) => s.updater);
  return (
    <div className="frame">
      <nav className="sidebar" aria-label="Main">
        <div className="brand">Vesperly</div>
        {MAIN_NAV.map(([r, label]) => (
          <a key={r} href={`#${r}`} className={isActive(route, r) ? "active" : undefined}>
            {label}
          </a>
        ))}
        <div className="updater" data-testid="updater">
          {updater.state === "checking" && "Checking for updates…"}
          {updater.state === "up-to-date" && "Up to date"}
          {updater.state === "downloading" && `Downloading update${updater.percent === null ? "…" : ` ${updater.percent}%`}`}
          {updater.state === "ready" && `Update ${updater.version} ready`}
          {updater.state === "installing" && "Installing…"}
          {updater.state === "error" && quietUpdaterError(updater.message) && "No update information right now"}
        </div>
      </nav>
      <main className="content">
        <AccountBar />
        <Messages />
        {children}
      </main>
    </div>
  );
}

export function AgentFrame({ route, children }: { route: string; children: ReactNode }) {
  return (
    <div className="agent-frame">
      <nav className="tabs" aria-label="Agent">
        {AGENT_NAV.map(([r, label]) => (
          <a key={r} href={`#${r}`} className={isActive(route, r) ? "active" : undefined}>
            {label}
          </a>
        ))}
      </nav>
      <AccountBar />
      <Messages />
      <div className="agent-content">{children}</div>
    </div>
  );
}

export function Tabs({ route, items }: { route: string; items: [string, string][] }) {
  return (
    <nav className="subtabs">
      {items.map(([r, label]) => (
        <a key={r} href={`#${r}`} className={route === r ? "active" : undefined}>
          {label}
        </a>
      ))}
    </nav>
  );
}
