// Request layer for the cloud service: every request leaves through the program's HTTPS relay
// (native_http_json). It keeps the rate-limit windows of 429 replies, shares identical GET/HEAD
// requests still in flight, and turns every failure into one readable text with diagnostics.
// One instance per window; single-threaded like the page.
import type { NativeHttpResponse } from "../lib/types";
import { errorText } from "../lib/client";

export interface RelayRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
  timeoutMs: number;
}
export type Relay = (request: RelayRequest) => Promise<NativeHttpResponse>;

export class ServiceError extends Error {
  constructor(
    message: string,
    readonly status: number | null,
  ) {
    super(message);
  }
}

export interface RequestOptions {
  /** JSON value, or an already serialised text sent as it is. */
  body?: unknown;
  rawBody?: string;
  token?: string | null;
  headers?: Record<string, string>;
  query?: Record<string, string>;
  timeoutMs?: number;
  /** A full address in place of the service address plus path (the direct upload). */
  absoluteUrl?: string;
  phase?: string;
}

const DEFAULT_TIMEOUT_MS = 30_000;
const DEFAULT_RETRY_MS = 60_000;

const AUTH_PATTERNS = [
  "401",
  "403",
  "unauthenticated",
  "unauthorized",
  "forbidden",
  "could not verify oidc token claim",
  "token signature is valid",
  "token hasn't expired",
  "token has expired",
  "token expired",
];

export function isAuthError(message: string): boolean {
  const m = message.toLowerCase();
  return AUTH_PATTERNS.some((p) => m.includes(p));
}

/** Removes sign-in tokens and Authorization values from a text bound for logs or storage. */
export function redactSecrets(text: string, token?: string | null): string {
  let out = text;
  if (token && token.length >= 4) out = out.split(token).join("[redacted]");
  out = out.replace(/(bearer\s+)[A-Za-z0-9._~+/=-]{4,}/gi, "$1[redacted]");
  out = out.replace(/("?authorization"?\s*[:=]\s*"?)[^",}\]\s]+(\s+[^",}\]\s]+)?/gi, "$1[redacted]");
  return out;
}

/** FNV-1a over the whole text, as 16 hex digits: a key that never holds the token itself. */
export function tokenKey(token: string | null | undefined): string {
  if (!token) return "";
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193 ^ token.length;
  for (let i = 0; i < token.length; i++) {
    const c = token.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193) >>> 0;
    h2 = Math.imul(h2 ^ c, 0x5bd1e995) >>> 0;
  }
  return h1.toString(16).padStart(8, "0") + h2.toString(16).padStart(8, "0");
}

export function retryAfterMs(header: string | undefined, nowMs: number): number {
  if (header === undefined) return DEFAULT_RETRY_MS;
  const trimmed = header.trim();
  if (/^\d+(\.\d+)?$/.test(trimmed)) return Number(trimmed) * 1000;
  const at = Date.parse(trimmed);
  if (Number.isNaN(at)) return DEFAULT_RETRY_MS;
  return Math.max(1000, at - nowMs);
}

function headerValue(headers: Record<string, string> | undefined, name: string): string | undefined {
  if (!headers) return undefined;
  const want = name.toLowerCase();
  for (const [k, v] of Object.entries(headers)) if (k.toLowerCase() === want) return v;
  return undefined;
}

function diagnosticKind(message: string, status: number | null, html: boolean): string {
  const m = message.toLowerCase();
  if (status !== null && status >= 400) return "http_error";
  if (html) return "html_response";
  if (["abort", "timed out", "timeout"].some((w) => m.includes(w))) return "timeout_abort";
  if (m.includes("load failed")) return "webkit_load_failed";
  if (["ssl", "tls", "certificate", "secure connection"].some((w) => m.includes(w))) return "tls_or_connection";
  if (["failed to fetch", "networkerror", "network request failed", "could not resolve host", "dns"].some((w) => m.includes(w)))
    return "dns_or_network";
  return "request_failed";
}

export class ServiceClient {
  private readonly rateLimitedUntil = new Map<string, number>();
  private readonly inFlight = new Map<string, Promise<unknown>>();

  constructor(
    private readonly relay: Relay,
    readonly baseUrl: string,
    private readonly now: () => number = Date.now,
  ) {}

