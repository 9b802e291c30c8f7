// Remote reads of the signed-in account for the current route: each key at most once per its
// interval, failures written to the sync log and shown as stale (retried every 15 s), learned
// mapping rules handed to the program, home and timeline handed to the views, the tracked
// projects sent when they change. One instance per window.
import { errorText } from "../lib/client";
import { KEYS, writeJson, type KeyValueStore } from "../lib/storedKeys";
import type { ActivityBlock, HomeSummary, LocalWorkstream } from "../lib/types";
import type { AppStore } from "../state/store";
import type { Call, SyncEngine } from "./engine";
import { isAuthError, ServiceClient } from "./request";

const PLAN_RESTRICTION = ["upgrade_required", "free_limit", "available with personal", "upgrade required", "web app telemetry"];

export function isPlanRestriction(message: string): boolean {
  const m = message.toLowerCase();
  return m.includes("402") && PLAN_RESTRICTION.some((w) => m.includes(w));
}

/** A remote list reply: the list itself, or the list under one of the members services use. */
export function listOf<T>(reply: unknown, ...members: string[]): T[] {
  if (Array.isArray(reply)) return reply as T[];
  if (typeof reply !== "object" || reply === null) return [];
  for (const m of members) {
    const v = (reply as Record<string, unknown>)[m];
    if (Array.isArray(v)) return v as T[];
  }
  return [];
}

