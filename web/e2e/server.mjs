// A small test backend in place of the program: serves the built interface from web/dist and
// the HTTP fallback transport (POST /invoke with the per-run token, GET /events as Server-Sent
// Events) over an in-memory fake program. Binds 127.0.0.1 on a free port.
import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const DIST = fileURLToPath(new URL("../dist/", import.meta.url));
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".mp3": "audio/mpeg", ".svg": "image/svg+xml", ".png": "image/png" };
// The same strict policy the program serves the assets with: nothing from elsewhere.
const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

export async function startTestBackend(program, opts = {}) {
  const token = opts.token ?? randomBytes(16).toString("hex");
  const clients = new Set();
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (req.method === "POST" && url.pathname === "/invoke") {
      if (req.headers["x-vesperly-ui-token"] !== token) {
        res.writeHead(401, { "content-type": "application/json" });
        return res.end('{"error":"unauthorized"}');
      }
      let raw = "";
      for await (const c of req) raw += c;
      let cmd = "";
      let args = {};
      try {
        ({ cmd, args = {} } = JSON.parse(raw));
      } catch {
        res.writeHead(400);
        return res.end();
      }
      const window = req.headers["x-vesperly-window"] ?? url.searchParams.get("window") ?? "main";
      try {
        const reply = await program.invoke(cmd, args, { window });
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify(reply ?? null));
      } catch (e) {
        res.writeHead(422, { "content-type": "application/json" });
        return res.end(JSON.stringify({ error: typeof e === "string" ? e : String(e?.message ?? e) }));
      }
    }
    if (req.method === "GET" && url.pathname === "/events") {
      if (url.searchParams.get("uiToken") !== token) {
        res.writeHead(401);
        return res.end();
      }
      res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store", connection: "keep-alive" });
      res.write(": connected\n\n");
      clients.add(res);
      req.on("close", () => clients.delete(res));
      return;
    }
    if (req.method !== "GET") {
      res.writeHead(405);
      return res.end();
    }
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(DIST, rel === "/" ? "index.html" : rel);
    if (!file.startsWith(DIST)) {
      res.writeHead(404);
      return res.end();
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": CSP });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  return {
    url: `http://127.0.0.1:${port}`,
    token,
    program,
    /** Pushes one program event to every open page. */
    emit(name, detail) {
      for (const c of clients) c.write(`event: ${name}\ndata: ${JSON.stringify(detail ?? null)}\n\n`);
    },
    async invoke(cmd, args = {}) {
      const r = await fetch(`http://127.0.0.1:${port}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-vesperly-ui-token": token },
        body: JSON.stringify({ cmd, args }),
      });
      const body = await r.json();
      if (r.status !== 200) throw body.error;
      return body;
    },
    close: () =>
      new Promise((r) => {
        for (const c of clients) c.end();
        server.closeAllConnections?.();
        server.close(() => r());
      }),
  };
}
