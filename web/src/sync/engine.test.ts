import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeCloud, makeToken, SERVICE_HOST, GATEWAY_HOST, WEB_DOMAIN, type FakeCloud } from "../../e2e/fake-cloud.mjs";
import { makeRelay } from "../../e2e/relay.mjs";
import { createFakeProgram, type FakeProgram } from "../../e2e/fake-program.mjs";
import { CommandClient } from "../lib/client";
import { KEYS, memoryStorage } from "../lib/storedKeys";
import { initialState, Store } from "../state/store";
import { SyncEngine } from "./engine";
import { ServiceClient } from "./request";

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());

/** A program, a relay to the fake service and an engine on one virtual clock. */
function rig(o: { pending?: number; token?: string | null; tokenStoreFails?: boolean; onOpenUrl?: (url: string) => void } = {}) {
  let clock = 1_800_000_000_000;
  const now = () => clock;
  const relay = makeRelay({ ca: cloud.tls.ca, webDomain: WEB_DOMAIN, gatewayHosts: [GATEWAY_HOST], port: cloud.port });
  const relayCalls: any[] = [];
  const program: FakeProgram = createFakeProgram({
    now,
    pending: o.pending ?? 0,
    token: o.token === undefined ? null : o.token,
    tokenStoreFails: o.tokenStoreFails,
    onOpenUrl: o.onOpenUrl,
    relay: (r) => (relayCalls.push(r), relay(r)),
  });
  const client = new CommandClient((cmd, args) => program.invoke(cmd, args));
  const store = new Store(initialState("main"));
  const storage = memoryStorage();
  const sleeps: number[] = [];
  const service = new ServiceClient((request) => client.call("native_http_json", { request }) as never, `https://${SERVICE_HOST}`, now);
  const engine = new SyncEngine({
    call: (cmd, args, limit) => client.call(cmd, args, limit),
    service,
    store,
    storage,
    now,
    sleep: async (ms) => {
      sleeps.push(ms);
      clock += ms;
      await new Promise((res) => setImmediate(res));
    },
    refresh: async () => {
      store.set({ shell: await program.invoke("get_agent_shell_snapshot") });
    },
  });
  return { program, engine, store, storage, sleeps, service, relayCalls, advance: (ms: number) => (clock += ms), now };
}

/** Approves a sign-in session as soon as its page is opened, like a user already signed in. */
function approving() {
  const seen: { token?: string; secret?: string; session?: string } = {};
  const onOpenUrl = (url: string) => {
    const session = new URL(url).searchParams.get("session");
    if (session) Object.assign(seen, cloud.approve(session), { session });
  };
  return { seen, onOpenUrl };
}

const logs = (p: FakeProgram): string[] => p.state.syncLogs.map((l: any) => l.message as string);

beforeEach(() => {
  cloud.state.received.length = 0;
  cloud.clearFailures();
  cloud.state.rejectToken = false;
  cloud.state.failSignature = false;
  cloud.state.directIngest = false;
});

