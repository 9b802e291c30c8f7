// One window's running interface: the start sequence (boot cache, boot snapshot, token), the
// live loop (events plus the 8,000 ms poll), refreshes, the tray state, deep links, the updater
// and, in the main window, the upload schedule. Owns every interval and listener of the page.
import { deriveHealth, deriveTrayState, sameTrayState } from "../lib/health";
import { applyLiveEvent, applyLivePoll } from "../lib/liveSnapshot";
import { parseDeepLink } from "../lib/deepLink";
import { downloadPercent, progressDetail } from "../lib/updateProgress";
import { errorText } from "../lib/client";
import { KEYS, readJson, writeJson, type KeyValueStore } from "../lib/storedKeys";
import type { AgentBootstrap, BootSnapshot, CaptureSnapshot, ShellSnapshot, SupervisorStatus } from "../lib/types";
import type { Call, SyncEngine } from "../sync/engine";
import { isAuthError } from "../sync/request";
import type { RemoteRefresher } from "../sync/remote";
import type { AppStore } from "./store";
import { Throttle, type TimerClock } from "../lib/throttle";
import { setHourFormat, type HourFormat } from "../app/format";

export const LIVE_POLL_MS = 8000;
export const EVENT_QUIET_MS = 2000;
export const REFRESH_MIN_GAP_MS = 15_000;
export const UPDATE_CHECK_MS = 900_000;
/** The shortest time between two re-reads of the open page's data. */
export const LIVE_REFRESH_MS = 3000;
const SHELL_MEMBERS = [
  "deviceId",
  "deviceName",
  "platform",
  "trackingEnabled",
  "privateMode",
  "captureLevel",
  "permissions",
  "pendingBlocks",
  "lastSyncAtMs",
  "currentSnapshot",
  "hasStoredAuthToken",
  "excludedApps",
  "excludedDomains",
] as const;

/** The shell snapshot's members taken from a reply; what the reply lacks stays empty. */
export function shellFrom(reply: unknown, previous: ShellSnapshot | null = null): ShellSnapshot {
  const r = (typeof reply === "object" && reply !== null ? reply : {}) as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const k of SHELL_MEMBERS) {
    if (k in r) out[k] = r[k];
    else if ((k === "excludedApps" || k === "excludedDomains") && previous?.[k]) out[k] = previous[k];
  }
  return out as ShellSnapshot;
}

export const DOM_EVENTS = [
  "vesperly:live-snapshot",
  "vesperly:supervisor-status",
  "vesperly:tray-sync-now",
  "vesperly:tray-refresh-status",
  "vesperly:deep-link",
  "vesperly:projection-updated",
] as const;

export interface RuntimeDeps {
  call: Call;
  store: AppStore;
  storage: KeyValueStore;
  engine: SyncEngine;
  remote: RemoteRefresher;
  win: Window;
  now: () => number;
  /** Timers of the live re-read; the page's own when absent. */
  timers?: TimerClock;
}

export class WindowRuntime {
  private timers: ReturnType<typeof setInterval>[] = [];
  private lastEventAt = -Infinity;
  // Counts pushed live snapshots, so a poll that was already on its way when one arrived
  // cannot put its older answer over the pushed one.
  private liveEvents = 0;
  private lastRefreshAt = -Infinity;
  private handledLinks = new Set<string>();
  private schedule: ReturnType<typeof setTimeout> | null = null;
  private schedulePending: number | null = null;
  private scheduleChain = 0;
  private updaterBusy = false;
  private stopFns: (() => void)[] = [];
  private painted = false;
  private lastTickSeen: number | null = null;
  private readonly liveRefresh: Throttle;

  constructor(private readonly d: RuntimeDeps) {
    const timers = d.timers ?? {
      now: d.now,
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (id: unknown) => clearTimeout(id as ReturnType<typeof setTimeout>),
    };
    this.liveRefresh = new Throttle(() => this.d.store.set((st) => ({ liveVersion: st.liveVersion + 1 })), LIVE_REFRESH_MS, timers);
    this.stopFns.push(() => this.liveRefresh.stop());
  }

  /** The program said something changed: the open page reads its data again, soon. */
  dataChanged(): void {
    this.liveRefresh.poke();
  }

  private supervisorSeen(sup: SupervisorStatus): void {
    // A tick the page has not seen yet may have closed or extended a block.
    if (sup.lastTickAtMs !== this.lastTickSeen) {
      const first = this.lastTickSeen === null;
      this.lastTickSeen = sup.lastTickAtMs;
      if (!first) this.dataChanged();
    }
  }

  private get s() {
    return this.d.store.get();
  }
  private get isMain() {
    return this.s.windowLabel === "main";
  }

