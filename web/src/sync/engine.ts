// The cloud flow of one window: browser and deep-link sign-in, the token's lifetime, sign-out,
// the upload runs (batches of 25 through the relay, marks, heartbeat, sync logs), the first
// upload after sign-in and the handling of authentication failures. Runs on the page's single
// thread; every sign-in or sign-out starts a new generation and older steps stop quietly.
import type { AnyCommand } from "../lib/client";
import { errorText } from "../lib/client";
import { KEYS, type KeyValueStore } from "../lib/storedKeys";
import type { ActivityBlock, AgentBootstrap, ExtensionStatus, ShellSnapshot } from "../lib/types";
import type { AppStore } from "../state/store";
import { buildHeartbeatBody, buildIngestBody, sha256Hex } from "./ingest";
import { isAuthError, redactSecrets, ServiceClient } from "./request";
import { tokenExpiryMs, tokenLife } from "./token";

export type Call = <T = unknown>(cmd: AnyCommand, args?: Record<string, unknown>, limitMs?: number) => Promise<T>;

export interface SyncDeps {
  call: Call;
  service: ServiceClient;
  store: AppStore;
  storage: KeyValueStore;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  /** Reloads the shell snapshot (and what depends on it) after sign-in, upload or sign-out. */
  refresh: () => Promise<void>;
  os?: string;
  /** The window's client id; read when an event is sent, since the label may settle late. */
  clientId?: string | (() => string);
}

export const BATCH_SIZE = 25;
export const MAX_BATCHES = 5;
export const BATCH_PAUSE_MS = 2000;
export const POLL_INTERVAL_MS = 2500;
export const POLL_ATTEMPTS = 240;
export const DEEP_LINK_POLLS = 8;
export const DEEP_LINK_POLL_MS = 500;
export const AUTH_FAILURE_LIMIT = 3;
export const AUTH_FAILURE_WINDOW_MS = 600_000;
export const INITIAL_SYNC_GUARD_MS = 45_000;
const BOOTSTRAP_LIMIT_MS = 10_000;

type Context = "background sync" | "initial sync" | "remote refresh";

function excludedFromAuthHandling(message: string): boolean {
  return ["ingest failed", "heartbeat failed", "/api/desktop/ingest", "/api/desktop/heartbeat"].some((w) => message.includes(w));
}

export class SyncEngine {
  generation = 0;
  token: string | null = null;
  private runningGeneration: number | null = null;
  private authFailures: { count: number; firstAt: number } | null = null;
  private lastAuthOpenAt = -Infinity;
  private signIns = new Map<string, Promise<void>>();
  lastUploadAt = 0;
  private runStartedAt = 0;
  private initialSkip = false;

  constructor(private readonly d: SyncDeps) {}

  private get state() {
    return this.d.store.get();
  }

  private redact(text: string): string {
    return redactSecrets(text, this.token);
  }

  private async recordSyncLog(success: boolean, count: number, message: string): Promise<void> {
    try {
      await this.d.call("record_sync_log", { args: { success, count, message: this.redact(message) } });
    } catch {
      // The sync log is best effort; the failure itself is already shown.
    }
  }

  async currentToken(): Promise<string | null> {
    if (this.token) return this.token;
    try {
      const t = await this.d.call<string | null>("get_auth_token");
      this.token = typeof t === "string" && t.trim() ? t.trim() : null;
    } catch {
      this.token = null;
    }
    return this.token;
  }

  /** Re-reads the token from the program (the main window does so every 60 s). */
  async rereadToken(): Promise<void> {
    try {
      const t = await this.d.call<string | null>("get_auth_token");
      this.token = typeof t === "string" && t.trim() ? t.trim() : null;
    } catch {
      // Keep the copy we have.
    }
  }

  private async bootstrap(): Promise<AgentBootstrap> {
    return this.d.call<AgentBootstrap>("get_agent_bootstrap", {}, BOOTSTRAP_LIMIT_MS).catch((e) => {
      const text = errorText(e);
      throw text.includes("timed out") ? "getBootstrap timeout (10s)" : text;
    });
  }

  private async extensionStatus(): Promise<ExtensionStatus | null> {
    return this.d.call<ExtensionStatus>("get_extension_status").catch(() => null);
  }

  async clientEvent(event: string, properties: Record<string, unknown>): Promise<void> {
    try {
      await this.d.service.request("POST", "/api/telemetry/client-events", {
        body: {
          source: "desktop",
          os: this.d.os ?? "macOS",
          event,
          clientId: (typeof this.d.clientId === "function" ? this.d.clientId() : this.d.clientId) ?? "desktop",
          platform: this.state.shell?.platform ?? "macos",
          properties,
        },
        token: this.token,
        phase: "client_event",
      });
    } catch {
      // Client events never fail anything.
    }
  }

