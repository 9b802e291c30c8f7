// A fake of the maker's cloud service for tests: HTTPS on 127.0.0.1 with a certificate from a
// test certificate authority made on the spot, the endpoints the interface calls, a record of
// every request, and switches to fail, stall, answer 429 or reject the token.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The interface's own default domain (src/lib/serviceDomains.ts), which its build here keeps.
export const WEB_DOMAIN = "vesperly.example";
export const SERVICE_HOST = "www." + WEB_DOMAIN;
export const GATEWAY_HOST = "ingest.gateway.test";

/** A throw-away CA and a server certificate for the service and gateway host names. */
export function makeTestCa() {
  const dir = mkdtempSync(join(tmpdir(), "vesperly-test-ca-"));
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "pipe" });
  run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Vesperly Test CA");
  run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", `/CN=${SERVICE_HOST}`);
  writeFileSync(join(dir, "san.ext"), `subjectAltName=DNS:${SERVICE_HOST},DNS:${GATEWAY_HOST},IP:127.0.0.1\n`);
  run("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "san.ext");
  return {
    ca: readFileSync(join(dir, "ca.crt"), "utf8"),
    key: readFileSync(join(dir, "server.key"), "utf8"),
    cert: readFileSync(join(dir, "server.crt"), "utf8"),
  };
}

function b64url(s) {
  return Buffer.from(s).toString("base64url");
}

/** A three-part signed-looking token with an "exp" claim. */
export function makeToken(subject, expSeconds) {
  return [b64url('{"alg":"HS256","typ":"JWT"}'), b64url(JSON.stringify({ sub: subject, exp: expSeconds })), b64url("sig-" + subject)].join(".");
}

export async function startFakeCloud(tls = makeTestCa()) {
  const state = {
    received: [],
    sessions: new Map(),
    validTokens: new Set(),
    rejectToken: false,
    failSignature: false,
    directIngest: false,
    /** path -> {status, body, headers, times} answered instead of the normal reply */
    failures: new Map(),
    stalls: new Set(),
    nextSession: 1,
  };
  const json = (res, status, body, headers = {}) => {
    res.writeHead(status, { "content-type": "application/json", ...headers });
    res.end(JSON.stringify(body));
  };
  const authorized = (req) => {
    const h = req.headers.authorization ?? "";
    const token = h.startsWith("Bearer ") ? h.slice(7) : "";
    return !state.rejectToken && state.validTokens.has(token);
  };

  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    let raw = "";
    req.on("data", (c) => (raw += c));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", `https://${req.headers.host}`);
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        body = raw;
      }
      const entry = { at: Date.now(), method: req.method, path: url.pathname, query: url.search, host: req.headers.host, headers: req.headers, raw, body };
      state.received.push(entry);
      if (state.stalls.has(url.pathname)) return; // never answered
      const fail = state.failures.get(url.pathname);
      if (fail && fail.times !== 0) {
        if (fail.times > 0) fail.times -= 1;
        return json(res, fail.status, fail.body ?? { error: `HTTP ${fail.status}` }, fail.headers ?? {});
      }
      const p = url.pathname;
      if (p === "/api/desktop/auth/start") {
        const id = `sess-${state.nextSession++}`;
        const secret = `secret-${id}`;
        state.sessions.set(id, { secret, ready: false, token: null });
        return json(res, 200, { authUrl: `https://${SERVICE_HOST}/desktop/sign-in?session=${id}`, sessionId: id, secret });
      }
      if (p === "/api/desktop/auth/poll") {
        const s = state.sessions.get(body?.sessionId);
        if (!s || s.secret !== body?.secret) return json(res, 404, { error: "unknown session" });
        return json(res, 200, s.ready ? { ready: true, token: s.token } : { ready: false });
      }
      if (p === "/api/telemetry/client-events") return json(res, 200, { ok: true });
      if (p === "/direct-ingest") {
        if (req.headers["x-upload-signature"] !== "sig-ok") return json(res, 403, { error: "bad upload signature" });
        return json(res, 200, { accepted: Array.isArray(body?.blocks) ? body.blocks.length : 0 });
      }
      if (!authorized(req)) return json(res, 401, { error: "UNAUTHENTICATED: token rejected" });
      switch (p) {
        case "/api/desktop/bootstrap":
          return json(res, 200, { plan: "pro", entitlements: { webAccess: true } });
        case "/api/desktop/ingest-signature":
          if (state.failSignature) return json(res, 500, { error: "signature service down" });
          if (state.directIngest)
            return json(res, 200, { directIngestUrl: `https://${GATEWAY_HOST}:${state.port}/direct-ingest`, headers: { "x-upload-signature": "sig-ok" } });
          return json(res, 200, {});
        case "/api/desktop/ingest":
          return json(res, 200, { accepted: Array.isArray(body?.blocks) ? body.blocks.length : 0 });
        case "/api/desktop/heartbeat":
          return json(res, 200, { ok: true });
        case "/api/desktop/settings":
          return json(res, 200, { ok: true });
        default:
          return json(res, 200, { items: [] });
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  state.port = server.address().port;

  return {
    tls,
    state,
    port: state.port,
    /** The browser part of a sign-in: the user approves the session and a token is issued. */
    approve(sessionId, token = makeToken(sessionId, Math.floor(Date.now() / 1000) + 30 * 86400)) {
      const s = state.sessions.get(sessionId);
      if (!s) throw new Error(`no session ${sessionId}`);
      s.ready = true;
      s.token = token;
      state.validTokens.add(token);
      return { token, secret: s.secret };
    },
    issue(token) {
      state.validTokens.add(token);
    },
    fail(path, status, opts = {}) {
      state.failures.set(path, { status, times: opts.times ?? -1, body: opts.body, headers: opts.headers });
    },
    clearFailures() {
      state.failures.clear();
    },
    requests(path) {
      return state.received.filter((r) => r.path === path);
    },
    close: () =>
      new Promise((r) => {
        server.closeAllConnections?.();
        server.close(() => r());
      }),
  };
}