  async start(): Promise<void> {
    this.paintFromCache();
    this.listen();
    this.d.store.subscribe(() => this.sendTray());
    this.sendTray();
    await this.boot();
    void this.readHourFormat();
    this.startLive();
    void this.deepLinksAtStart();
    this.every(60_000, () => void this.minuteTick());
    if (this.isMain) {
      void this.checkForUpdate();
      this.every(UPDATE_CHECK_MS, () => void this.checkForUpdate());
      this.d.store.subscribe(() => this.maybeRestartSchedule());
      this.maybeRestartSchedule(true);
    }
    this.every(10_000, () => void this.d.remote.run());
  }

  stop(): void {
    for (const t of this.timers) clearInterval(t);
    if (this.schedule) clearTimeout(this.schedule);
    for (const f of this.stopFns) f();
  }

  private every(ms: number, fn: () => void) {
    this.timers.push(setInterval(fn, ms));
  }

  // ---- start -----------------------------------------------------------------------------

  /** Takes the stored boot cache into the store at once; done once per window start. */
  paintFromCache(): void {
    if (this.painted) return;
    this.painted = true;
    const boot = readJson<BootSnapshot>(this.d.storage, KEYS.bootCache);
    if (boot?.shell) {
      this.d.store.set({ boot, home: boot.home ?? null, shell: shellFrom(boot.shell) });
    }
    const journal = readJson<unknown>(this.d.storage, KEYS.executionJournal);
    if (journal !== null) this.d.store.set({ executionJournal: journal });
  }

  private forcedOut(): boolean {
    return this.d.storage.getItem(KEYS.forceSignedOut) === "true";
  }

  async boot(): Promise<void> {
    let boot: BootSnapshot | null = null;
    let failure: string | null = null;
    try {
      boot = await this.d.call<BootSnapshot>("get_boot_snapshot");
    } catch (e) {
      failure = errorText(e);
      try {
        const [b, token] = await Promise.all([
          this.d.call<AgentBootstrap>("get_agent_bootstrap"),
          this.d.call<string | null>("get_auth_token").catch(() => null),
        ]);
        boot = {
          shell: { ...shellFrom(b), hasStoredAuthToken: !!token },
          home: null,
          recentActivity: b.recentActivity ?? [],
          localWorkstreams: [],
          updatedAtMs: this.d.now(),
        };
      } catch {
        boot = null;
      }
    }
    if (boot) {
      writeJson(this.d.storage, KEYS.bootCache, boot);
      const shell = shellFrom(boot.shell, this.s.shell);
      writeJson(this.d.storage, KEYS.shellCache, { shell, authStatus: this.s.authStatus });
      const signedIn = !!shell.hasStoredAuthToken && !this.forcedOut();
      this.d.store.set({ boot, home: boot.home ?? this.s.home, shell, authStatus: signedIn ? "signed_in" : "signed_out" });
      if (boot.home) writeJson(this.d.storage, KEYS.homeCache, boot.home);
    }
    if (!this.forcedOut()) {
      void this.d.engine.rereadToken().then(() => {
        const sh = this.s.shell;
        if (this.d.engine.token && sh) {
          void this.d.engine.clientEvent("desktop.app_started", {
            authStatus: this.s.authStatus,
            pendingBlocks: sh.pendingBlocks ?? 0,
            trackingEnabled: sh.trackingEnabled ?? null,
            privateMode: sh.privateMode ?? null,
            captureLevel: sh.captureLevel ?? null,
          });
        }
        void this.d.remote.run();
      });
    }
    if (failure && !boot) {
      if (isAuthError(failure)) {
        await this.d.call("clear_auth_token").catch(() => undefined);
        this.d.storage.setItem(KEYS.forceSignedOut, "true");
        this.d.store.set({ authStatus: "signed_out" });
      } else {
        this.d.store.set({ authStatus: "error", errorText: failure || "Failed to bootstrap desktop agent" });
      }
    }
  }

  async readHourFormat(): Promise<void> {
    const f = await this.d.call<HourFormat>("detect_hour_format").catch(() => "unknown" as const);
    const format: HourFormat = f === "12h" || f === "24h" ? f : "unknown";
    setHourFormat(format);
    this.d.store.set({ hourFormat: format });
  }

  // ---- events and the live loop ----------------------------------------------------------

  private on(name: string, fn: (e: Event) => void) {
    this.d.win.addEventListener(name, fn);
    this.stopFns.push(() => this.d.win.removeEventListener(name, fn));
  }