  private failureEvent(message: string): string {
    const m = message.toLowerCase();
    if (m.includes("rate") || m.includes("429")) return "desktop.rate_limited";
    if (isAuthError(message)) return "desktop.auth_error";
    return "desktop.sync_error";
  }

  // ---- uploading -------------------------------------------------------------------------

  /** Uploads one batch: direct upload address when the service names one, else the ingest path. */
  async uploadBatch(blocks: ActivityBlock[], boot: AgentBootstrap, ext: ExtensionStatus | null, token: string): Promise<void> {
    const body = buildIngestBody(blocks, boot, ext);
    const serialized = JSON.stringify(body);
    try {
      const bodySha256 = await sha256Hex(serialized);
      const sig = await this.d.service.request<{ directIngestUrl?: unknown; headers?: unknown }>("POST", "/api/desktop/ingest-signature", {
        body: { deviceId: boot.deviceId, bodySha256 },
        token,
        phase: "ingest_signature",
      });
      if (typeof sig.directIngestUrl === "string" && sig.directIngestUrl && typeof sig.headers === "object" && sig.headers) {
        const headers: Record<string, string> = {};
        for (const [k, v] of Object.entries(sig.headers as Record<string, unknown>)) if (typeof v === "string") headers[k] = v;
        headers["content-type"] = "application/json";
        await this.d.service.request("POST", "", {
          absoluteUrl: sig.directIngestUrl,
          rawBody: serialized,
          headers,
          timeoutMs: 30_000,
          phase: "direct_ingest",
        });
        return;
      }
    } catch {
      // Any failure of the signed path falls back to the ingest address below.
    }
    try {
      await this.d.service.request("POST", "/api/desktop/ingest", {
        rawBody: serialized,
        headers: { "content-type": "application/json" },
        token,
        timeoutMs: 30_000,
        phase: "ingest",
      });
    } catch (e) {
      const first = body.blocks[0];
      throw `${errorText(e)} [firstBlockStartedAt=${(first?.startedAt as string | undefined) ?? "n/a"} firstLocalStartedAtMs=${blocks[0]?.startedAtMs ?? "n/a"}]`;
    }
  }

  /** One background upload run. Resolves once the run has ended, failed or not. */
  async uploadRun(): Promise<void> {
    const token = await this.currentToken();
    if (!token) return;
    const gen = this.generation;
    if (this.runningGeneration === gen) return;
    this.runningGeneration = gen;
    this.d.store.set({ uploadInFlight: true });
    let count = 0;
    let pendingAtStart = this.state.shell?.pendingBlocks ?? 0;
    this.runStartedAt = this.d.now();
    try {
      let boot = await this.bootstrap();
      pendingAtStart = boot.pendingBlocks ?? pendingAtStart;
      for (let batch = 0; batch < MAX_BATCHES; batch++) {
        if (gen !== this.generation) return;
        const blocks = await this.d.call<ActivityBlock[]>("get_pending_activity_blocks", { args: { limit: BATCH_SIZE } });
        if (!Array.isArray(blocks) || blocks.length === 0) break;
        const ext = await this.extensionStatus();
        try {
          await this.uploadBatch(blocks, boot, ext, token);
        } catch (e) {
          throw `ingest failed: ${errorText(e)}`;
        }
        await this.d.call("mark_blocks_synced", {
          args: { localBlockIds: blocks.map((b) => b.localBlockId), syncedAtMs: this.d.now() },
        });
        count += blocks.length;
        boot = await this.bootstrap();
        if (batch < MAX_BATCHES - 1) await this.d.sleep(BATCH_PAUSE_MS);
      }
      if (gen !== this.generation) return;
      const ext = await this.extensionStatus();
      try {
        await this.d.service.request("POST", "/api/desktop/heartbeat", {
          body: buildHeartbeatBody(boot, ext, this.d.now()),
          token,
          phase: "heartbeat",
        });
      } catch (e) {
        throw `heartbeat failed: ${errorText(e)}`;
      }
      this.lastUploadAt = this.d.now();
      await this.recordSyncLog(true, count, count > 0 ? `Synced ${count} activity blocks` : "Heartbeat sent with no pending activity blocks");
      if (this.state.errorText) this.d.store.set({ errorText: null });
      if (count > 0) {
        this.d.store.set((s) => ({ notice: `Uploaded ${count} activity blocks`, dataVersion: s.dataVersion + 1 }));
        await this.d.refresh();
      }
    } catch (e) {
      const message = this.redact(errorText(e));
      this.d.store.set({ errorText: message });
      void this.clientEvent(this.failureEvent(message), { phase: "background_sync", pending: pendingAtStart, message });
      await this.recordSyncLog(false, 0, message);
      await this.handleAuthFailure(message, "background sync");
    } finally {
      if (this.runningGeneration === gen) this.runningGeneration = null;
      this.d.store.set({ uploadInFlight: false });
    }
  }

