// "/settings", "/settings/privacy" and "/setup": tracking, private mode, capture level, excluded
// applications and domains, launch at login, and the permissions with their System Settings
// buttons; the permission onboarding.
import { useEffect, useState } from "react";
import { useApp, useCommand, useServices } from "../context";
import { Tabs } from "../Frame";
import { SETTINGS_TABS } from "../nav";
import { errorText } from "../../lib/client";
import { KEYS } from "../../lib/storedKeys";
import type { Permissions } from "../../lib/types";

const LEVELS = [
  ["app_only", "Applications only"],
  ["domain_only", "Applications and domains"],
  ["domain_and_title", "Domains and window titles"],
  ["workspace_context", "Workspace context"],
  ["deep_context", "Full context"],
] as const;


const PERMISSION_ROWS: [keyof Permissions, string, string][] = [
  ["accessibility", "Accessibility", "accessibility"],
  ["native_input_monitoring", "Input monitoring", "native_input"],
  ["idle_detection", "Idle detection", "idle_detection"],
  ["browser_context_ready", "Browser context", "browser_context"],
];

function useSettingsAction() {
  const { runtime } = useServices();
  const [err, setErr] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const apply = async (input: Record<string, unknown>): Promise<boolean> => {
    setBusy(true);
    setErr(null);
    try {
      await runtime.updateCaptureSettings(input);
      return true;
    } catch (e) {
      setErr(errorText(e));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { err, busy, apply };
}

/** A toggle that shows the user's choice at once and follows the program's value again once it
 *  arrives (or the change failed). */
function useOptimistic(actual: boolean): [boolean, (v: boolean | null) => void] {
  const [wanted, setWanted] = useState<boolean | null>(null);
  useEffect(() => {
    if (wanted !== null && wanted === actual) setWanted(null);
  }, [actual, wanted]);
  return [wanted ?? actual, setWanted];
}

function ListEditor({ label, items, onChange, placeholder }: { label: string; items: string[]; onChange: (next: string[]) => void; placeholder: string }) {
  const [text, setText] = useState("");
  return (
    <div className="list-editor">
      <h3>{label}</h3>
      <ul>
        {items.map((it) => (
          <li key={it}>
            {it}{" "}
            <button className="link" aria-label={`Remove ${it}`} onClick={() => onChange(items.filter((x) => x !== it))}>
              Remove
            </button>
          </li>
        ))}
        {items.length === 0 && <li className="muted">None</li>}
      </ul>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const v = text.trim();
          if (v && !items.includes(v)) onChange([...items, v]);
          setText("");
        }}
      >
        <input aria-label={`Add to ${label}`} placeholder={placeholder} value={text} onChange={(e) => setText(e.target.value)} />
        <button type="submit">Add</button>
      </form>
    </div>
  );
}

