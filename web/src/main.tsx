// Page entry: picks the transport, resolves the window label, builds the window's store,
// client, sync engine and runtime, and renders the interface.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { BOOT_PAINT_ID } from "./bootPaint";
import { Services } from "./app/context";
import { CommandClient, forwardServerEvents, pageTransport } from "./lib/client";
import { createSoundPlayer } from "./lib/sounds";
import { normalizeServiceBaseUrl, SERVICE_WEB_DOMAIN } from "./lib/serviceDomains";
import { knownWindowLabel, resolveWindowLabel } from "./lib/windowLabel";
import { initialState, Store } from "./state/store";
import { DOM_EVENTS, WindowRuntime } from "./state/runtime";
import { SyncEngine, type Call } from "./sync/engine";
import { RemoteRefresher } from "./sync/remote";
import { ServiceClient } from "./sync/request";
import type { NativeHttpResponse } from "./lib/types";
import "./styles.css";

declare global {
  interface Window {
    __VESPERLY_WINDOW_LABEL__?: string;
  }
}

function osName(): string {
  const p = navigator.platform || "";
  if (/mac/i.test(p)) return "macOS";
  if (/win/i.test(p)) return "Windows";
  if (/linux/i.test(p)) return "Linux";
  return p || "unknown";
}

async function start() {
  const t = pageTransport(window);
  const client = new CommandClient(t.transport);
  const call: Call = (cmd, args, limit) => client.call(cmd, args, limit);
  const labelSources = {
    global: window.__VESPERLY_WINDOW_LABEL__,
    httpFallback: t.httpFallback,
    queryWindow: new URLSearchParams(window.location.search).get("window"),
    askProgram: () => client.call("get_window_label"),
  };
  // The label known without asking the program (the shell's global, the address, else "main")
  // is enough to paint; only a shell page without the global waits for the program's answer.
  const provisional = knownWindowLabel(labelSources) ?? "main";
  if (!window.location.hash && provisional === "agent-status") window.location.hash = "#/desktop-agent";
  const store = new Store(initialState(provisional));
  const service = new ServiceClient(
    (request) => client.call<NativeHttpResponse>("native_http_json", { request }),
    normalizeServiceBaseUrl(`https://www.${SERVICE_WEB_DOMAIN}`),
  );
  let runtime: WindowRuntime | null = null;
  const engine = new SyncEngine({
    call,
    service,
    store,
    storage: window.localStorage,
    now: Date.now,
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    refresh: async () => runtime?.refresh(true),
    os: osName(),
    clientId: () => `desktop-${store.get().windowLabel}`,
  });
  const remote = new RemoteRefresher(call, service, engine, store, Date.now, window.localStorage);
  runtime = new WindowRuntime({ call, store, storage: window.localStorage, engine, remote, win: window, now: Date.now });
  const play = createSoundPlayer((url, volume) => {
    const a = new Audio(url);
    a.volume = volume;
    return a.play();
  }, Date.now);
  let lastNotice: string | null = null;
  store.subscribe(() => {
    // A finished upload or sign-in note is announced with the notification sound.
    const n = store.get().notice;
    if (n && n !== lastNotice) play("notification");
    lastNotice = n;
  });
  if (t.httpFallback && t.token) forwardServerEvents(window, t.token, DOM_EVENTS);
  // The stored boot cache is painted in this task, before any command is answered: the store
  // takes it synchronously and the first render is committed synchronously.
  runtime.paintFromCache();
  const root = document.getElementById("root");
  if (root) {
    const reactRoot = createRoot(root);
    flushSync(() =>
      reactRoot.render(
        <Services.Provider value={{ store, call, runtime, engine, play }}>
          <App />
        </Services.Provider>,
      ),
    );
  }
  // The interface's own render is in place: the boot paint's plain copy goes in the same task.
  document.getElementById(BOOT_PAINT_ID)?.remove();
  const label = await resolveWindowLabel(labelSources);
  if (label !== provisional) {
    store.set({ windowLabel: label });
    if (!window.location.hash && label === "agent-status") window.location.hash = "#/desktop-agent";
  }
  await runtime.start();
}

void start();