/** The tracked projects the account mirrors: the program's workstreams, in a stable order. */
export function trackedProjects(workstreams: LocalWorkstream[]): { id: string; key: string; name: string; kind: string }[] {
  return workstreams
    .map((w) => ({ id: w.id, key: w.key, name: w.name, kind: w.kind }))
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Local blocks win by id, remote-only blocks are added, all by start. */
export function mergeTimeline(local: ActivityBlock[], remote: ActivityBlock[]): ActivityBlock[] {
  const ids = new Set(local.map((b) => b.localBlockId));
  return [...local, ...remote.filter((b) => !ids.has(b.localBlockId))].sort((a, b) => a.startedAtMs - b.startedAtMs);
}

function isHome(v: unknown): v is HomeSummary {
  const h = v as Partial<HomeSummary> | null;
  return (
    !!h &&
    typeof h === "object" &&
    typeof h.metrics === "object" &&
    h.metrics !== null &&
    Array.isArray(h.timeBreakdown) &&
    Array.isArray(h.projectAllocation) &&
    typeof h.todayInsight === "object" &&
    typeof h.nextFocus === "object"
  );
}

function localDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

interface RemoteKey {
  key: string;
  path: string;
  everyMs: number;
  webOnly?: boolean;
  query?: () => Record<string, string>;
}

export class RemoteRefresher {
  private lastAt = new Map<string, number>();
  readonly data = new Map<string, unknown>();
  private retry: ReturnType<typeof setTimeout> | null = null;
  private webAccess = false;
  /** What was last sent as the tracked projects (JSON), so an unchanged list is not sent again. */
  private sentProjects: string | null = null;

  constructor(
    private readonly call: Call,
    private readonly service: ServiceClient,
    private readonly engine: SyncEngine,
    private readonly store: AppStore,
    private readonly now: () => number = Date.now,
    private readonly storage: KeyValueStore | null = null,
  ) {}

  private keys(): RemoteKey[] {
    const q = () => ({ day: localDay(this.now()), tz: String(-new Date().getTimezoneOffset()) });
    return [
      { key: "home", path: "/api/desktop/home", everyMs: 30_000, webOnly: true, query: q },
      { key: "timeline", path: "/api/desktop/timeline", everyMs: 30_000, webOnly: true, query: q },
      { key: "mapping-rules", path: "/api/desktop/mapping-rules", everyMs: 30_000 },
      { key: "workstreams", path: "/api/desktop/workstreams", everyMs: 30_000 },
      { key: "notifications", path: "/api/desktop/notifications", everyMs: 30_000 },
      { key: "execution-journal", path: "/api/desktop/execution-journal", everyMs: 30_000 },
    ];
  }

  private due(key: string, everyMs: number): boolean {
    const last = this.lastAt.get(key);
    if (last !== undefined && this.now() - last < everyMs) return false;
    this.lastAt.set(key, this.now());
    return true;
  }

  async run(): Promise<void> {
    const token = this.engine.token;
    if (!token) return;
    const failed: string[] = [];
    const one = async (key: string, path: string, query?: Record<string, string>) => {
      try {
        const reply = await this.service.request("GET", path, { token, query, phase: `remote_${key}` });
        this.data.set(key, reply);
        return reply;
      } catch (e) {
        const message = errorText(e);
        if (isPlanRestriction(message)) return undefined;
        failed.push(key);
        this.lastAt.delete(key);
        await this.call("record_sync_log", { args: { success: false, count: 0, message: `remote ${key} failed: ${message}` } }).catch(() => undefined);
        if (isAuthError(message)) await this.engine.handleAuthFailure(message, "remote refresh");
        return undefined;
      }
    };
    if (this.due("bootstrap", 300_000)) {
      const b = (await one("bootstrap", "/api/desktop/bootstrap")) as { plan?: string; entitlements?: { webAccess?: boolean } } | undefined;
      if (b) this.webAccess = b.entitlements?.webAccess ?? (b.plan !== undefined && b.plan !== "free");
    }
    await Promise.all(
      this.keys()
        .filter((k) => (!k.webOnly || this.webAccess) && this.due(k.key, k.everyMs))
        .map(async (k) => {
          const reply = await one(k.key, k.path, k.query?.());
          if (reply !== undefined) await this.take(k.key, reply);
        }),
    );
    await this.syncTrackedProjects(token);
    this.store.set({ remoteStale: failed.length ? `Remote data stale: ${failed.join(", ")}` : null });
    if (this.retry) clearTimeout(this.retry);
    this.retry = failed.length ? setTimeout(() => void this.run(), 15_000) : null;
  }

  private async take(key: string, reply: unknown): Promise<void> {
    if (key === "mapping-rules") await this.syncLearnedRules(reply);
    if (key === "timeline") this.store.set({ remoteTimeline: listOf<ActivityBlock>(reply, "blocks", "items") });
    if (key === "home" && isHome(reply)) {
      // The account's home covers every device; it replaces this Mac's until the next read.
      this.store.set({ remoteHome: reply });
      if (this.storage) writeJson(this.storage, KEYS.homeCache, reply);
    }
    if (key === "execution-journal") {
      this.store.set({ executionJournal: reply });
      if (this.storage) writeJson(this.storage, KEYS.executionJournal, reply);
    }
  }

  private async syncTrackedProjects(token: string): Promise<void> {
    let items;
    try {
      items = trackedProjects(listOf<LocalWorkstream>(await this.call("list_local_workstreams"), "workstreams", "items"));
    } catch {
      return; // nothing known to send; the next refresh asks again
    }
    const text = JSON.stringify(items);
    if (text === this.sentProjects) return;
    try {
      await this.service.request("POST", "/api/desktop/tracked-projects", { body: { items }, token, phase: "tracked_projects" });
      this.sentProjects = text;
    } catch (e) {
      await this.call("record_sync_log", { args: { success: false, count: 0, message: `tracked projects sync failed: ${errorText(e)}` } }).catch(() => undefined);
    }
  }

  private async syncLearnedRules(reply: unknown): Promise<void> {
    const learned = listOf<Record<string, unknown>>(reply, "rules", "items").filter((r) => r && r.source === "learned");
    if (learned.length === 0) return;
    const rules = learned.map((r) => ({
      id: r.id,
      label: r.label,
      source: "learned",
      sourceType: r.sourceType ?? null,
      matchType: r.matchType,
      pattern: r.pattern,
      targetCategory: r.targetCategory ?? null,
      targetProjectId: r.targetProjectId ?? null,
      confidenceScore: r.confidenceScore ?? null,
      evidenceCount: r.evidenceCount ?? null,
      lastLearnedAt: r.lastLearnedAt ?? null,
    }));
    await this.call("sync_local_learned_mapping_rules", { rules }).catch(() => undefined);
  }

  async patchSettings(input: Record<string, unknown>, token: string): Promise<void> {
    await this.service.request("PATCH", "/api/desktop/settings", { body: input, token, phase: "settings" });
  }
}