export function PrivacyControls() {
  const shell = useApp((s) => s.shell);
  const { err, busy, apply } = useSettingsAction();
  const [privateOn, setPrivate] = useOptimistic(!!shell?.privateMode);
  const apps = shell?.excludedApps ?? [];
  const domains = shell?.excludedDomains ?? [];
  return (
    <div className="card" data-testid="privacy-controls">
      <h2>Privacy</h2>
      {err && <p className="error">{err}</p>}
      <label className="toggle">
        <input
          type="checkbox"
          checked={privateOn}
          onChange={(e) => {
            const v = e.target.checked;
            setPrivate(v);
            void apply({ privateMode: v }).then((ok) => ok || setPrivate(null));
          }}
        />
        Private mode (nothing is captured)
      </label>
      <label>
        Capture level{" "}
        <select aria-label="Capture level" value={shell?.captureLevel ?? "deep_context"} disabled={busy} onChange={(e) => void apply({ captureLevel: e.target.value })}>
          {LEVELS.map(([k, l]) => (
            <option key={k} value={k}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <div className="grid2">
        <ListEditor label="Excluded applications" items={apps} placeholder="Application name" onChange={(next) => void apply({ excludedApps: next })} />
        <ListEditor label="Excluded domains" items={domains} placeholder="example.com" onChange={(next) => void apply({ excludedDomains: next })} />
      </div>
    </div>
  );
}

export function Permissions() {
  const { call } = useServices();
  const shell = useApp((s) => s.shell);
  const [err, setErr] = useState<string | null>(null);
  const p = shell?.permissions;
  const open = (target: string) => call("open_system_permission_settings", { target }).catch((e) => setErr(errorText(e)));
  return (
    <div className="card" data-testid="permissions">
      <h2>Permissions</h2>
      {err && <p className="error">{err}</p>}
      <table className="table">
        <tbody>
          {PERMISSION_ROWS.map(([k, label, target]) => (
            <tr key={k}>
              <td>{label}</td>
              <td>{p ? (p[k] ? <span className="ok">Granted</span> : <span className="warn-text">Not granted</span>) : "—"}</td>
              <td>
                <button onClick={() => void open(target)}>Open System Settings</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {p?.details.map((d) => (
        <p className="muted" key={d}>
          {d}
        </p>
      ))}
    </div>
  );
}

export function TrackingControls() {
  const { call } = useServices();
  const shell = useApp((s) => s.shell);
  const { err, apply } = useSettingsAction();
  const [trackingOn, setTracking] = useOptimistic(shell?.trackingEnabled !== false);
  const login = useCommand<boolean>("get_launch_at_login");
  const [loginErr, setLoginErr] = useState<string | null>(null);
  // Shown at once; put back when the program refuses.
  const [loginWanted, setLoginWanted] = useState<boolean | null>(null);
  const loginOn = loginWanted ?? !!login.data;
  return (
    <div className="card" data-testid="tracking">
      <h2>Tracking</h2>
      {(err || loginErr) && <p className="error">{err ?? loginErr}</p>}
      <label className="toggle">
        <input
          type="checkbox"
          aria-label="Tracking"
          checked={trackingOn}
          onChange={(e) => {
            const v = e.target.checked;
            setTracking(v);
            void apply({ trackingEnabled: v }).then((ok) => ok || setTracking(null));
          }}
        />
        Track activity
      </label>
      <label className="toggle">
        <input
          type="checkbox"
          aria-label="Launch at login"
          checked={loginOn}
          onChange={(e) => {
            const enabled = e.target.checked;
            setLoginWanted(enabled);
            setLoginErr(null);
            void call("set_launch_at_login", { enabled }).then(
              () => login.reload(),
              (x) => {
                setLoginWanted(null);
                setLoginErr(errorText(x));
              },
            );
          }}
        />
        Open at login
      </label>
      <p className="muted">
        Device: {shell?.deviceName ?? "—"} · {shell?.pendingBlocks ?? 0} blocks waiting for upload
      </p>
    </div>
  );
}

export function Settings({ route }: { route: string }) {
  return (
    <section className="page" data-testid="settings">
      <h1>Settings</h1>
      <Tabs route={route} items={SETTINGS_TABS} />
      {route === "/settings/privacy" ? (
        <PrivacyControls />
      ) : (
        <>
          <TrackingControls />
          <PrivacyControls />
          <Permissions />
        </>
      )}
    </section>
  );
}

export function Setup() {
  const { store } = useServices();
  const shell = useApp((s) => s.shell);
  const [done, setDone] = useState(() => localStorage.getItem(KEYS.onboardingComplete) === "true");
  const p = shell?.permissions;
  const granted = p ? PERMISSION_ROWS.filter(([k]) => !!p[k]).length : 0;
  return (
    <section className="page" data-testid="setup">
      <h1>Set up Vesperly</h1>
      <p>
        Vesperly needs a few macOS permissions to see which application and window are in front. {granted} of {PERMISSION_ROWS.length} are granted.
      </p>
      <Permissions />
      {done ? (
        <p className="ok">Set-up is complete.</p>
      ) : (
        <button
          className="primary"
          onClick={() => {
            localStorage.setItem(KEYS.onboardingComplete, "true");
            setDone(true);
            store.set({ notice: "Set-up complete" });
            window.location.hash = "#/";
          }}
        >
          Finish set-up
        </button>
      )}
    </section>
  );
}
