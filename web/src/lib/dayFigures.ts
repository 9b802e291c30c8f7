// One day's figures, computed once from the day's blocks and shown by every page, so no two
// screens disagree: each moment of the day counts once (the block observed last at that moment
// owns it), away time is not active time, and shares are of one whole. Durations come from the
// blocks' own start and end, not their whole-minute field, so a block of 10 s counts 10 s.
import type { ActivityBlock } from "./types";

export const WORKFLOW_CLASS_TEXTS = ["deep_work", "knowledge_synthesis", "workflow_management", "operational_support", "privacy_protected", "personal_other"] as const;

/** Below this idle time the user counts as at the machine (the capture's own threshold). */
export const AWAY_IDLE_SECONDS = 90;

type BlockFacts = Pick<ActivityBlock, "startedAtMs" | "endedAtMs" | "sourceType" | "appName" | "domain" | "title" | "idleSeconds" | "targetCategory"> &
  Partial<Pick<ActivityBlock, "workflowClass" | "meetingOverlayJson" | "localBlockId" | "isPrivate">>;

/** The workflow class a block counts under, as the program's summaries decide it. */
export function effectiveCategory(b: BlockFacts): string {
  if (b.targetCategory && (WORKFLOW_CLASS_TEXTS as readonly string[]).includes(b.targetCategory)) return b.targetCategory;
  if (b.workflowClass !== undefined && b.workflowClass !== null) return b.workflowClass;
  return "operational_support";
}

export function isMeetingBlock(b: BlockFacts): boolean {
  if (b.sourceType === "meeting") return true;
  if (!b.meetingOverlayJson) return false;
  try {
    const v = JSON.parse(b.meetingOverlayJson) as unknown;
    return typeof v === "object" && v !== null && (v as { active?: unknown }).active === true;
  } catch {
    return false;
  }
}

/**
 * A stretch the user was away for: the capture records an idle user as a "system" observation
 * of the front application, which is not work done in that application.
 */
export function isAwayBlock(b: BlockFacts): boolean {
  return b.sourceType === "system" && !b.isPrivate && (b.idleSeconds ?? 0) >= AWAY_IDLE_SECONDS && !isMeetingBlock(b);
}

export type Bucket = "away" | "meeting" | string;

/** What a block's time counts as: away, meeting, or its workflow class. */
export function bucketOf(b: BlockFacts): Bucket {
  if (isAwayBlock(b)) return "away";
  if (isMeetingBlock(b)) return "meeting";
  return effectiveCategory(b);
}

export interface Share {
  key: string;
  label: string;
  ms: number;
  pct: number;
}

export interface NamedTime {
  name: string;
  ms: number;
  detail?: string;
}

export interface DayFigures {
  activeMs: number;
  awayMs: number;
  focusMs: number;
  meetingMs: number;
  coordinationMs: number;
  otherMs: number;
  /** Deep work, meetings, coordination and the rest: one whole, shares summing to 100. */
  breakdown: Share[];
  byCategory: Map<string, number>;
  apps: NamedTime[];
  titles: NamedTime[];
  domains: NamedTime[];
  /** Changes of application from one block to the next (away stretches and unnamed blocks skipped). */
  contextSwitches: number;
  longest: { ms: number; app: string | null } | null;
  blocks: number;
}

/** Whole-number percentages of `values` that sum to exactly 100 (largest remainders win). */
export function sharesOfWhole(values: number[]): number[] {
  const total = values.reduce((a, v) => a + Math.max(0, v), 0);
  if (total <= 0) return values.map(() => 0);
  const raw = values.map((v) => (Math.max(0, v) / total) * 100);
  const out = raw.map(Math.floor);
  let left = 100 - out.reduce((a, v) => a + v, 0);
  const order = raw.map((r, i) => [r - Math.floor(r), i] as const).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (const [, i] of order) {
    if (left <= 0) break;
    out[i] = (out[i] ?? 0) + 1;
    left -= 1;
  }
  return out;
}

function add(map: Map<string, number>, key: string, ms: number) {
  map.set(key, (map.get(key) ?? 0) + ms);
}

