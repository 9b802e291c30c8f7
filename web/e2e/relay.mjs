// The test backends' native_http_json: performs the page's relayed request from Node, over
// HTTPS checked against the test CA, to the fake service. Host names of the service and the
// gateway are pinned to 127.0.0.1 (like a hosts-file entry), so the page uses real addresses.
import https from "node:https";

export function makeRelay({ ca, webDomain, gatewayHosts, port }) {
  const allowed = (host) => host === webDomain || host.endsWith("." + webDomain) || gatewayHosts.includes(host);
  return (request) =>
    new Promise((resolve, reject) => {
      let url;
      try {
        url = new URL(request.url);
      } catch {
        return reject(`native_http_json: invalid URL '${String(request.url).slice(0, 80)}'`);
      }
      if (url.protocol !== "https:" || !allowed(url.hostname)) {
        return reject(`native_http_json: blocked origin '${url.origin.slice(0, 80)}'`);
      }
      const req = https.request(
        {
          host: "127.0.0.1",
          port,
          servername: url.hostname,
          path: url.pathname + url.search,
          method: request.method,
          headers: { ...(request.headers ?? {}), host: url.host },
          ca,
          timeout: request.timeoutMs ?? 30000,
        },
        (res) => {
          let body = "";
          res.setEncoding("utf8");
          res.on("data", (c) => (body += c));
          res.on("end", () => {
            const headers = {};
            for (const [k, v] of Object.entries(res.headers)) headers[k] = Array.isArray(v) ? v.join(", ") : String(v);
            resolve({ status: res.statusCode, url: request.url, contentType: headers["content-type"] ?? null, body, headers });
          });
        },
      );
      req.on("timeout", () => req.destroy(new Error("operation timed out")));
      req.on("error", (e) => reject(`error sending request for url (${request.url}): ${e.message}`));
      if (request.body !== undefined && request.body !== null) req.write(request.body);
      req.end();
    });
}
