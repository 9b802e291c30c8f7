// Interaction signature of one activity block: how the user interacted with it (shape, mode,
// confidence, source, evidence), from the block's interaction counts or counts synthesised from
// its duration, switches, idle time and kinds. Pure and deterministic; used by the timeline and
// by the upload's ingest records.
import { SERVICE_DOMAINS } from "./serviceDomains";

export type Intensity = "high" | "medium" | "light" | "none";
export type InteractionShape =
  | "write_heavy"
  | "manipulate_heavy"
  | "watch_heavy"
  | "switch_heavy"
  | "review_heavy"
  | "read_heavy"
  | "navigate_heavy"
  | "unknown";

export interface SignatureInput {
  sourceType?: string | null;
  domain?: string | null;
  title?: string | null;
  durationMinutes?: number | null;
  switchCount?: number | null;
  idleSeconds?: number | null;
  surfaceKind?: string | null;
  metadata?: unknown;
  interactionShape?: string | null;
  interactionMode?: string | null;
  interactionConfidence?: number | null;
  interactionSource?: string | null;
  interactionEvidence?: unknown;
}

export interface InteractionEvidence {
  version: "interaction-evidence.v1";
  clickIntensity: Intensity;
  scrollIntensity: Intensity;
  scrollBurstIntensity: Intensity;
  dragIntensity: Intensity;
  typingIntensity: Intensity;
  focusChangeIntensity: Intensity;
  idleGapIntensity: Intensity;
  rightClickPresence: boolean;
  selectionPresence: boolean;
  mediaPlaybackPresence: boolean;
  mediaScrubPresence: boolean;
  playbackRateChangePresence: boolean;
  fullscreenTogglePresence: boolean;
  usedSignals: string[];
  notCaptured: string[];
}

export interface InteractionSignature {
  interactionShape: string;
  interactionMode: string | null;
  interactionConfidence: number;
  interactionSource: string;
  interactionEvidence: unknown;
}

export type Counts = Record<string, number>;

const NOT_CAPTURED = [
  "raw_typed_text",
  "raw_key_sequences",
  "clipboard_contents",
  "exact_click_coordinates",
  "message_bodies",
  "form_values",
  "dom_snapshots",
  "replayable_event_streams",
];

type Thresholds = readonly [number, number, number];
export const INTENSITY_THRESHOLDS = {
  click: [15, 8, 2],
  scroll: [1600, 700, 120],
  scrollBurst: [6, 3, 1],
  drag: [24000, 12000, 4000],
  typing: [170, 80, 20],
  focusChange: [10, 6, 2],
  idleGap: [6, 3, 1],
} as const satisfies Record<string, Thresholds>;

