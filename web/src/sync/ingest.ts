// The upload's request bodies: one ingest record per pending block (with its interaction
// signature and reduced metadata), the ingest body of a batch and the heartbeat body.
import { computeInteractionSignature } from "../lib/signature";
import type { ActivityBlock, AgentBootstrap, ExtensionStatus } from "../lib/types";

const CAPTURE_LEVELS = new Set(["app_only", "domain_only", "domain_and_title", "workspace_context", "deep_context"]);
const DROPPED_MEMBERS = new Set(["visibleContexts", "windowIdentity", "resolutionMeta"]);
const MAX_TEXT = 512;
const MAX_DEPTH = 4;
const MAX_ARRAY = 8;
const MAX_MEMBERS = 16;

const DROP = Symbol("drop");

function reduce(value: unknown, depth: number): unknown {
  if (value === null || typeof value === "boolean" || typeof value === "number") return value;
  if (typeof value === "string") return value.length > MAX_TEXT ? value.slice(0, MAX_TEXT) : value;
  if (depth >= MAX_DEPTH) return DROP;
  if (Array.isArray(value)) {
    const out = value
      .slice(0, MAX_ARRAY)
      .map((v) => reduce(v, depth + 1))
      .filter((v) => v !== DROP);
    return out.length > 0 ? out : DROP;
  }
  if (typeof value === "object") {
    const out: Record<string, unknown> = {};
    let n = 0;
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
      if (n >= MAX_MEMBERS) break;
      if (DROPPED_MEMBERS.has(k)) continue;
      const r = reduce(v, depth + 1);
      if (r === DROP) continue;
      out[k] = r;
      n += 1;
    }
    return n > 0 ? out : DROP;
  }
  return String(value).slice(0, MAX_TEXT);
}

export function reduceMetadata(metadata: unknown): Record<string, unknown> {
  const r = reduce(metadata, 0);
  return typeof r === "object" && r !== null && !Array.isArray(r) ? (r as Record<string, unknown>) : {};
}

export function isoUtc(ms: number): string {
  return new Date(ms).toISOString();
}

/** "2026-01-02 03:04:05.678": the ISO text with a space for "T" and without the "Z". */
export function isoSpace(ms: number): string {
  return isoUtc(ms).replace("T", " ").replace("Z", "");
}

export type IngestRecord = Record<string, unknown>;

export function buildIngestRecord(block: ActivityBlock): IngestRecord {
  const sig = computeInteractionSignature(block);
  const rec: IngestRecord = {
    localBlockId: block.localBlockId,
    day: isoUtc(block.startedAtMs).slice(0, 10),
    startedAt: isoSpace(block.startedAtMs),
    endedAt: isoSpace(block.endedAtMs),
    durationMinutes: block.durationMinutes,
    sourceType: block.sourceType,
    idleSeconds: block.idleSeconds,
    switchCount: block.switchCount,
    sampleCount: block.sampleCount,
    isPrivate: block.isPrivate,
  };
  for (const k of ["appName", "domain", "title", "targetCategory", "targetProjectId", "surfaceKind"] as const) {
    const v = block[k];
    if (v !== null && v !== undefined) rec[k] = v;
  }
  const icon = (block.iconUrl ?? "").trim();
  if (/^https?:\/\//i.test(icon)) rec.iconUrl = icon;
  rec.captureLevel = CAPTURE_LEVELS.has(block.captureLevel) ? block.captureLevel : "deep_context";
  rec.interactionShape = sig.interactionShape;
  if (sig.interactionMode !== null) rec.interactionMode = sig.interactionMode;
  rec.interactionConfidence = sig.interactionConfidence;
  rec.interactionSource = sig.interactionSource;

  const meta = reduceMetadata(block.metadata);
  delete meta.interactionPrimitiveSummary;
  delete meta.nativeInputAccumulatorVersion;
  meta.localOnly = true;
  if (block.workflowClass !== undefined) meta.workflowClass = block.workflowClass;
  meta.interactionSignatureVersion = "interaction-signature.v1";
  meta.interactionShape = sig.interactionShape;
  meta.interactionMode = sig.interactionMode;
  meta.interactionConfidence = sig.interactionConfidence;
  meta.interactionSource = sig.interactionSource;
  meta.interactionEvidence = sig.interactionEvidence;
  rec.metadata = meta;
  return rec;
}

export function buildIngestBody(blocks: ActivityBlock[], boot: AgentBootstrap, ext: ExtensionStatus | null) {
  return {
    deviceId: boot.deviceId,
    deviceName: boot.deviceName,
    platform: boot.platform,
    trackingEnabled: boot.trackingEnabled,
    privateMode: boot.privateMode,
    captureLevel: boot.captureLevel,
    queueDepth: boot.pendingBlocks,
    permissions: boot.permissions,
    health: { dbReady: boot.dbReady, pendingBlocks: boot.pendingBlocks, extensionConnected: ext?.connected ?? false },
    blocks: blocks.map(buildIngestRecord),
  };
}

export function buildHeartbeatBody(boot: AgentBootstrap, ext: ExtensionStatus | null, nowMs: number) {
  return {
    deviceId: boot.deviceId,
    deviceName: boot.deviceName,
    platform: boot.platform,
    queueDepth: boot.pendingBlocks,
    trackingEnabled: boot.trackingEnabled,
    privateMode: boot.privateMode,
    captureLevel: boot.captureLevel,
    syncStatus: (boot.pendingBlocks ?? 0) > 0 ? "syncing" : "idle",
    permissions: boot.permissions,
    health: { dbReady: boot.dbReady, extensionConnected: ext?.connected ?? false },
    lastSyncAt: isoUtc(nowMs),
  };
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}
