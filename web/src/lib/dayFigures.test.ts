import { describe, expect, it } from "vitest";
import { todayFocusQuality } from "../app/pages/Insights";
import { bucketOf, dayFigures, sharesOfWhole } from "./dayFigures";
import { ruleEffect, ruleMatches } from "./ruleMatch";
import type { ActivityBlock } from "./types";

const T0 = new Date(2026, 11, 16, 9, 0, 0).getTime();
const S = 1000;

function block(id: string, startS: number, endS: number, over: Partial<ActivityBlock> = {}): ActivityBlock {
  return {
    localBlockId: id,
    startedAtMs: T0 + startS * S,
    endedAtMs: T0 + endS * S,
    // The stored whole minutes: at least 1 even for seconds, which is why spans are used.
    durationMinutes: Math.max(1, Math.floor((endS - startS) / 60)),
    sourceType: "app",
    appName: "Zed",
    domain: null,
    title: null,
    iconUrl: null,
    captureLevel: "deep_context",
    idleSeconds: 1,
    switchCount: 0,
    sampleCount: 1,
    targetCategory: null,
    targetProjectId: null,
    localClassification: null,
    synced: false,
    isPrivate: false,
    metadata: {},
    interactionShape: null,
    interactionMode: null,
    interactionConfidence: null,
    interactionSource: null,
    interactionEvidence: null,
    surfaceKind: null,
    resolvedContext: null,
    resolutionMeta: null,
    visibleContexts: null,
    workflowClass: "deep_work",
    ...over,
  };
}

// The working session in small: editor, browser, chat, a call, the editor, a coffee break.
const SESSION = [
  block("b1", 0, 14, { title: "server.ts — orbit-api" }),
  block("b2", 14, 28, { appName: "Google Chrome", sourceType: "browser", domain: "github.com", title: "Pull Request #42", workflowClass: "knowledge_synthesis" }),
  block("b3", 28, 40, { appName: "Google Chrome", sourceType: "browser", domain: "developer.mozilla.org", title: "Using the Fetch API", workflowClass: "knowledge_synthesis" }),
  block("b4", 40, 54, { appName: "Slack", workflowClass: "workflow_management" }),
  block("b5", 54, 72, { appName: "zoom.us", workflowClass: "workflow_management", meetingOverlayJson: '{"active":true,"provider":"zoom.us"}' }),
  block("b6", 72, 82, { title: "fetch_client.ts — orbit-api" }),
  // The idle placeholder: a "system" observation of the front application.
  block("b7", 82, 96, { sourceType: "system", idleSeconds: 120 }),
];

describe("day figures", () => {
  it("counts seconds, each moment once, away time apart, and switches between applications", () => {
    const f = dayFigures(SESSION);
    expect(f.activeMs).toBe(82 * S);
    expect(f.awayMs).toBe(14 * S);
    expect(f.focusMs).toBe(24 * S);
    expect(f.meetingMs).toBe(18 * S);
    expect(f.coordinationMs).toBe(14 * S);
    expect(f.otherMs).toBe(26 * S);
    // Zed → Chrome → Slack → zoom.us → Zed; Chrome to Chrome is no switch, the break is skipped.
    expect(f.contextSwitches).toBe(4);
    expect(f.blocks).toBe(6);
    expect(f.apps.map((a) => [a.name, a.ms / S])).toEqual([
      ["Google Chrome", 26],
      ["Zed", 24],
      ["zoom.us", 18],
      ["Slack", 14],
    ]);
    expect(f.domains.map((d) => d.name)).toEqual(["github.com", "developer.mozilla.org"]);
    expect(f.titles[0]).toEqual({ name: "Pull Request #42", ms: 14 * S, detail: "Google Chrome" });
  });

  it("the breakdown is one whole: its shares sum to 100 and its parts to the active time", () => {
    const f = dayFigures(SESSION);
    expect(f.breakdown.reduce((a, b) => a + b.pct, 0)).toBe(100);
    expect(f.breakdown.reduce((a, b) => a + b.ms, 0)).toBe(f.activeMs);
  });

  it("Insights' focus and meeting shares are the ones Today's breakdown shows", () => {
    // 18 s of meetings in 82 s is 21.95 %: the breakdown gives it 22, a share of its own 21.
    const f = dayFigures(SESSION);
    const q = todayFocusQuality(f, SESSION);
    const value = (key: string) => q.components.find((c) => c.key === key)?.value;
    const pct = (key: string) => f.breakdown.find((s) => s.key === key)?.pct;
    expect(value("meeting_load")).toBe(`${pct("meeting")}%`);
    expect(value("deep_work_ratio")).toBe(`${pct("deep_work")}%`);
    expect(q.score).toBe(pct("deep_work"));
  });

  it("overlapping blocks count once, the later observation owning the overlap", () => {
    // The live block starts while a stored one still runs; a meeting overlaps deep work.
    const f = dayFigures([block("a", 0, 60), block("open_live", 30, 90, { appName: "Slack", workflowClass: "workflow_management" })]);
    expect(f.activeMs).toBe(90 * S);
    expect(f.apps.map((a) => [a.name, a.ms / S])).toEqual([
      ["Slack", 60],
      ["Zed", 30],
    ]);
  });

  it("clips to the day's bounds and ignores blocks that end before they start", () => {
    const f = dayFigures([block("a", -30, 30), block("bad", 50, 40)], T0, T0 + 20 * S);
    expect(f.activeMs).toBe(20 * S);
    expect(f.blocks).toBe(1);
  });

  it.each([
    { name: "idle placeholder", over: { sourceType: "system", idleSeconds: 120 }, want: "away" },
    { name: "placeholder of a user still at the machine", over: { sourceType: "system", idleSeconds: 30 }, want: "deep_work" },
    { name: "private placeholder", over: { sourceType: "system", idleSeconds: 400, isPrivate: true }, want: "deep_work" },
    { name: "idle in a meeting", over: { sourceType: "system", idleSeconds: 200, meetingOverlayJson: '{"active":true}' }, want: "meeting" },
    { name: "meeting source", over: { sourceType: "meeting" }, want: "meeting" },
    { name: "overlay active as text is not a meeting", over: { meetingOverlayJson: '{"active":"true"}' }, want: "deep_work" },
    { name: "valid target category wins", over: { targetCategory: "personal_other" }, want: "personal_other" },
    { name: "unknown target category falls to the class", over: { targetCategory: "Deep Work" }, want: "deep_work" },
    { name: "no class at all", over: { workflowClass: undefined }, want: "operational_support" },
  ] as { name: string; over: Partial<ActivityBlock>; want: string }[])("$name counts as $want", ({ over, want }) => {
    expect(bucketOf(block("x", 0, 10, over))).toBe(want);
  });
});