export function intensity(value: number, [high, medium, light]: Thresholds): Intensity {
  if (value >= high) return "high";
  if (value >= medium) return "medium";
  if (value >= light) return "light";
  return "none";
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
function text(v: unknown): string | undefined {
  return typeof v === "string" ? v : undefined;
}
function num(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}
function lower(v: unknown): string {
  return typeof v === "string" ? v.toLowerCase() : "";
}

/** Confidence c(base, additions): clamped to 0.2..0.95, two decimals. */
export function conf(base: number, ...additions: number[]): number {
  const sum = additions.reduce((a, b) => a + b, base);
  const clamped = Math.min(0.95, Math.max(0.2, sum));
  return Math.round(clamped * 100) / 100;
}

function surfaceOf(block: SignatureInput, meta: Record<string, unknown>): string {
  const rc = isObject(meta.resolvedContext) ? meta.resolvedContext : undefined;
  const fromRc = rc && isObject(rc.surface) ? rc.surface.value : undefined;
  return lower(block.surfaceKind ?? text(meta.surfaceKind) ?? fromRc);
}

function activityOf(meta: Record<string, unknown>): string {
  const rc = isObject(meta.resolvedContext) ? meta.resolvedContext : undefined;
  const fromRc = rc && isObject(rc.activity) ? rc.activity.kind : undefined;
  return lower(text(meta.activityKind) ?? fromRc);
}

function domainHas(domain: string, sites: readonly string[]): boolean {
  return sites.some((s) => domain === s || domain.endsWith("." + s) || domain.includes(s));
}

/** The block's own interaction counts, or counts synthesised from the block. */
export function interactionSummary(block: SignatureInput, meta: Record<string, unknown>): Counts {
  const given = meta.interactionPrimitiveSummary;
  if (isObject(given)) {
    const kept: Counts = {};
    for (const [k, v] of Object.entries(given)) {
      const n = num(v);
      if (n !== undefined) kept[k] = n;
    }
    if (Object.keys(kept).length > 0) return kept;
  }
  const n = Math.max(1, Math.round(block.durationMinutes ?? 0));
  const surface = surfaceOf(block, meta);
  const activity = activityOf(meta);
  const domain = lower(block.domain);
  const idle = block.idleSeconds ?? 0;
  const c: Counts = {
    clickCount: 0,
    doubleClickCount: 0,
    rightClickCount: 0,
    scrollDistance: 0,
    scrollBurstCount: 0,
    dragCount: 0,
    dragDurationMs: 0,
    keypressCount: 0,
    typingBurstCount: 0,
    selectionCount: 0,
    mediaPlaySeconds: 0,
    mediaScrubCount: 0,
    playbackRateChangeCount: 0,
    fullscreenToggleCount: 0,
    focusChangeCount: Math.max(0, block.switchCount ?? 0),
    idleGapCount: idle >= 180 ? Math.max(1, Math.round(idle / 180)) : 0,
  };
  if (surface === "canvas" || activity === "designing") {
    c.dragCount = Math.max(1, Math.round(n / 3));
    c.dragDurationMs = n * 3000;
    c.clickCount = Math.max(1, Math.round(n * 1.5));
  }
  if (["document", "editor", "chat"].includes(surface) || ["editing", "coding", "planning"].includes(activity)) {
    c.keypressCount = surface === "chat" ? n * 20 : n * 35;
    c.typingBurstCount = Math.max(1, Math.round(n / 2));
  }
  if (["browser", "document"].includes(surface) || ["viewing", "reviewing", "browsing"].includes(activity)) {
    c.scrollDistance = n * 500;
    c.scrollBurstCount = Math.max(1, Math.round(n / 3));
  }
  if (activity === "reviewing" || meta.reviewMode === "true") {
    c.selectionCount = Math.max(1, Math.round(n / 3));
  }
  const onVideoSite = domain.includes(SERVICE_DOMAINS.video);
  if (surface === "media" || activity === "listening" || onVideoSite) {
    c.mediaPlaySeconds = n * 60;
    if (onVideoSite) c.mediaScrubCount = Math.max(0, Math.round(n / 6) - 1);
  }
  if (["tracker", "chat"].includes(surface) || ["planning", "browsing"].includes(activity)) {
    c.clickCount = Math.max(c.clickCount ?? 0, Math.round(n * 2));
  }
  return c;
}

interface Levels {
  click: Intensity;
  scroll: Intensity;
  scrollBurst: Intensity;
  drag: Intensity;
  typing: Intensity;
  focusChange: Intensity;
  idleGap: Intensity;
}

function levelsOf(c: Counts, switchCount: number): Levels {
  const g = (k: string) => c[k] ?? 0;
  const t = INTENSITY_THRESHOLDS;
  return {
    click: intensity(g("clickCount") + g("doubleClickCount"), t.click),
    scroll: intensity(g("scrollDistance"), t.scroll),
    scrollBurst: intensity(g("scrollBurstCount"), t.scrollBurst),
    drag: intensity(g("dragCount") * 3000 + g("dragDurationMs"), t.drag),
    typing: intensity(g("keypressCount") + g("typingBurstCount") * 10, t.typing),
    focusChange: intensity(g("focusChangeCount") + switchCount, t.focusChange),
    idleGap: intensity(g("idleGapCount"), t.idleGap),
  };
}

interface WebContext {
  extractorId: string;
  pageType: string;
}

function webContextOf(meta: Record<string, unknown>): WebContext | undefined {
  const w = meta.webAppContext;
  if (!isObject(w)) return undefined;
  const extractorId = lower(w.extractorId);
  if (!extractorId) return undefined;
  return { extractorId, pageType: lower(w.pageType) };
}

const TUTORIAL = /tutorial|how to|build|learn|guide/;

function docsMode(prefix: string, c: Counts, lv: Levels, notes: boolean): string {
  const keys = c.keypressCount ?? 0;
  const sel = c.selectionCount ?? 0;
  if (keys >= 60) return `${prefix}.writing`;
  if (sel >= 2 && lv.click !== "none" && keys < 30) return `${prefix}.formatting`;
  if (notes ? sel >= 2 : sel >= 3) return `${prefix}.reviewing`;
  if (lv.click !== "none" && (notes || lv.scroll === "light")) return `${prefix}.editing`;
  return `${prefix}.reading`;
}

/** The web interaction mode of a browser block. */
export function webMode(block: SignatureInput, meta: Record<string, unknown>, c: Counts, lv: Levels): string {
  const d = SERVICE_DOMAINS;
  const domain = lower(block.domain);
  const title = lower(block.title);
  const web = webContextOf(meta);
  const extractor = web?.extractorId ?? "";
  const pageType = web?.pageType ?? "";
  const g = (k: string) => c[k] ?? 0;
  const switches = Math.max(g("focusChangeCount"), block.switchCount ?? 0);

  if (domain.includes(d.video) || domain.includes(d.videoShort)) {
    if (g("mediaScrubCount") >= 2) return "youtube.skim";
    if (g("mediaPlaySeconds") >= 180 && (g("playbackRateChangeCount") > 0 || TUTORIAL.test(title)))
      return "youtube.tutorial_learning";
    if (switches >= 8) return "youtube.drift_risk";
    if (lv.click === "high" && lv.scroll !== "none") return "youtube.search";
    return "youtube.watch";
  }
  if (domainHas(domain, [d.design]) || extractor === "figma") {
    if (pageType === "prototype") return "figma.prototype_review";
    if (pageType === "board" || pageType === "figjam") return "figma.asset_arrangement";
    if (g("keypressCount") >= 40) return "figma.text_editing";
    if (g("dragCount") >= 3) return "figma.canvas_manipulation";
    return "figma.inspect_handoff";
  }
  if (domainHas(domain, [d.documents])) return docsMode("docs", c, lv, false);
  if (domainHas(domain, [d.notes, d.notesPublished])) return docsMode("notion", c, lv, true);
  if (domainHas(domain, [d.codeHosting]) || extractor === "github") {
    if (pageType === "pull_request") return "github.pr_review";
    if (pageType === "issue") return "github.issue_coordination";
    if (pageType === "code") return "github.code_browsing";
    return "github.repo_browsing";
  }
  if (domainHas(domain, [d.chat]) || extractor === "slack") {
    if (g("keypressCount") >= 30) return "slack.responding";
    if (g("clickCount") >= 10 || g("scrollDistance") >= 900) return "slack.catch_up";
    return "slack.monitoring";
  }
  if (g("keypressCount") >= 40) return "browser.form_entry";
  if (switches >= 8) return "browser.tab_churn";
  if (g("clickCount") >= 12 && g("scrollDistance") >= 1200) return "browser.comparison_browsing";
  if (title.includes("search") || d.searchEngines.some((s) => domain.includes(s))) return "browser.searching";
  if (g("mediaPlaySeconds") >= 120) return "browser.passive_viewing";
  return "browser.reading";
}

function desktopMode(surface: string, lv: Levels): string | null {
  switch (surface) {
    case "editor":
      return lv.typing === "none" ? "desktop.code_review" : "desktop.code_editing";
    case "canvas":
      return lv.drag === "none" ? "desktop.canvas_review" : "desktop.canvas_manipulation";
    case "chat":
      return lv.typing === "none" ? "desktop.chat_monitoring" : "desktop.chat_responding";
    case "document":
      return lv.typing === "none" ? "desktop.document_review" : "desktop.document_editing";
    default:
      return null;
  }
}

const has = (mode: string, words: string[]) => words.some((w) => mode.includes(w));

export function computeInteractionSignature(block: SignatureInput): InteractionSignature {
  const meta = isObject(block.metadata) ? block.metadata : {};
  const shape = text(block.interactionShape) ?? text(meta.interactionShape);
  const mode = text(block.interactionMode) ?? text(meta.interactionMode);
  const source = text(block.interactionSource) ?? text(meta.interactionSource);
  const confidence = num(block.interactionConfidence) ?? num(meta.interactionConfidence);
  const evidence = block.interactionEvidence !== undefined ? block.interactionEvidence : meta.interactionEvidence;

  if (shape !== undefined && source !== undefined) {
    return {
      interactionShape: shape,
      interactionMode: mode ?? null,
      interactionConfidence: confidence ?? 0,
      interactionSource: source,
      interactionEvidence: evidence ?? null,
    };
  }

  const isWeb = block.sourceType === "browser" || !!block.domain;
  const derivedSource = source ?? (isWeb ? "browser_events" : "native_coarse");
  const c = interactionSummary(block, meta);
  const lv = levelsOf(c, Math.max(0, block.switchCount ?? 0));
  const g = (k: string) => c[k] ?? 0;
  const presence = {
    rightClick: g("rightClickCount") > 0,
    selection: g("selectionCount") > 0,
    mediaPlayback: g("mediaPlaySeconds") > 0,
    mediaScrub: g("mediaScrubCount") > 0,
    playbackRateChange: g("playbackRateChangeCount") > 0,
    fullscreenToggle: g("fullscreenToggleCount") > 0,
  };
  const activity = activityOf(meta);
  const pageType = webContextOf(meta)?.pageType ?? "";
  const hi = (l: Intensity) => l === "high" || l === "medium";

  let outShape: InteractionShape = "unknown";
  let outConf = 0.35;
  const signals: string[] = [];
  if (hi(lv.typing)) {
    outShape = "write_heavy";
    outConf = conf(0.56, lv.typing === "high" ? 0.22 : 0.1);
    signals.push("typing_presence");
    if (presence.selection) signals.push("selection_activity");
  } else if (hi(lv.drag)) {
    outShape = "manipulate_heavy";
    outConf = conf(0.6, lv.drag === "high" ? 0.18 : 0.08);
    signals.push("drag_activity");
  } else if (presence.mediaPlayback && lv.focusChange !== "high" && lv.typing === "none") {
    outShape = "watch_heavy";
    outConf = conf(0.6, presence.playbackRateChange ? 0.08 : 0, presence.mediaScrub ? 0.04 : 0);
    signals.push("media_playback");
  } else if (lv.focusChange === "high") {
    outShape = "switch_heavy";
    outConf = conf(0.62, 0.16);
    signals.push("focus_changes");
  } else if (activity === "reviewing" || presence.selection || pageType === "pull_request") {
    outShape = "review_heavy";
    outConf = conf(0.52, presence.selection ? 0.12 : 0.06);
    signals.push("review_context");
  } else if (lv.scroll === "high" || (lv.scroll === "medium" && lv.click === "light")) {
    outShape = "read_heavy";
    outConf = conf(0.5, lv.scroll === "high" ? 0.2 : 0.1);
    signals.push("scroll_depth");
  } else if (hi(lv.click)) {
    outShape = "navigate_heavy";
    outConf = conf(0.46, lv.click === "high" ? 0.14 : 0.06);
    signals.push("navigation_clicks");
  }

  const outMode = isWeb ? webMode(block, meta, c, lv) : desktopMode(surfaceOf(block, meta), lv);
  if (outMode) {
    if (outMode.includes("tutorial_learning")) {
      outShape = "watch_heavy";
      outConf = conf(outConf, 0.08);
    } else if (outMode.includes("skim")) {
      outShape = presence.mediaPlayback ? "watch_heavy" : "navigate_heavy";
      outConf = conf(outConf, 0.04);
    } else if (has(outMode, ["writing", "editing", "responding", "form_entry"])) {
      if (lv.typing !== "none") outShape = "write_heavy";
    } else if (outMode.includes("formatting")) {
      outShape = lv.typing === "none" ? "review_heavy" : "write_heavy";
    } else if (has(outMode, ["manipulation", "arrangement"])) {
      outShape = "manipulate_heavy";
    } else if (has(outMode, ["review", "handoff"])) {
      outShape = "review_heavy";
    } else if (has(outMode, ["reading", "searching", "repo_browsing", "code_browsing"])) {
      if (outShape === "unknown" || outShape === "navigate_heavy") outShape = "read_heavy";
    } else if (has(outMode, ["tab_churn", "comparison_browsing", "drift_risk"])) {
      outShape = "switch_heavy";
    }
  } else if (outShape === "unknown") {
    outConf = 0.25;
  }

  const ev: InteractionEvidence = {
    version: "interaction-evidence.v1",
    clickIntensity: lv.click,
    scrollIntensity: lv.scroll,
    scrollBurstIntensity: lv.scrollBurst,
    dragIntensity: lv.drag,
    typingIntensity: lv.typing,
    focusChangeIntensity: lv.focusChange,
    idleGapIntensity: lv.idleGap,
    rightClickPresence: presence.rightClick,
    selectionPresence: presence.selection,
    mediaPlaybackPresence: presence.mediaPlayback,
    mediaScrubPresence: presence.mediaScrub,
    playbackRateChangePresence: presence.playbackRateChange,
    fullscreenTogglePresence: presence.fullscreenToggle,
    usedSignals: signals,
    notCaptured: [...NOT_CAPTURED],
  };
  return {
    interactionShape: outShape,
    interactionMode: outMode,
    interactionConfidence: outConf,
    interactionSource: derivedSource,
    interactionEvidence: ev,
  };
}
