import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeProgram } from "../../e2e/fake-program.mjs";
import { CommandClient, type AnyCommand } from "../lib/client";
import { KEYS, memoryStorage } from "../lib/storedKeys";
import { SyncEngine } from "../sync/engine";
import { RemoteRefresher } from "../sync/remote";
import { ServiceClient } from "../sync/request";
import { initialState, Store } from "./store";
import { WindowRuntime } from "./runtime";

function rig(failBoot?: string, label: "main" | "agent-status" = "agent-status", pending = 0) {
  const program = createFakeProgram({ pending });
  const calls: string[] = [];
  const client = new CommandClient((cmd, args) => {
    calls.push(cmd);
    if (failBoot && cmd === "get_boot_snapshot") return Promise.reject(failBoot);
    if (failBoot && cmd === "get_agent_bootstrap") return Promise.reject(failBoot);
    return program.invoke(cmd, args);
  });
  const call = (cmd: AnyCommand, args?: Record<string, unknown>, limit?: number) => client.call(cmd, args, limit) as Promise<never>;
  const store = new Store(initialState(label));
  const storage = memoryStorage();
  const service = new ServiceClient(() => Promise.reject("offline"), "https://www.example.test");
  const engine = new SyncEngine({ call, service, store, storage, now: Date.now, sleep: async () => undefined, refresh: async () => undefined });
  const win = Object.assign(new EventTarget(), { document: Object.assign(new EventTarget(), { visibilityState: "visible" }) }) as unknown as Window;
  const runtime = new WindowRuntime({ call, store, storage, engine, remote: new RemoteRefresher(call, service, engine, store), win, now: Date.now });
  const count = (cmd: string) => calls.filter((c) => c === cmd).length;
  return { program, store, storage, runtime, win, count, calls };
}

describe("window start", () => {
  it("a boot that fails with an authentication error clears the token and stays signed out", async () => {
    const r = rig("HTTP 401 Unauthorized");
    await r.runtime.boot();
    expect(r.count("clear_auth_token")).toBe(1);
    expect(r.storage.getItem(KEYS.forceSignedOut)).toBe("true");
    expect(r.store.get().authStatus).toBe("signed_out");
  });
  it("any other failure shows status error with its text", async () => {
    const r = rig("disk I/O error");
    await r.runtime.boot();
    expect(r.store.get()).toMatchObject({ authStatus: "error", errorText: "disk I/O error" });
  });
  it("a stored token signs in unless the force-signed-out key is set", async () => {
    const r = rig();
    r.program.state.token = "t";
    await r.runtime.boot();
    expect(r.store.get().authStatus).toBe("signed_in");
    r.storage.setItem(KEYS.forceSignedOut, "true");
    await r.runtime.boot();
    expect(r.store.get().authStatus).toBe("signed_out");
    expect(r.storage.getItem(KEYS.bootCache)).toContain('"hasStoredAuthToken":true');
  });
});