  private listen(): void {
    this.on("vesperly:live-snapshot", (e) => {
      this.lastEventAt = this.d.now();
      const detail = (e as CustomEvent).detail as { snapshot?: CaptureSnapshot | null; revision?: number } | null;
      if (!detail) return;
      this.liveEvents++;
      const before = this.s.live.revision;
      const next = applyLiveEvent(this.s.live, detail);
      if (next !== this.s.live) this.d.store.set({ live: next });
      if (next.revision !== before) this.dataChanged();
    });
    this.on("vesperly:supervisor-status", (e) => {
      this.lastEventAt = this.d.now();
      const detail = (e as CustomEvent).detail as SupervisorStatus | null;
      if (detail) {
        this.d.store.set({ supervisor: detail });
        this.supervisorSeen(detail);
      }
    });
    this.on("vesperly:projection-updated", () => this.dataChanged());
    this.on("vesperly:tray-sync-now", () => {
      if (this.isMain) void this.d.engine.uploadRun();
    });
    this.on("vesperly:tray-refresh-status", () => void this.refresh(true));
    this.on("vesperly:deep-link", (e) => {
      const detail = (e as CustomEvent).detail as unknown;
      const list = Array.isArray(detail) ? detail : typeof detail === "string" ? [detail] : [];
      for (const u of list) if (typeof u === "string") void this.handleDeepLink(u);
    });
    this.on("vesperly:update-progress", (e) => {
      const progress = progressDetail((e as CustomEvent).detail);
      if (!progress || this.s.updater.state !== "downloading") return;
      const percent = downloadPercent(progress.received, progress.length);
      if (percent !== this.s.updater.percent) this.d.store.set({ updater: { state: "downloading", percent } });
    });
    this.on("focus", () => void this.refresh());
    const doc = this.d.win.document;
    const onVisible = () => {
      if (doc.visibilityState === "visible") void this.refresh();
    };
    doc.addEventListener("visibilitychange", onVisible);
    this.stopFns.push(() => doc.removeEventListener("visibilitychange", onVisible));
    this.on("storage", (e) => {
      const key = (e as StorageEvent).key;
      if (key && Object.values(KEYS).includes(key as never)) this.reloadCachedShell();
    });
  }

  private reloadCachedShell(): void {
    const cached = readJson<{ shell?: ShellSnapshot }>(this.d.storage, KEYS.shellCache);
    if (cached?.shell) this.d.store.set({ shell: shellFrom(cached.shell, this.s.shell) });
    if (this.forcedOut() && this.s.authStatus !== "signed_out") this.d.store.set({ authStatus: "signed_out" });
  }

  private startLive(): void {
    void this.pollLive();
    this.every(LIVE_POLL_MS, () => {
      if (this.d.now() - this.lastEventAt < EVENT_QUIET_MS) return;
      void this.pollLive();
    });
  }

  async pollLive(): Promise<void> {
    const eventsBefore = this.liveEvents;
    const [snap, sup] = await Promise.all([
      this.d.call<CaptureSnapshot | null>("refresh_live_snapshot").catch(() => undefined),
      this.d.call<SupervisorStatus>("get_capture_supervisor_status").catch(() => undefined),
    ]);
    if (snap !== undefined && this.liveEvents === eventsBefore) {
      const next = applyLivePoll(this.s.live, snap);
      if (next !== this.s.live) this.d.store.set({ live: next });
    }
    if (sup !== undefined && sup !== null) {
      this.d.store.set({ supervisor: sup });
      this.supervisorSeen(sup);
    }
  }

  async refresh(force = false): Promise<void> {
    const now = this.d.now();
    if (!force && now - this.lastRefreshAt < REFRESH_MIN_GAP_MS) return;
    this.lastRefreshAt = now;
    try {
      const [shell, sup] = await Promise.all([
        this.d.call<ShellSnapshot>("get_agent_shell_snapshot"),
        this.d.call<SupervisorStatus>("get_capture_supervisor_status").catch(() => null),
      ]);
      const next = shellFrom(shell, this.s.shell);
      writeJson(this.d.storage, KEYS.shellCache, { shell: next, authStatus: this.s.authStatus });
      this.d.store.set(sup ? { shell: next, supervisor: sup } : { shell: next });
    } catch (e) {
      const text = errorText(e) || "Desktop refresh failed";
      this.d.store.set({ errorText: text, authStatus: this.d.engine.token ? "error" : "signed_out" });
    }
  }

  // ---- tray ------------------------------------------------------------------------------

  private sendTray(): void {
    const s = this.s;
    const health = deriveHealth({
      authStatus: s.authStatus,
      shell: s.shell,
      supervisor: s.supervisor,
      errorText: s.errorText,
      initialSyncFailed: s.initialSync?.phase === "error",
      uploadInFlight: s.uploadInFlight,
      nowMs: this.d.now(),
    });
    const tray = deriveTrayState(health);
    if (sameTrayState(s.tray, tray)) return;
    this.d.store.set({ tray });
    void this.d.call("set_tray_state", { input: tray }).catch(() => undefined);
  }

  // ---- settings --------------------------------------------------------------------------