  /** The first upload after sign-in; drains every pending block without pauses. */
  async initialSync(userStarted = false): Promise<void> {
    const token = await this.currentToken();
    if (!token) return;
    const gen = this.generation;
    this.initialSkip = false;
    let guardFired = false;
    const guard = setTimeout(() => (guardFired = true), INITIAL_SYNC_GUARD_MS);
    if (userStarted) {
      this.d.store.set({ authStatus: "syncing_initial" });
      // A first upload that hangs must not keep the window in "syncing_initial".
      setTimeout(() => {
        if (gen === this.generation && this.state.authStatus === "syncing_initial") this.d.store.set({ authStatus: "signed_in" });
      }, 60_000);
    }
    let total = 0;
    let uploaded = 0;
    const done = (patch: Partial<ReturnType<AppStore["get"]>> = {}) => {
      if (gen === this.generation) this.d.store.set({ authStatus: "signed_in", ...patch });
    };
    try {
      let boot: AgentBootstrap;
      try {
        boot = await this.bootstrap();
      } catch {
        done();
        return;
      }
      total = boot.pendingBlocks ?? 0;
      if (total === 0) {
        done({ initialSync: { totalPending: 0, syncedCount: 0, remainingCount: 0, phase: "done" } });
        return;
      }
      this.d.store.set({ initialSync: { totalPending: total, syncedCount: 0, remainingCount: total, phase: "uploading" } });
      for (;;) {
        if (gen !== this.generation || this.initialSkip || guardFired) break;
        const blocks = await this.d.call<ActivityBlock[]>("get_pending_activity_blocks", { args: { limit: BATCH_SIZE } });
        if (!Array.isArray(blocks) || blocks.length === 0) break;
        boot = await this.bootstrap();
        const ext = await this.extensionStatus();
        try {
          await this.uploadBatch(blocks, boot, ext, token);
        } catch (e) {
          throw `ingest failed: ${errorText(e)}`;
        }
        await this.d.call("mark_blocks_synced", {
          args: { localBlockIds: blocks.map((b) => b.localBlockId), syncedAtMs: this.d.now() },
        });
        uploaded += blocks.length;
        const remaining = Math.max(0, total - uploaded);
        this.d.store.set({
          initialSync: { totalPending: total, syncedCount: uploaded, remainingCount: remaining, phase: remaining === 0 ? "completing" : "uploading" },
        });
      }
      if (gen !== this.generation) return;
      this.lastUploadAt = this.d.now();
      await this.recordSyncLog(true, uploaded, `Initial sync: drained ${uploaded} blocks`);
      done({
        initialSync: { totalPending: total, syncedCount: uploaded, remainingCount: Math.max(0, total - uploaded), phase: "done" },
      });
      this.d.store.set((s) => ({ notice: `Uploaded ${uploaded} activity blocks`, dataVersion: s.dataVersion + 1 }));
      await this.d.refresh();
      setTimeout(() => {
        if (this.state.initialSync?.phase === "done") this.d.store.set({ initialSync: null });
      }, 4000);
    } catch (e) {
      const message = this.redact(errorText(e));
      void this.clientEvent(this.failureEvent(message), { phase: "initial_sync", total, uploaded, message });
      await this.recordSyncLog(false, uploaded, message);
      if (isAuthError(message) && !excludedFromAuthHandling(message)) {
        await this.handleAuthFailure(message, "initial sync");
      } else {
        done({ initialSync: { totalPending: total, syncedCount: uploaded, remainingCount: Math.max(0, total - uploaded), phase: "error", error: message } });
      }
    } finally {
      clearTimeout(guard);
    }
  }

  skipInitialSync(): void {
    this.initialSkip = true;
    this.d.store.set({ authStatus: "signed_in", initialSync: null });
  }

  // ---- authentication failures -----------------------------------------------------------

  /** Whether the service still takes the token: yes unless its check fails as an auth error. */
  async tokenIsValid(token: string): Promise<{ valid: boolean; error?: string }> {
    try {
      await this.d.service.request("GET", "/api/desktop/bootstrap", { token, phase: "token_check" });
      return { valid: true };
    } catch (e) {
      const text = errorText(e);
      return { valid: !isAuthError(text), error: text };
    }
  }