describe("live loop and refresh", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("polls every 8,000 ms, skipping a poll within 2,000 ms of an event", async () => {
    const r = rig();
    await r.runtime.start();
    const polls = () => r.count("refresh_live_snapshot");
    const first = polls();
    await vi.advanceTimersByTimeAsync(8000);
    expect(polls()).toBe(first + 1);
    await vi.advanceTimersByTimeAsync(6500);
    r.win.dispatchEvent(new CustomEvent("vesperly:supervisor-status", { detail: r.program.state.supervisor }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(polls()).toBe(first + 1);
    await vi.advanceTimersByTimeAsync(8000);
    expect(polls()).toBe(first + 2);
    r.runtime.stop();
  });

  it("the open page re-reads when the program says something changed, at most every 3,000 ms", async () => {
    const r = rig();
    await r.runtime.start();
    const version = () => r.store.get().liveVersion;
    const base = version();
    const fire = (name: string, detail: unknown) => r.win.dispatchEvent(new CustomEvent(name, { detail }));
    // A burst of projection updates: one re-read at once, one more when the interval ends.
    for (let i = 0; i < 5; i++) fire("vesperly:projection-updated", { todayBlocksCount: i });
    expect(version()).toBe(base + 1);
    await vi.advanceTimersByTimeAsync(2999);
    expect(version()).toBe(base + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(version()).toBe(base + 2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(version()).toBe(base + 2);
    // A live snapshot counts only with a new revision; a supervisor status only with a new tick.
    const sup = r.store.get().supervisor;
    fire("vesperly:live-snapshot", { snapshot: null, revision: 7 });
    expect(version()).toBe(base + 3);
    await vi.advanceTimersByTimeAsync(5000);
    fire("vesperly:live-snapshot", { snapshot: null, revision: 7 });
    fire("vesperly:supervisor-status", sup);
    await vi.advanceTimersByTimeAsync(5000);
    expect(version()).toBe(base + 3);
    fire("vesperly:supervisor-status", { ...sup, lastTickAtMs: (sup?.lastTickAtMs ?? 0) + 1000 });
    expect(version()).toBe(base + 4);
    r.runtime.stop();
  });

  it("a poll answered after a pushed snapshot leaves the pushed one shown", async () => {
    const r = rig();
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(10);
    const invoke = r.program.invoke.bind(r.program);
    let answer: (() => void) | undefined;
    r.program.invoke = (cmd: string, args?: unknown) =>
      cmd === "refresh_live_snapshot" ? new Promise((done) => (answer = () => done(invoke(cmd, args)))) : invoke(cmd, args);
    const poll = r.runtime.pollLive();
    const pushed = { timestampMs: Date.now(), sourceType: "app", appName: "Pushed", title: "newer", metadata: {} };
    r.win.dispatchEvent(new CustomEvent("vesperly:live-snapshot", { detail: { snapshot: pushed, revision: 3 } }));
    answer?.();
    await poll;
    expect(r.store.get().live.snapshot?.appName).toBe("Pushed");
    // With no event in between, the next poll's answer is taken.
    r.program.invoke = invoke;
    await r.runtime.pollLive();
    expect(r.store.get().live.snapshot?.appName).not.toBe("Pushed");
    r.runtime.stop();
  });

  it("a focus refresh runs at most once per 15,000 ms; the tray's refresh always runs", async () => {
    const r = rig();
    await r.runtime.start();
    const shells = () => r.count("get_agent_shell_snapshot");
    const base = shells();
    r.win.dispatchEvent(new Event("focus"));
    r.win.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(10);
    expect(shells()).toBe(base + 1);
    r.win.dispatchEvent(new CustomEvent("vesperly:tray-refresh-status"));
    await vi.advanceTimersByTimeAsync(10);
    expect(shells()).toBe(base + 2);
    r.runtime.stop();
  });

  it("sends the tray state only when it changes", async () => {
    const r = rig();
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(10);
    const sent = () => r.count("set_tray_state");
    const before = sent();
    r.store.set({ errorText: null, notice: "x" });
    expect(sent()).toBe(before);
    r.store.set({ shell: { ...r.store.get().shell, privateMode: true } });
    await vi.advanceTimersByTimeAsync(10);
    expect(sent()).toBe(before + 1);
    expect(r.program.state.tray).toMatchObject({ visualState: "private", toggleTrackingLabel: "Resume Tracking" });
    r.runtime.stop();
  });

  it.each([
    ["main", 1],
    ["agent-status", 0],
  ] as const)("the tray's Sync Now in the %s window starts %d upload runs", async (label, runs) => {
    const r = rig(undefined, label);
    r.program.state.token = "t";
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(10);
    r.win.dispatchEvent(new CustomEvent("vesperly:tray-sync-now"));
    await vi.advanceTimersByTimeAsync(100);
    expect(r.count("get_pending_activity_blocks")).toBe(runs);
    r.runtime.stop();
  });
});

describe("updater", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const states = (r: ReturnType<typeof rig>) => {
    const seen: string[] = [];
    r.store.subscribe(() => {
      const s = r.store.get().updater.state;
      if (seen[seen.length - 1] !== s) seen.push(s);
    });
    return seen;
  };
  it("no update: checking, up-to-date, back to idle after 3,000 ms", async () => {
    const r = rig(undefined, "main");
    const seen = states(r);
    await r.runtime.checkForUpdate();
    await vi.advanceTimersByTimeAsync(3000);
    expect(seen).toEqual(["checking", "up-to-date", "idle"]);
  });
  it("an update downloads and waits for the user; install restarts", async () => {
    const r = rig(undefined, "main");
    const seen = states(r);
    r.program.invoke = async (cmd: string) => (cmd === "plugin:updater|check" ? { version: "1.2.0", rid: 7 } : null);
    await r.runtime.checkForUpdate();
    expect(seen).toEqual(["checking", "downloading", "ready"]);
    await r.runtime.checkForUpdate();
    expect(seen).toHaveLength(3);
    await r.runtime.installUpdate();
    expect(r.calls.slice(-2)).toEqual(["plugin:updater|install", "plugin:process|restart"]);
  });
  it("the shell's progress events move the download's percent; without a length it stays indeterminate", async () => {
    const r = rig(undefined, "main");
    const fallback = r.program.invoke.bind(r.program);
    let finish = () => {};
    r.program.invoke = async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "plugin:updater|check") return { version: "1.2.0", rid: 7 };
      if (cmd === "plugin:updater|download") return new Promise<null>((done) => (finish = () => done(null)));
      return fallback(cmd, args);
    };
    const progress = (detail: unknown) => r.win.dispatchEvent(new CustomEvent("vesperly:update-progress", { detail }));
    // The start's check begins the download.
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.store.get().updater).toEqual({ state: "downloading", percent: null });
    progress({ received: 40, length: 100 });
    expect(r.store.get().updater).toEqual({ state: "downloading", percent: 40 });
    progress({ received: 60, length: null });
    expect(r.store.get().updater).toEqual({ state: "downloading", percent: null });
    progress({ received: 100, length: 100 });
    expect(r.store.get().updater).toEqual({ state: "downloading", percent: 100 });
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.store.get().updater).toEqual({ state: "ready", version: "1.2.0" });
    // A late event does not turn a finished download back into one.
    progress({ received: 10, length: 100 });
    expect(r.store.get().updater).toEqual({ state: "ready", version: "1.2.0" });
    r.runtime.stop();
  });
  it.each([
    ["plugin:updater|check", "Update check failed"],
    ["plugin:updater|download", "Download failed"],
  ])("a failing %s shows %s", async (failing, text) => {
    const r = rig(undefined, "main");
    r.program.invoke = async (cmd: string) => {
      if (cmd === failing) throw "network down";
      return cmd === "plugin:updater|check" ? { version: "1.2.0" } : null;
    };
    await r.runtime.checkForUpdate();
    expect(r.store.get().updater).toEqual({ state: "error", message: text });
  });
});

