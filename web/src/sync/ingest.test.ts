import { describe, expect, it } from "vitest";
import { buildIngestRecord, isoSpace, reduceMetadata } from "./ingest";
import { isPlanRestriction, mergeTimeline } from "./remote";
import { redactSecrets, retryAfterMs, isAuthError } from "./request";
import { FALLBACK_LIFETIME_MS, tokenExpiryMs, tokenLife } from "./token";
import type { ActivityBlock } from "../lib/types";

const block = (b: Partial<ActivityBlock> = {}): ActivityBlock =>
  ({
    localBlockId: "b1",
    startedAtMs: Date.UTC(2026, 0, 2, 3, 4, 5, 678),
    endedAtMs: Date.UTC(2026, 0, 2, 3, 34, 5, 678),
    durationMinutes: 30,
    sourceType: "app",
    appName: "Editor",
    domain: null,
    title: null,
    iconUrl: null,
    captureLevel: "deep_context",
    idleSeconds: 0,
    switchCount: 1,
    sampleCount: 10,
    targetCategory: null,
    targetProjectId: null,
    localClassification: null,
    synced: false,
    isPrivate: false,
    metadata: null,
    interactionShape: null,
    interactionMode: null,
    interactionConfidence: null,
    interactionSource: null,
    interactionEvidence: null,
    surfaceKind: "editor",
    resolvedContext: null,
    resolutionMeta: null,
    visibleContexts: null,
    ...b,
  }) as ActivityBlock;

describe("metadata reduction", () => {
  const long = "x".repeat(600);
  const cases: [string, unknown, unknown][] = [
    ["texts cut to 512", { t: long }, { t: "x".repeat(512) }],
    ["dropped members", { visibleContexts: [1], windowIdentity: {}, resolutionMeta: {}, keep: 1 }, { keep: 1 }],
    ["arrays keep 8", { a: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] }, { a: [1, 2, 3, 4, 5, 6, 7, 8] }],
    ["empty containers dropped", { a: [], o: {}, n: null }, { n: null }],
    ["objects and arrays at depth 4 dropped, scalars kept", { a: { b: { c: { d: { e: 1 }, s: "ok", n: 2 } } } }, { a: { b: { c: { s: "ok", n: 2 } } } }],
    ["not an object: empty", [1, 2], {}],
    ["null: empty", null, {}],
  ];
  it.each(cases)("%s", (_n, input, want) => expect(reduceMetadata(input)).toEqual(want));
  it("an object keeps its first 16 members", () => {
    const o = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`k${i}`, i]));
    expect(Object.keys(reduceMetadata(o))).toHaveLength(16);
  });
});

describe("ingest record", () => {
  it("writes times, drops absent members and carries the signature", () => {
    const r = buildIngestRecord(block({ metadata: { interactionPrimitiveSummary: { keypressCount: 200 }, nativeInputAccumulatorVersion: 2, note: "n" }, workflowClass: "deep_work" }));
    expect(r).toMatchObject({ day: "2026-01-02", startedAt: "2026-01-02 03:04:05.678", endedAt: "2026-01-02 03:34:05.678", interactionShape: "write_heavy", captureLevel: "deep_context" });
    expect(r).not.toHaveProperty("domain");
    expect(r).not.toHaveProperty("iconUrl");
    const meta = r.metadata as Record<string, unknown>;
    expect(meta).toMatchObject({ localOnly: true, note: "n", workflowClass: "deep_work", interactionSignatureVersion: "interaction-signature.v1" });
    expect(meta).not.toHaveProperty("interactionPrimitiveSummary");
    expect(meta).not.toHaveProperty("nativeInputAccumulatorVersion");
  });
  const icons: [string, string | null, string | undefined][] = [
    ["https kept trimmed", "  HTTPS://cdn.example.org/a.png ", "HTTPS://cdn.example.org/a.png"],
    ["data address left out", "data:image/png;base64,AA", undefined],
    ["file address left out", "file:///tmp/a.png", undefined],
  ];
  it.each(icons)("icon: %s", (_n, icon, want) => expect(buildIngestRecord(block({ iconUrl: icon })).iconUrl).toBe(want));
  it("an unknown capture level becomes deep_context", () => {
    expect(buildIngestRecord(block({ captureLevel: "full" })).captureLevel).toBe("deep_context");
    expect(buildIngestRecord(block({ captureLevel: "app_only" })).captureLevel).toBe("app_only");
  });
  it("isoSpace", () => expect(isoSpace(0)).toBe("1970-01-01 00:00:00.000"));
});

describe("token lifetime", () => {
  const b64 = (o: unknown) => btoa(JSON.stringify(o)).replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
  const cases: [string, string, number][] = [
    ["exp claim in seconds", `h.${b64({ exp: 1_900_000_000 })}.s`, 1_900_000_000_000],
    ["no exp claim: 2,160 hours after storing", `h.${b64({ sub: "x" })}.s`, 1000 + FALLBACK_LIFETIME_MS],
    ["not a three-part token", "opaque", 1000 + FALLBACK_LIFETIME_MS],
    ["middle part not JSON", "a.!!!.c", 1000 + FALLBACK_LIFETIME_MS],
  ];
  it.each(cases)("%s", (_n, token, want) => expect(tokenExpiryMs(token, 1000)).toBe(want));
  it("expires soon within 10,080 minutes, expired at the time", () => {
    expect(tokenLife(10_000_000_000, 10_000_000_000 - 10_080 * 60_000 - 1)).toBe("valid");
    expect(tokenLife(10_000_000_000, 10_000_000_000 - 10_080 * 60_000)).toBe("expires_soon");
    expect(tokenLife(10_000_000_000, 10_000_000_000)).toBe("expired");
  });
});

describe("request helpers", () => {
  it.each([
    ["7", 7000],
    ["0.5", 500],
    [undefined, 60_000],
    ["soon", 60_000],
    [new Date(1_000_000 + 30_000).toUTCString(), 30_000],
    [new Date(1_000_000 - 30_000).toUTCString(), 1000],
  ] as [string | undefined, number][])("Retry-After %s", (h, want) => expect(retryAfterMs(h, 1_000_000)).toBe(want));
  it.each([
    ["HTTP 401", true],
    ["Token has expired", true],
    ["Could not verify OIDC token claim", true],
    ["HTTP 500", false],
    ["Remote endpoint is rate limited; retrying after 3s", false],
  ] as [string, boolean][])("auth error: %s", (m, want) => expect(isAuthError(m)).toBe(want));
  it("redacts the token and any bearer value", () => {
    const out = redactSecrets('saw Authorization: Bearer abc.def.ghi and "authorization":"Bearer zzz9" for tok-123456', "tok-123456");
    expect(out).not.toMatch(/abc\.def|zzz9|tok-123456/);
  });
  it("plan restrictions need a 402 and one of the texts", () => {
    expect(isPlanRestriction("upgrade_required [kind=http_error status=402]")).toBe(true);
    expect(isPlanRestriction("upgrade_required [kind=http_error status=403]")).toBe(false);
  });
  it("remote timeline merge: local wins by id, sorted by start", () => {
    const l = [block({ localBlockId: "a", startedAtMs: 2, title: "local" })];
    const r = [block({ localBlockId: "a", startedAtMs: 2, title: "remote" }), block({ localBlockId: "b", startedAtMs: 1 })];
    expect(mergeTimeline(l, r).map((b) => [b.localBlockId, b.title])).toEqual([["b", null], ["a", "local"]]);
  });
});