  async handleAuthFailure(message: string, context: Context): Promise<void> {
    if (!isAuthError(message) || excludedFromAuthHandling(message)) return;
    const token = await (async () => {
      try {
        const t = await this.d.call<string | null>("get_auth_token");
        return typeof t === "string" && t.trim() ? t.trim() : null;
      } catch {
        return null;
      }
    })();
    if (!token) {
      await this.signOut();
      return;
    }
    this.token = token;
    const check = await this.tokenIsValid(token);
    if (check.valid) {
      this.authFailures = null;
      await this.recordSyncLog(false, 0, `retained auth after ${context}: ${message}`);
      return;
    }
    const now = this.d.now();
    if (!this.authFailures || now - this.authFailures.firstAt > AUTH_FAILURE_WINDOW_MS) {
      this.authFailures = { count: 0, firstAt: now };
    }
    this.authFailures.count += 1;
    const n = this.authFailures.count;
    if (n >= AUTH_FAILURE_LIMIT) {
      this.authFailures = null;
      await this.signOut();
      return;
    }
    await this.recordSyncLog(false, 0, `retained auth after ${context} validation failure (${n}/${AUTH_FAILURE_LIMIT}): ${message}`);
  }

  // ---- sign-in ---------------------------------------------------------------------------

  private async shellForSignIn(): Promise<ShellSnapshot> {
    const cached = this.state.shell;
    if (cached?.deviceName && cached.platform) return cached;
    try {
      return await this.d.call<ShellSnapshot>("get_agent_shell_snapshot");
    } catch {
      return cached ?? {};
    }
  }

  /** Stores a token the service handed out and moves on to the first upload. */
  private async takeToken(token: string, gen: number): Promise<void> {
    if (gen !== this.generation) return;
    try {
      await this.d.call("set_auth_token", { token });
    } catch (e) {
      // The sign-in still holds for this session, but the next start will not find the token:
      // say so instead of hiding it.
      const why = this.redact(errorText(e));
      this.d.store.set({ errorText: `Signed in, but the sign-in could not be saved to the keychain: ${why}` });
      await this.recordSyncLog(false, 0, `sign-in token could not be stored in the keychain: ${why}`);
    }
    if (gen !== this.generation) return;
    this.token = token;
    const issuedAt = this.d.now();
    this.d.storage.setItem(KEYS.authIssuedAt, String(issuedAt));
    this.d.storage.setItem(KEYS.jwtExpiresAt, String(tokenExpiryMs(token, issuedAt)));
    this.d.storage.removeItem(KEYS.forceSignedOut);
    this.authFailures = null;
    this.d.store.set({ authStatus: "signed_in" });
    await this.d.refresh();
    void this.initialSync(false);
  }

  async signIn(): Promise<void> {
    const gen = ++this.generation;
    this.d.store.set({ authStatus: "signing_in", errorText: null });
    try {
      const shell = await this.shellForSignIn();
      if (gen !== this.generation) return;
      const start = await this.d.service.request<{ authUrl?: string; sessionId?: string; secret?: string }>(
        "POST",
        "/api/desktop/auth/start",
        { body: { deviceName: shell.deviceName ?? "Vesperly Desktop", platform: shell.platform ?? "macos" }, phase: "auth_start" },
      );
      if (gen !== this.generation) return;
      if (!start.authUrl || !start.sessionId || !start.secret) throw "Desktop sign-in failed";
      if (this.d.now() - this.lastAuthOpenAt >= 3000) {
        this.lastAuthOpenAt = this.d.now();
        await this.d.call("open_external_url", { url: start.authUrl });
      }
      for (let attempt = 0; attempt < POLL_ATTEMPTS; attempt++) {
        await this.d.sleep(POLL_INTERVAL_MS);
        if (gen !== this.generation || this.state.authStatus !== "signing_in") return;
        try {
          const reply = await this.d.service.request<{ ready?: boolean; token?: string }>("POST", "/api/desktop/auth/poll", {
            body: { sessionId: start.sessionId, secret: start.secret },
            phase: "auth_poll",
          });
          const token = typeof reply.token === "string" ? reply.token.trim() : "";
          if (reply.ready && token) {
            await this.takeToken(token, gen);
            if (gen === this.generation) await this.d.call("open_main_window").catch(() => undefined);
            return;
          }
        } catch {
          // A failed poll is tried again at the next turn.
        }
      }
      if (gen === this.generation) this.d.store.set({ authStatus: "signed_out", errorText: "Sign-in timed out. Please try again." });
    } catch (e) {
      if (gen !== this.generation) return;
      const text = this.redact(errorText(e)) || "Desktop sign-in failed";
      this.d.store.set({ authStatus: "signed_out", errorText: text });
    }
  }