describe("upload runs against the fake service", () => {
  it("130 pending blocks: 5 batches of 25 with 2,000 ms pauses, a heartbeat, then the rest", async () => {
    const token = makeToken("u1", 1_900_000_000);
    cloud.issue(token);
    const r = rig({ pending: 130, token });
    await r.engine.uploadRun();
    const ingests = cloud.requests("/api/desktop/ingest");
    expect(ingests.map((q) => q.body.blocks.length)).toEqual([25, 25, 25, 25, 25]);
    const marks = r.program.state.calls.filter((c: any) => c.cmd === "mark_blocks_synced").map((c: any) => c.at);
    for (let i = 1; i < marks.length; i++) expect(marks[i] - marks[i - 1]).toBeGreaterThanOrEqual(2000);
    expect(cloud.requests("/api/desktop/heartbeat")).toHaveLength(1);
    expect(logs(r.program)).toEqual(["Synced 125 activity blocks"]);
    expect(r.program.pending()).toHaveLength(5);
    const first = ingests[0]!.body;
    expect(first.blocks[0]).toMatchObject({ localBlockId: "p-001", interactionSource: expect.any(String) });
    expect(first.blocks[0].startedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/);
    expect(first.blocks[0].metadata.localOnly).toBe(true);
    expect(ingests[0]!.headers.authorization).toBe(`Bearer ${token}`);

    await r.engine.uploadRun();
    expect(cloud.requests("/api/desktop/ingest").map((q) => q.body.blocks.length)).toEqual([25, 25, 25, 25, 25, 5]);
    expect(r.program.pending()).toHaveLength(0);
    expect(logs(r.program)[1]).toBe("Synced 5 activity blocks");
  });

  it("no pending blocks still sends the heartbeat", async () => {
    const token = makeToken("u2", 1_900_000_000);
    cloud.issue(token);
    const r = rig({ token });
    await r.engine.uploadRun();
    expect(cloud.requests("/api/desktop/heartbeat")).toHaveLength(1);
    expect(logs(r.program)).toEqual(["Heartbeat sent with no pending activity blocks"]);
  });

  it("a failing signature request falls back to the ingest address; blocks are still marked", async () => {
    const token = makeToken("u3", 1_900_000_000);
    cloud.issue(token);
    cloud.state.failSignature = true;
    const r = rig({ pending: 3, token });
    await r.engine.uploadRun();
    expect(cloud.requests("/api/desktop/ingest-signature")).toHaveLength(1);
    expect(cloud.requests("/api/desktop/ingest")).toHaveLength(1);
    expect(r.program.pending()).toHaveLength(0);
  });

  it("a direct upload address gets the body with the named headers, not the ingest path", async () => {
    const token = makeToken("u4", 1_900_000_000);
    cloud.issue(token);
    cloud.state.directIngest = true;
    const r = rig({ pending: 2, token });
    await r.engine.uploadRun();
    const direct = cloud.requests("/direct-ingest");
    expect(direct).toHaveLength(1);
    expect(direct[0]!.headers.authorization).toBeUndefined();
    expect(direct[0]!.host).toBe(`${GATEWAY_HOST}:${cloud.port}`);
    const sig = cloud.requests("/api/desktop/ingest-signature")[0]!;
    const { createHash } = await import("node:crypto");
    expect(sig.body.bodySha256).toBe(createHash("sha256").update(direct[0]!.raw).digest("hex"));
    expect(cloud.requests("/api/desktop/ingest")).toHaveLength(0);
    expect(r.program.pending()).toHaveLength(0);
  });

  it("an ingest failure leaves the blocks pending and is logged with the first block's times", async () => {
    const token = makeToken("u5", 1_900_000_000);
    cloud.issue(token);
    cloud.fail("/api/desktop/ingest", 500, { body: { message: "database is busy" } });
    const r = rig({ pending: 2, token });
    await r.engine.uploadRun();
    expect(r.program.pending()).toHaveLength(2);
    const msg = logs(r.program)[0]!;
    expect(msg).toMatch(/^ingest failed: database is busy \[kind=http_error .*status=500.*\] \[firstBlockStartedAt=\d{4}-.* firstLocalStartedAtMs=\d+\]$/);
    expect(r.store.get().errorText).toBe(msg);
    await expect.poll(() => cloud.requests("/api/telemetry/client-events").length).toBe(1);
    expect(cloud.requests("/api/telemetry/client-events")[0]!.body).toMatchObject({ source: "desktop", event: "desktop.sync_error" });
  });
});