describe("deep links and shared keys", () => {
  it("at start, an auth address with no sign-in under way only opens the main window; others are ignored", async () => {
    const r = rig();
    r.program.state.deepLinks = ["vesperly-desktop://auth-complete/?sessionId=s&secret=k", "vesperly-desktop://elsewhere", "vesperly-desktop://auth-complete/?sessionId=s&secret=k"];
    await r.runtime.start();
    await new Promise((res) => setTimeout(res, 20));
    expect(r.count("open_main_window")).toBe(1);
    r.runtime.stop();
  });
  it("the other window's sign-out, seen through the storage event, shows signed out here", async () => {
    const r = rig();
    r.program.state.token = "t";
    await r.runtime.start();
    expect(r.store.get().authStatus).toBe("signed_in");
    r.storage.setItem(KEYS.forceSignedOut, "true");
    r.win.dispatchEvent(Object.assign(new Event("storage"), { key: KEYS.forceSignedOut }));
    expect(r.store.get().authStatus).toBe("signed_out");
    r.runtime.stop();
  });
});

describe("upload schedule of the main window", () => {
  // setImmediate stays real: the upload hashes its body with the platform's digest, which no
  // fake clock drives, so the test lets each run finish before moving the clock on.
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] }));
  const settle = async (r: ReturnType<typeof rig>) => {
    for (let i = 0; i < 2000 && r.store.get().uploadInFlight; i++) await new Promise((res) => setImmediate(res));
  };
  afterEach(() => vi.useRealTimers());
  // The service is unreachable in this rig, so every run fails and the blocks stay pending.
  const runs = (r: ReturnType<typeof rig>) => r.count("get_agent_bootstrap");

  it("with blocks pending: a run after 1,000 ms, then every 15,000 ms", async () => {
    const r = rig(undefined, "main", 3);
    r.program.state.token = "t";
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(999);
    expect(runs(r)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs(r)).toBe(1);
    await settle(r);
    await vi.advanceTimersByTimeAsync(14_990);
    expect(runs(r)).toBe(1);
    await vi.advanceTimersByTimeAsync(20);
    expect(runs(r)).toBe(2);
    r.runtime.stop();
  });

  it("nothing pending: first run after 3,000 ms, then every 300,000 ms", async () => {
    const r = rig(undefined, "main", 0);
    r.program.state.token = "t";
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(2999);
    expect(runs(r)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs(r)).toBe(1);
    await settle(r);
    await vi.advanceTimersByTimeAsync(299_000);
    expect(runs(r)).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(runs(r)).toBe(2);
    r.runtime.stop();
  });

  it("signed out: no runs", async () => {
    const r = rig(undefined, "main", 3);
    await r.runtime.start();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(runs(r)).toBe(0);
    r.runtime.stop();
  });
});