describe("shares of one whole", () => {
  it.each([
    { values: [1, 1, 1], want: [34, 33, 33] },
    { values: [2, 1], want: [67, 33] },
    { values: [0, 0], want: [0, 0] },
    { values: [5, 0, -3], want: [100, 0, 0] },
    { values: [1, 1, 1, 1, 1, 1, 1], want: [15, 15, 14, 14, 14, 14, 14] },
  ])("$values → $want", ({ values, want }) => {
    const got = sharesOfWhole(values);
    expect(got).toEqual(want);
  });
});

describe("what a rule would change", () => {
  it.each([
    { rule: { matchType: "app_equals", pattern: "zed" }, b: { appName: "Zed", domain: null, title: null }, want: true },
    { rule: { matchType: "app_equals", pattern: "Ze" }, b: { appName: "Zed", domain: null, title: null }, want: false },
    { rule: { matchType: "domain_contains", pattern: "GitHub" }, b: { appName: "Chrome", domain: "github.com", title: null }, want: true },
    { rule: { matchType: "title_contains", pattern: "fetch" }, b: { appName: "Chrome", domain: null, title: "Using the Fetch API" }, want: true },
    { rule: { matchType: "source_contains", pattern: "slack" }, b: { appName: "Slack", domain: null, title: null }, want: true },
    { rule: { matchType: "regex", pattern: "." }, b: { appName: "Slack", domain: null, title: null }, want: false },
  ])("$rule.matchType $rule.pattern on $b.appName: $want", ({ rule, b, want }) => {
    expect(ruleMatches(rule, b)).toBe(want);
  });

  it("names the days of blocks it moves, leaving assigned, live, away and already-matching blocks", () => {
    const yesterday = -86_400;
    const blocks = [
      block("y1", yesterday, yesterday + 30, { appName: "Slack", workflowClass: "workflow_management" }),
      block("y2", yesterday + 40, yesterday + 50, { appName: "Slack", targetCategory: "workflow_management", localClassification: "workflow_management" }),
      block("t1", 0, 10, { appName: "Slack", workflowClass: "deep_work" }),
      block("t2", 10, 20, { appName: "Slack", workflowClass: "workflow_management" }),
      block("open_live", 20, 30, { appName: "Slack", workflowClass: "workflow_management" }),
      block("away", 30, 40, { appName: "Slack", sourceType: "system", idleSeconds: 200 }),
    ];
    const effect = ruleEffect({ matchType: "app_equals", pattern: "Slack", targetCategory: "deep_work" }, blocks);
    expect(effect).toEqual({ days: ["2026-12-15", "2026-12-16"], blocks: 2 });
  });

  it("an edited rule moves what its earlier version gave, never what the capture gave", () => {
    const earlier = { matchType: "app_equals", pattern: "Slack", targetCategory: "deep_work" };
    const blocks = [
      block("ruled", 0, 10, { appName: "Slack", targetCategory: "deep_work" }),
      block("ruled_other_app", 10, 20, { appName: "Discord", targetCategory: "deep_work" }),
      block("captured", 20, 30, { appName: "Slack", targetCategory: "workflow_management", localClassification: "workflow_management" }),
    ];
    expect(ruleEffect({ ...earlier, targetCategory: "personal_other" }, blocks).blocks).toBe(1);
    // A new pattern: the new pattern's blocks are taken; the earlier version's keep theirs.
    expect(ruleEffect({ ...earlier, pattern: "Discord", targetCategory: "personal_other" }, blocks).blocks).toBe(1);
    expect(ruleEffect(earlier, blocks).blocks).toBe(0);
  });
});
