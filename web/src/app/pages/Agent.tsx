// The agent window's "/desktop-agent" views: live status, live timeline, review and assign,
// privacy controls and device settings.
import { useApp, useServices } from "../context";
import { deriveHealth } from "../../lib/health";
import { ago, clock } from "../format";
import { Timeline } from "./Timeline";
import { ReviewQueue } from "./Allocation";
import { Insights } from "./Insights";
import { Permissions, PrivacyControls, TrackingControls } from "./Settings";

export function LiveStatus() {
  const { call } = useServices();
  const s = useApp((st) => st);
  const live = s.live.snapshot;
  const sup = s.supervisor;
  const h = deriveHealth({
    authStatus: s.authStatus,
    shell: s.shell,
    supervisor: sup,
    errorText: s.errorText,
    initialSyncFailed: s.initialSync?.phase === "error",
    uploadInFlight: s.uploadInFlight,
    nowMs: Date.now(),
  });
  return (
    <section className="page" data-testid="agent-status">
      <div className="card live">
        <span className="label">Now</span>
        {live ? (
          <>
            <strong data-testid="live-app">{live.appName ?? "—"}</strong>
            <span data-testid="live-title">{live.title ?? live.domain ?? ""}</span>
          </>
        ) : (
          <strong data-testid="live-app">{s.shell?.privateMode ? "Private mode" : "Nothing captured right now"}</strong>
        )}
      </div>
      <div className="cards">
        <div className="card metric">
          <span className="label">Capture</span>
          <strong>{h.captureLabel}</strong>
          <span className="muted">last tick {ago(sup?.lastTickAtMs)}</span>
        </div>
        <div className="card metric">
          <span className="label">Sync</span>
          <strong>{h.syncLabel}</strong>
          <span className="muted">
            {s.shell?.pendingBlocks ?? 0} pending · last {clock(s.shell?.lastSyncAtMs ?? null)}
          </span>
        </div>
        <div className="card metric">
          <span className="label">Account</span>
          <strong>{h.accountLabel}</strong>
        </div>
      </div>
      <div className="row">
        <button onClick={() => void call("open_main_window")}>Open Vesperly</button>
        <button onClick={() => void call("open_main_window_route", { route: "/settings" })}>Settings</button>
        <button onClick={() => void call("hide_current_window")}>Hide</button>
      </div>
    </section>
  );
}

export function AgentRoute({ route }: { route: string }) {
  switch (route) {
    case "/desktop-agent/live-timeline":
      return <Timeline compact />;
    case "/desktop-agent/activity-insights":
      return <Insights route={route} days={7} />;
    case "/desktop-agent/review-assign":
      return (
        <section className="page">
          <ReviewQueue days={1} />
        </section>
      );
    case "/desktop-agent/privacy-controls":
      return (
        <section className="page">
          <PrivacyControls />
        </section>
      );
    case "/desktop-agent/device-settings":
      return (
        <section className="page">
          <TrackingControls />
          <Permissions />
        </section>
      );
    case "/desktop-agent/focus-block":
      return <FocusBlock />;
    default:
      return <LiveStatus />;
  }
}

function FocusBlock() {
  const { call } = useServices();
  return (
    <section className="page">
      <div className="card">
        <h2>Focus block</h2>
        <p>Plan a focus block in the main window.</p>
        <button onClick={() => void call("open_main_window_route", { route: "/focus" })}>Open focus</button>
      </div>
    </section>
  );
}