  url(path: string, query?: Record<string, string>): string {
    const q = query && Object.keys(query).length > 0 ? "?" + new URLSearchParams(query).toString() : "";
    return this.baseUrl + path + q;
  }

  request<T = unknown>(method: string, path: string, opts: RequestOptions = {}): Promise<T> {
    const m = method.toUpperCase();
    const url = opts.absoluteUrl ?? this.url(path, opts.query);
    let origin = "";
    let pathname = path;
    try {
      const u = new URL(url);
      origin = u.origin;
      pathname = u.pathname;
    } catch {
      // Keep the raw parts; the relay will refuse the address with its own text.
    }
    const limitKey = `${m}:${origin}${pathname}`;
    const until = this.rateLimitedUntil.get(limitKey);
    const now = this.now();
    if (until !== undefined) {
      if (now < until) {
        const secs = Math.ceil((until - now) / 1000);
        return Promise.reject(new ServiceError(`Remote endpoint is rate limited; retrying after ${secs}s`, 429));
      }
      this.rateLimitedUntil.delete(limitKey);
    }
    const body = opts.rawBody ?? (opts.body === undefined ? undefined : JSON.stringify(opts.body));
    const shareable = m === "GET" || m === "HEAD";
    const shareKey = shareable ? JSON.stringify([m, url, body ?? "", tokenKey(opts.token)]) : "";
    if (shareable) {
      const running = this.inFlight.get(shareKey);
      if (running) return running as Promise<T>;
    }
    const p = this.send<T>(m, url, limitKey, body, opts);
    if (shareable) {
      this.inFlight.set(shareKey, p);
      const clear = () => this.inFlight.delete(shareKey);
      p.then(clear, clear);
    }
    return p;
  }

  private async send<T>(method: string, url: string, limitKey: string, body: string | undefined, opts: RequestOptions): Promise<T> {
    const headers: Record<string, string> = { accept: "application/json" };
    if (body !== undefined && opts.rawBody === undefined) headers["content-type"] = "application/json";
    Object.assign(headers, opts.headers ?? {});
    if (opts.token) {
      headers["Authorization"] = "Bearer " + opts.token;
      headers["Cache-Control"] = "no-store";
    }
    const request: RelayRequest = { method, url, headers, timeoutMs: opts.timeoutMs ?? DEFAULT_TIMEOUT_MS };
    if (body !== undefined) request.body = body;
    const started = this.now();
    const phase = opts.phase ?? "request";
    const diag = (kind: string, extra: string[]) =>
      [`kind=${kind} phase=${phase} method=${method} url=${url} durationMs=${this.now() - started}`, ...extra].join(" ");

    let reply: NativeHttpResponse;
    try {
      reply = await this.relay(request);
    } catch (e) {
      const message = redactSecrets(errorText(e), opts.token);
      const d = diag(diagnosticKind(message, null, false), [`appBaseUrl=${this.baseUrl}`]);
      throw new ServiceError(`Could not reach Vesperly web at ${this.baseUrl} while requesting ${url}. ${message} [${d}]`, null);
    }
    const status = reply.status;
    const contentType = reply.contentType ?? headerValue(reply.headers, "content-type") ?? "";
    const extras = [`status=${status}`, ...(contentType ? [`contentType=${contentType}`] : [])];
    const ct = contentType.toLowerCase();
    if (ct.includes("text/html") && !ct.includes("json")) {
      throw new ServiceError(
        `Received HTML instead of JSON \u2014 Vercel deployment protection may be blocking this request. [${diag(diagnosticKind("", status, true), extras)}]`,
        status,
      );
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(reply.body === "" || reply.body == null ? "{}" : reply.body);
    } catch {
      throw new ServiceError(`Response was not valid JSON. [${diag(diagnosticKind("", status, false), extras)}]`, status);
    }
    if (status < 200 || status > 299) {
      if (status === 429) {
        this.rateLimitedUntil.set(limitKey, this.now() + retryAfterMs(headerValue(reply.headers, "retry-after"), this.now()));
      }
      const obj = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : {};
      const text =
        (typeof obj.message === "string" && obj.message) || (typeof obj.error === "string" && obj.error) || `HTTP ${status}`;
      throw new ServiceError(`${redactSecrets(text, opts.token)} [${diag("http_error", extras)}]`, status);
    }
    return parsed as T;
  }
}