  /** A sign-in finished in the browser came back as a deep link. */
  completeFromDeepLink(sessionId: string, secret: string): Promise<void> {
    if (this.state.authStatus !== "signing_in") {
      return this.d.call("open_main_window").then(
        () => undefined,
        () => undefined,
      );
    }
    const key = JSON.stringify([sessionId, secret]);
    const running = this.signIns.get(key);
    if (running) return running;
    const gen = this.generation;
    const p = (async () => {
      try {
        for (let i = 0; i < DEEP_LINK_POLLS; i++) {
          if (gen !== this.generation || this.state.authStatus !== "signing_in") break;
          try {
            const reply = await this.d.service.request<{ ready?: boolean; token?: string }>("POST", "/api/desktop/auth/poll", {
              body: { sessionId, secret },
              phase: "auth_callback",
            });
            const token = typeof reply.token === "string" ? reply.token.trim() : "";
            if (reply.ready && token) {
              await this.takeToken(token, gen);
              break;
            }
          } catch {
            // Retried at the next turn.
          }
          if (i === DEEP_LINK_POLLS - 1) {
            this.d.store.set({ notice: "Desktop auth callback was received, but the session was not ready." });
            break;
          }
          await this.d.sleep(DEEP_LINK_POLL_MS);
        }
        await this.d.call("open_main_window");
      } catch (e) {
        this.d.store.set({ authStatus: "error", errorText: this.redact(errorText(e)) || "Desktop deep-link sign-in failed" });
      } finally {
        this.signIns.delete(key);
      }
    })();
    this.signIns.set(key, p);
    return p;
  }

  // ---- token lifetime and sign-out -------------------------------------------------------

  /** Run every 60 s while signed in. */
  async checkTokenLifetime(): Promise<void> {
    const s = this.state.authStatus;
    if (s !== "signed_in" && s !== "syncing_initial") return;
    const raw = this.d.storage.getItem(KEYS.jwtExpiresAt);
    let expiresAt = raw === null ? NaN : Number(raw);
    if (!Number.isFinite(expiresAt) && this.token) {
      const issued = Number(this.d.storage.getItem(KEYS.authIssuedAt) ?? this.d.now());
      expiresAt = tokenExpiryMs(this.token, Number.isFinite(issued) ? issued : this.d.now());
    }
    if (!Number.isFinite(expiresAt)) return;
    const life = tokenLife(expiresAt, this.d.now());
    if (life === "expired") await this.signOut();
    else this.d.store.set({ expiresSoon: life === "expires_soon" });
  }

  async signOut(force = false): Promise<void> {
    this.generation += 1;
    this.runningGeneration = null;
    try {
      await this.d.call("flush_active_segment", { args: { reason: force ? "force_clear_login_cache" : "sign_out" } });
    } catch {
      // Nothing open, or the program could not flush: signing out goes on.
    }
    let failure: string | null = null;
    try {
      await this.d.call("clear_auth_token");
    } catch (e) {
      failure = errorText(e);
    }
    this.token = null;
    this.authFailures = null;
    for (const k of [KEYS.authIssuedAt, KEYS.jwtExpiresAt, KEYS.shellCache, KEYS.homeCache, KEYS.bootCache, KEYS.executionJournal]) {
      this.d.storage.removeItem(k);
    }
    this.d.storage.setItem(KEYS.forceSignedOut, "true");
    this.d.store.set({
      authStatus: "signed_out",
      remoteHome: null,
      remoteTimeline: null,
      executionJournal: null,
      initialSync: null,
      uploadInFlight: false,
      expiresSoon: false,
      errorText: failure
        ? force
          ? `Forced local sign-out applied. Native token removal failed: ${failure}`
          : failure
        : null,
    });
    await this.d.refresh();
  }

  /** What the main window writes to "vesperly.debug.sync" every 60 s; never the token itself. */
  diagnostics(): Record<string, unknown> {
    return {
      auth: this.state.authStatus,
      token: this.token ? "present" : "absent",
      pending: this.state.shell?.pendingBlocks ?? 0,
      lock: this.runningGeneration !== null,
      lockGeneration: this.runningGeneration,
      lockAge: this.runningGeneration !== null ? this.d.now() - this.runStartedAt : null,
    };
  }
}