describe("request layer against the fake service", () => {
  it("429 with Retry-After 7 fails the same request at once, then lets it go after 7 s", async () => {
    const r = rig();
    cloud.fail("/api/desktop/home", 429, { times: 1, headers: { "Retry-After": "7" }, body: { error: "slow down" } });
    await expect(r.service.request("GET", "/api/desktop/home", { token: "t" })).rejects.toThrow(/slow down/);
    const sent = cloud.requests("/api/desktop/home").length;
    await expect(r.service.request("GET", "/api/desktop/home", { token: "t" })).rejects.toThrow("Remote endpoint is rate limited; retrying after 7s");
    r.advance(2500);
    await expect(r.service.request("GET", "/api/desktop/home", { token: "t" })).rejects.toThrow("retrying after 5s");
    expect(cloud.requests("/api/desktop/home")).toHaveLength(sent);
    // Another method on the same path is not limited.
    await r.service.request("POST", "/api/desktop/home", { token: "t" }).catch(() => undefined);
    r.advance(4500);
    await r.service.request("GET", "/api/desktop/home", { token: "t" }).catch(() => undefined);
    expect(cloud.requests("/api/desktop/home").filter((q) => q.method === "GET")).toHaveLength(sent + 1);
  });

  it("identical GETs in flight share one request; tokens with a common prefix do not", async () => {
    const r = rig();
    const a = "eyJhbGciOiJIUzI1NiJ9.AAAA.one";
    const b = "eyJhbGciOiJIUzI1NiJ9.BBBB.two";
    expect(a.slice(0, 16)).toBe(b.slice(0, 16));
    await Promise.all([
      r.service.request("GET", "/api/desktop/timeline", { token: a }).catch(() => undefined),
      r.service.request("GET", "/api/desktop/timeline", { token: a }).catch(() => undefined),
      r.service.request("GET", "/api/desktop/timeline", { token: b }).catch(() => undefined),
    ]);
    expect(cloud.requests("/api/desktop/timeline")).toHaveLength(2);
  });

  it("turns HTML, bad JSON and unreachable hosts into the readable texts", async () => {
    const r = rig();
    cloud.fail("/api/desktop/mood", 200, { body: "x" });
    await expect(r.service.request("GET", "/api/desktop/mood")).resolves.toBe("x");
    const relayErr = new ServiceClient(() => Promise.reject("error sending request: certificate verify failed"), "https://www.vesperly.app");
    await expect(relayErr.request("GET", "/api/desktop/bootstrap")).rejects.toThrow(
      /^Could not reach Vesperly web at https:\/\/www\.vesperly\.app while requesting https:\/\/www\.vesperly\.app\/api\/desktop\/bootstrap\. error sending request: certificate verify failed \[kind=tls_or_connection phase=request method=GET url=\S+ durationMs=\d+ appBaseUrl=https:\/\/www\.vesperly\.app\]$/,
    );
    const html = new ServiceClient(async () => ({ status: 200, url: "u", contentType: "text/html; charset=utf-8", body: "<html>", headers: {} }), "https://www.vesperly.app");
    await expect(html.request("GET", "/x")).rejects.toThrow(/^Received HTML instead of JSON .* \[kind=html_response .*status=200 contentType=text\/html/);
    const bad = new ServiceClient(async () => ({ status: 200, url: "u", contentType: "application/json", body: "{nope", headers: {} }), "https://www.vesperly.app");
    await expect(bad.request("GET", "/x")).rejects.toThrow(/^Response was not valid JSON\. \[kind=request_failed/);
  });
});

describe("authentication failures", () => {
  it("three invalid-token checks within 10 minutes sign out, after two retained-auth lines", async () => {
    const token = makeToken("gone", 1_900_000_000);
    const r = rig({ token });
    r.store.set({ authStatus: "signed_in" });
    cloud.state.rejectToken = true;
    for (let i = 0; i < 3; i++) {
      await r.engine.handleAuthFailure("remote home failed: UNAUTHENTICATED [kind=http_error status=401]", "remote refresh");
      r.advance(60_000);
    }
    expect(logs(r.program)).toEqual([
      "retained auth after remote refresh validation failure (1/3): remote home failed: UNAUTHENTICATED [kind=http_error status=401]",
      "retained auth after remote refresh validation failure (2/3): remote home failed: UNAUTHENTICATED [kind=http_error status=401]",
    ]);
    expect(r.store.get().authStatus).toBe("signed_out");
    expect(r.program.state.token).toBeNull();
    expect(r.program.state.flushReasons).toEqual(["sign_out"]);
  });

  it("the count restarts when its first failure is more than 10 minutes old", async () => {
    const r = rig({ token: "opaque-token" });
    r.store.set({ authStatus: "signed_in" });
    cloud.state.rejectToken = true;
    await r.engine.handleAuthFailure("401", "background sync");
    r.advance(600_001);
    await r.engine.handleAuthFailure("401", "background sync");
    await r.engine.handleAuthFailure("401", "background sync");
    expect(r.store.get().authStatus).toBe("signed_in");
    expect(logs(r.program).map((m) => m.match(/\((\d)\/3\)/)?.[1])).toEqual(["1", "1", "2"]);
  });

  it("a token the service still takes clears the count and stays signed in", async () => {
    const token = makeToken("ok", 1_900_000_000);
    cloud.issue(token);
    const r = rig({ token });
    r.store.set({ authStatus: "signed_in" });
    await r.engine.handleAuthFailure("forbidden by policy", "background sync");
    expect(logs(r.program)).toEqual(["retained auth after background sync: forbidden by policy"]);
    expect(r.store.get().authStatus).toBe("signed_in");
  });

  it("an ingest failure mentioning 401 does not sign out", async () => {
    const token = makeToken("u6", 1_900_000_000);
    cloud.issue(token);
    cloud.fail("/api/desktop/ingest", 401, { body: { error: "UNAUTHENTICATED" } });
    const r = rig({ pending: 1, token });
    r.store.set({ authStatus: "signed_in" });
    for (let i = 0; i < 3; i++) await r.engine.uploadRun();
    expect(r.store.get().authStatus).toBe("signed_in");
    expect(r.program.state.token).toBe(token);
    expect(logs(r.program).every((m) => m.startsWith("ingest failed:"))).toBe(true);
  });

  it("no token held any more: signs out at once", async () => {
    const r = rig({ token: null });
    r.store.set({ authStatus: "signed_in" });
    await r.engine.handleAuthFailure("token expired", "background sync");
    expect(r.store.get().authStatus).toBe("signed_out");
  });
});

describe("sign-in and sign-out", () => {
  it("browser sign-in: start, open the page, poll, store the token, first upload", async () => {
    const a = approving();
    const r = rig({ pending: 30, onOpenUrl: a.onOpenUrl });
    await r.engine.signIn();
    const start = cloud.requests("/api/desktop/auth/start")[0]!;
    expect(start.body).toEqual({ deviceName: "Test Mac", platform: "macos" });
    expect(r.program.state.token).toBe(a.seen.token);
    expect(r.store.get().authStatus).toBe("signed_in");
    expect(r.program.state.opened).toContain("main");
    expect(r.storage.getItem(KEYS.jwtExpiresAt)).toBe(String(JSON.parse(atob(a.seen.token!.split(".")[1]!)).exp * 1000));
    await expect.poll(() => logs(r.program)).toContain("Initial sync: drained 30 blocks");
    expect(r.sleeps.every((ms) => ms === 2500)).toBe(true);
  });

  it("a failed set_auth_token is shown and recorded, never with the token", async () => {
    const a = approving();
    const r = rig({ tokenStoreFails: true, onOpenUrl: a.onOpenUrl });
    await r.engine.signIn();
    expect(r.store.get().errorText).toMatch(/could not be saved to the keychain: security: User interaction is not allowed\./);
    expect(logs(r.program)[0]).toBe("sign-in token could not be stored in the keychain: security: User interaction is not allowed.");
    expect(JSON.stringify(r.program.state.syncLogs)).not.toContain(a.seen.token);
  });

  it("a sign-out during a sign-in stops it: the older generation takes no token", async () => {
    const a = approving();
    const r: ReturnType<typeof rig> = rig({
      onOpenUrl: (url) => {
        void r.engine.signOut();
        a.onOpenUrl(url);
      },
    });
    await r.engine.signIn();
    expect(a.seen.token).toBeDefined();
    expect(r.program.state.token).toBeNull();
    expect(r.store.get().authStatus).toBe("signed_out");
  });

  it("a deep link for the session under way completes it and opens the main window; a second one joins", async () => {
    const r = rig();
    const start = await r.service.request<{ sessionId: string; secret: string }>("POST", "/api/desktop/auth/start", { body: {} });
    const { token } = cloud.approve(start.sessionId);
    r.store.set({ authStatus: "signing_in" });
    const first = r.engine.completeFromDeepLink(start.sessionId, start.secret);
    const second = r.engine.completeFromDeepLink(start.sessionId, start.secret);
    expect(second).toBe(first);
    await first;
    expect(r.program.state.token).toBe(token);
    expect(r.program.state.opened).toContain("main");
    expect(cloud.requests("/api/desktop/auth/poll")).toHaveLength(1);
  });

  it("a deep link whose session never turns ready gives up after 8 polls with its note", async () => {
    const r = rig();
    r.store.set({ authStatus: "signing_in" });
    const before = cloud.requests("/api/desktop/auth/poll").length;
    await r.engine.completeFromDeepLink("sess-unknown", "nope");
    expect(cloud.requests("/api/desktop/auth/poll").length - before).toBe(8);
    expect(r.store.get().notice).toBe("Desktop auth callback was received, but the session was not ready.");
    expect(r.program.state.opened).toContain("main");
  });

  it("polls that never turn ready time out with the sign-in text", async () => {
    const r = rig();
    await r.engine.signIn();
    expect(cloud.requests("/api/desktop/auth/poll")).toHaveLength(240);
    expect(r.store.get()).toMatchObject({ authStatus: "signed_out", errorText: "Sign-in timed out. Please try again." });
  });

  it("sign-out flushes with the reason, clears the token and sets the force-signed-out key", async () => {
    const r = rig({ token: "tok" });
    r.store.set({ authStatus: "signed_in" });
    await r.engine.signOut();
    expect(r.program.state.flushReasons).toEqual(["sign_out"]);
    expect(r.program.state.token).toBeNull();
    expect(r.storage.getItem(KEYS.forceSignedOut)).toBe("true");
    expect(r.store.get().authStatus).toBe("signed_out");
    await r.engine.signOut(true);
    expect(r.program.state.flushReasons).toEqual(["sign_out", "force_clear_login_cache"]);
  });

  it("no log line, sync log or stored key holds the token or its header", async () => {
    const token = makeToken("secret-user", 1_900_000_000);
    cloud.issue(token);
    cloud.fail("/api/desktop/ingest", 400, { body: { error: `bad header Authorization: Bearer ${token}` } });
    const r = rig({ pending: 1, token });
    await r.engine.uploadRun();
    const everything = JSON.stringify([r.program.state.syncLogs, r.store.get(), r.engine.diagnostics()]);
    expect(everything).not.toContain(token);
    expect(everything).toContain("[redacted]");
  });
});