  async updateCaptureSettings(input: Record<string, unknown>): Promise<void> {
    const reply = await this.d.call<AgentBootstrap>("update_capture_settings", { input });
    const shell = shellFrom(reply, this.s.shell);
    writeJson(this.d.storage, KEYS.shellCache, { shell, authStatus: this.s.authStatus });
    this.d.store.set((st) => ({ shell, dataVersion: st.dataVersion + 1 }));
    void this.pollLive();
    const signedIn = this.s.authStatus === "signed_in" || this.s.authStatus === "syncing_initial";
    if (signedIn && this.d.engine.token) {
      try {
        await this.d.remote.patchSettings(input, this.d.engine.token);
      } catch {
        this.d.store.set({ notice: "Desktop settings synced locally but cloud settings update failed" });
      }
    }
  }

  // ---- deep links ------------------------------------------------------------------------

  private async deepLinksAtStart(): Promise<void> {
    try {
      const current = await this.d.call<string[] | null>("plugin:deep-link|get_current");
      for (const u of current ?? []) await this.handleDeepLink(u);
    } catch {
      // No deep-link support outside the program.
    }
    void this.d.call("plugin:event|listen", { event: "vesperly:deep-link", target: { kind: "Any" } }).catch(() => undefined);
  }

  async handleDeepLink(address: string): Promise<void> {
    if (this.handledLinks.has(address)) return;
    this.handledLinks.add(address);
    const link = parseDeepLink(address);
    if (link.kind !== "auth-complete") return;
    try {
      await this.d.engine.completeFromDeepLink(link.sessionId, link.secret);
    } catch (e) {
      this.d.store.set({ authStatus: "error", errorText: errorText(e) || "Desktop deep-link sign-in failed" });
    }
  }

  // ---- every minute ----------------------------------------------------------------------

  private async minuteTick(): Promise<void> {
    await this.d.engine.checkTokenLifetime();
    if (!this.isMain) return;
    await this.d.engine.rereadToken();
    writeJson(this.d.storage, KEYS.debugSync, this.d.engine.diagnostics());
    const pending = this.s.shell?.pendingBlocks ?? 0;
    const signedIn = this.s.authStatus === "signed_in" || this.s.authStatus === "syncing_initial";
    if (signedIn && pending > 0 && this.d.now() - this.d.engine.lastUploadAt > 45_000) void this.d.engine.uploadRun();
  }

  // ---- upload schedule (main window) -----------------------------------------------------

  private maybeRestartSchedule(force = false): void {
    const signedIn = this.s.authStatus === "signed_in" || this.s.authStatus === "syncing_initial";
    const pending = this.s.shell?.pendingBlocks ?? 0;
    if (!signedIn) {
      this.scheduleChain += 1;
      if (this.schedule) clearTimeout(this.schedule);
      this.schedule = null;
      this.schedulePending = null;
      return;
    }
    if (!force && this.schedule && this.schedulePending === pending) return;
    if (this.schedule) clearTimeout(this.schedule);
    this.schedulePending = pending;
    const chain = ++this.scheduleChain;
    const tick = (delay: number) => {
      this.schedule = setTimeout(async () => {
        await this.d.engine.uploadRun();
        const p = this.s.shell?.pendingBlocks ?? 0;
        if (chain === this.scheduleChain) tick(p > 0 ? 15_000 : 300_000);
      }, delay);
    };
    tick(pending > 0 ? 1000 : 3000);
  }

  // ---- updater (main window) -------------------------------------------------------------

  async checkForUpdate(): Promise<void> {
    const u = this.s.updater.state;
    if (this.updaterBusy || u === "ready") return;
    this.updaterBusy = true;
    this.d.store.set({ updater: { state: "checking" } });
    try {
      const update = await this.d.call<{ version?: string; rid?: number } | null>("plugin:updater|check");
      if (!update) {
        this.d.store.set({ updater: { state: "up-to-date" } });
        setTimeout(() => {
          if (this.s.updater.state === "up-to-date") this.d.store.set({ updater: { state: "idle" } });
        }, 3000);
        return;
      }
      this.d.store.set({ updater: { state: "downloading", percent: null } });
      try {
        await this.d.call("plugin:updater|download", { rid: update.rid }, 600_000);
      } catch {
        this.d.store.set({ updater: { state: "error", message: "Download failed" } });
        return;
      }
      this.d.store.set({ updater: { state: "ready", version: update.version ?? "" } });
    } catch {
      this.d.store.set({ updater: { state: "error", message: "Update check failed" } });
    } finally {
      this.updaterBusy = false;
    }
  }

  async installUpdate(): Promise<void> {
    this.d.store.set({ updater: { state: "installing" } });
    try {
      await this.d.call("plugin:updater|install", {}, 600_000);
      await this.d.call("plugin:process|restart");
    } catch {
      this.d.store.set({ updater: { state: "error", message: "Install failed" } });
    }
  }
}