function ranked(map: Map<string, number>, detail?: Map<string, string>): NamedTime[] {
  return [...map.entries()]
    .filter(([, ms]) => ms > 0)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .map(([name, ms]) => (detail?.has(name) ? { name, ms, detail: detail.get(name) } : { name, ms }));
}

/** The figures of the blocks' time inside [from, to) (the whole of each block when no bounds). */
export function dayFigures(blocks: readonly BlockFacts[], from = -Infinity, to = Infinity): DayFigures {
  const spans = blocks
    .map((b, i) => ({ b, i, start: Math.max(from, b.startedAtMs), end: Math.min(to, Math.max(b.startedAtMs, b.endedAtMs)) }))
    .filter((s) => s.end > s.start);
  const edges = [...new Set(spans.flatMap((s) => [s.start, s.end]))].sort((a, b) => a - b);
  const byBucket = new Map<string, number>();
  const apps = new Map<string, number>();
  const titles = new Map<string, number>();
  const titleApp = new Map<string, string>();
  const domains = new Map<string, number>();
  let awayMs = 0;
  for (let k = 0; k + 1 < edges.length; k++) {
    const a = edges[k] ?? 0;
    const z = edges[k + 1] ?? 0;
    // The block observed last at this moment owns it (the live block over a stored one, a later
    // observation over an earlier one that still runs).
    let owner: (typeof spans)[number] | null = null;
    for (const s of spans) {
      if (s.start <= a && s.end >= z && (!owner || s.b.startedAtMs > owner.b.startedAtMs || (s.b.startedAtMs === owner.b.startedAtMs && s.i > owner.i))) owner = s;
    }
    if (!owner) continue;
    const ms = z - a;
    const bucket = bucketOf(owner.b);
    if (bucket === "away") {
      awayMs += ms;
      continue;
    }
    add(byBucket, bucket, ms);
    const app = owner.b.appName?.trim();
    if (app) add(apps, app, ms);
    const title = owner.b.title?.trim();
    if (title) {
      add(titles, title, ms);
      if (app) titleApp.set(title, app);
    }
    if (owner.b.domain) add(domains, owner.b.domain, ms);
  }
  const meetingMs = byBucket.get("meeting") ?? 0;
  const focusMs = byBucket.get("deep_work") ?? 0;
  const coordinationMs = byBucket.get("workflow_management") ?? 0;
  const activeMs = [...byBucket.values()].reduce((x, y) => x + y, 0);
  const otherMs = activeMs - focusMs - meetingMs - coordinationMs;
  const parts: [string, string, number][] = [
    ["deep_work", "Deep work", focusMs],
    ["meeting", "Meetings", meetingMs],
    ["workflow_management", "Coordination", coordinationMs],
    ["other", "Other", otherMs],
  ];
  const pcts = sharesOfWhole(parts.map((p) => p[2]));
  const ordered = [...spans].sort((x, y) => x.b.startedAtMs - y.b.startedAtMs || x.i - y.i);
  let contextSwitches = 0;
  let previous = "";
  let longest: DayFigures["longest"] = null;
  for (const s of ordered) {
    if (isAwayBlock(s.b)) continue;
    const app = s.b.appName?.trim() ?? "";
    if (app) {
      if (previous && previous !== app) contextSwitches += 1;
      previous = app;
    }
    const ms = s.end - s.start;
    if (!longest || ms > longest.ms) longest = { ms, app: app || null };
  }
  return {
    activeMs,
    awayMs,
    focusMs,
    meetingMs,
    coordinationMs,
    otherMs,
    breakdown: parts.map(([key, label, ms], i) => ({ key, label, ms, pct: pcts[i] ?? 0 })),
    byCategory: byBucket,
    apps: ranked(apps),
    titles: ranked(titles, titleApp),
    domains: ranked(domains),
    contextSwitches,
    longest,
    blocks: ordered.filter((s) => !isAwayBlock(s.b)).length,
  };
}

/** Local midnight of the day that holds `ms`, and of the days around it. */
export function startOfLocalDay(ms: number, offsetDays = 0): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() + offsetDays);
  return d.getTime();
}

/** "%Y-%m-%d" of the local day that holds `ms`, the program's day key. */
export function localDayKey(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
