import { describe, expect, it } from "vitest";
import { KEYS, memoryStorage, readJson } from "../lib/storedKeys";
import { initialState, Store } from "../state/store";
import type { Call, SyncEngine } from "./engine";
import { RemoteRefresher } from "./remote";
import type { ServiceClient } from "./request";

const HOME = {
  subtitle: "All devices",
  metrics: { activeTimeMinutes: 300 },
  timeBreakdown: [],
  projectAllocation: [],
  todayInsight: { title: "t", body: "b" },
  nextFocus: { title: "t", body: "b" },
};

/** A refresher over a scripted service and program on one clock; every request is recorded. */
function rig(replies: Record<string, unknown | (() => unknown)> = {}) {
  let clock = 1_800_000_000_000;
  const sent: { method: string; path: string; body?: unknown }[] = [];
  const logs: string[] = [];
  let workstreams: unknown[] = [{ id: "w1", key: "repo:vesperly", name: "vesperly", kind: "repository", blockCount: 3 }];
  const service = {
    request: async (method: string, path: string, opts: { body?: unknown } = {}) => {
      sent.push({ method, path, body: opts.body });
      const r = replies[`${method} ${path}`];
      if (typeof r === "function") return (r as () => unknown)();
      if (r === undefined) return {};
      return r;
    },
  } as unknown as ServiceClient;
  const call: Call = async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd === "list_local_workstreams") return workstreams as never;
    if (cmd === "record_sync_log") logs.push((args as { args: { message: string } }).args.message);
    return null as never;
  };
  const engine = { token: "tok", handleAuthFailure: async () => undefined } as unknown as SyncEngine;
  const store = new Store(initialState("main"));
  const storage = memoryStorage();
  const remote = new RemoteRefresher(call, service, engine, store, () => clock, storage);
  return {
    remote,
    store,
    storage,
    sent,
    logs,
    posts: () => sent.filter((s) => s.path === "/api/desktop/tracked-projects"),
    advance: (ms: number) => (clock += ms),
    setWorkstreams: (w: unknown[]) => (workstreams = w),
  };
}

describe("remote refresh", () => {
  it("sends the tracked projects once, again only when they change, and logs a failed send", async () => {
    let fail = false;
    const r = rig({
      "POST /api/desktop/tracked-projects": () => {
        if (fail) throw "HTTP 500 [kind=http_error]";
        return { ok: true };
      },
    });
    await r.remote.run();
    expect(r.posts().map((p) => p.body)).toEqual([{ items: [{ id: "w1", key: "repo:vesperly", name: "vesperly", kind: "repository" }] }]);
    r.advance(30_001);
    await r.remote.run();
    expect(r.posts()).toHaveLength(1);
    r.setWorkstreams([{ id: "w2", key: "app:chat", name: "Chat", kind: "app" }]);
    fail = true;
    await r.remote.run();
    expect(r.logs).toContain("tracked projects sync failed: HTTP 500 [kind=http_error]");
    fail = false;
    await r.remote.run();
    expect(r.posts()).toHaveLength(3);
    expect(r.posts()[2]?.body).toEqual({ items: [{ id: "w2", key: "app:chat", name: "Chat", kind: "app" }] });
  });

  it("hands the account's home and timeline to the views and keeps the execution journal", async () => {
    const journal = { entries: [{ day: "2027-01-15", note: "shipped" }] };
    const r = rig({
      "GET /api/desktop/bootstrap": { plan: "personal" },
      "GET /api/desktop/home": HOME,
      "GET /api/desktop/timeline": { blocks: [{ localBlockId: "r-1", startedAtMs: 1, endedAtMs: 2 }] },
      "GET /api/desktop/execution-journal": journal,
    });
    await r.remote.run();
    expect(r.store.get().remoteHome).toEqual(HOME);
    expect(readJson(r.storage, KEYS.homeCache)).toEqual(HOME);
    expect(r.store.get().remoteTimeline?.map((b) => b.localBlockId)).toEqual(["r-1"]);
    expect(r.store.get().executionJournal).toEqual(journal);
    expect(readJson(r.storage, KEYS.executionJournal)).toEqual(journal);
  });

  it("without web access, and with a home of another shape, the views keep this Mac's data", async () => {
    const free = rig({ "GET /api/desktop/bootstrap": { plan: "free" }, "GET /api/desktop/home": HOME });
    await free.remote.run();
    expect(free.sent.some((s) => s.path === "/api/desktop/home" || s.path === "/api/desktop/timeline")).toBe(false);
    expect(free.store.get().remoteHome).toBeNull();
    const odd = rig({ "GET /api/desktop/bootstrap": { plan: "team" }, "GET /api/desktop/home": { greeting: "hi" } });
    await odd.remote.run();
    expect(odd.store.get().remoteHome).toBeNull();
    expect(readJson(odd.storage, KEYS.homeCache)).toBeNull();
  });
});
