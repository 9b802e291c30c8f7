import { describe, expect, it } from "vitest";
import { computeInteractionSignature, intensity, INTENSITY_THRESHOLDS, type SignatureInput } from "./signature";

const block = (b: Partial<SignatureInput> = {}): SignatureInput => ({
  sourceType: "app",
  domain: null,
  title: null,
  durationMinutes: 10,
  switchCount: 0,
  idleSeconds: 0,
  metadata: {},
  ...b,
});
const withSummary = (summary: Record<string, unknown>, b: Partial<SignatureInput> = {}, meta: Record<string, unknown> = {}) =>
  block({ ...b, metadata: { interactionPrimitiveSummary: summary, ...meta } });

describe("interaction signature", () => {
  const cases: { name: string; b: SignatureInput; shape: string; mode: string | null; confidence: number; source?: string }[] = [
    {
      name: "30 min editor without a summary: synthesised typing, write_heavy 0.78",
      b: block({ durationMinutes: 30, surfaceKind: "editor" }),
      shape: "write_heavy",
      mode: "desktop.code_editing",
      confidence: 0.78,
      source: "native_coarse",
    },
    {
      name: "browser form entry: light typing, the mode turns unknown into write_heavy",
      b: withSummary({ keypressCount: 45 }, { sourceType: "browser", domain: "forms.example.org" }),
      shape: "write_heavy",
      mode: "browser.form_entry",
      confidence: 0.35,
      source: "browser_events",
    },
    {
      name: "no mode and shape unknown: 0.25",
      b: withSummary({ clickCount: 1 }),
      shape: "unknown",
      mode: null,
      confidence: 0.25,
    },
    {
      name: "medium typing adds 0.10",
      b: withSummary({ keypressCount: 80 }, { surfaceKind: "terminal" }),
      shape: "write_heavy",
      mode: null,
      confidence: 0.66,
    },
    {
      name: "canvas drag high",
      b: block({ durationMinutes: 10, surfaceKind: "canvas" }),
      shape: "manipulate_heavy",
      mode: "desktop.canvas_manipulation",
      confidence: 0.78,
    },
    {
      name: "video site watch with scrubs: skim",
      b: block({ durationMinutes: 30, sourceType: "browser", domain: "www.youtube.com", title: "Music" }),
      shape: "watch_heavy",
      mode: "youtube.skim",
      confidence: 0.68,
    },
    {
      name: "video tutorial, short enough for no scrubbing",
      b: block({ durationMinutes: 5, sourceType: "browser", domain: "youtube.com", title: "CMake tutorial" }),
      shape: "watch_heavy",
      mode: "youtube.tutorial_learning",
      confidence: 0.68,
    },
    {
      name: "switching heavily",
      b: withSummary({ focusChangeCount: 10 }),
      shape: "switch_heavy",
      mode: null,
      confidence: 0.78,
    },
    {
      name: "pull request page: review",
      b: withSummary({ scrollDistance: 100 }, { sourceType: "browser", domain: "github.com" }, { webAppContext: { extractorId: "github", pageType: "pull_request" } }),
      shape: "review_heavy",
      mode: "github.pr_review",
      confidence: 0.58,
    },
    {
      name: "web context without extractor id is not used",
      b: withSummary({ scrollDistance: 100 }, { sourceType: "browser", domain: "example.org" }, { webAppContext: { extractorId: "", pageType: "pull_request" } }),
      shape: "read_heavy",
      mode: "browser.reading",
      confidence: 0.35,
    },
    {
      name: "high scroll reading",
      b: withSummary({ scrollDistance: 1600 }, { sourceType: "browser", domain: "news.example.org" }),
      shape: "read_heavy",
      mode: "browser.reading",
      confidence: 0.7,
    },
    {
      name: "medium scroll with light clicks reads",
      b: withSummary({ scrollDistance: 700, clickCount: 2 }, { sourceType: "browser", domain: "news.example.org" }),
      shape: "read_heavy",
      mode: "browser.reading",
      confidence: 0.6,
    },
    {
      name: "clicks high navigate, searching keeps read_heavy for navigate",
      b: withSummary({ clickCount: 15 }, { sourceType: "browser", domain: "duckduckgo.com" }),
      shape: "read_heavy",
      mode: "browser.searching",
      confidence: 0.6,
    },
    {
      name: "tab churn",
      b: withSummary({ clickCount: 3 }, { sourceType: "browser", domain: "example.org", switchCount: 8 }),
      shape: "switch_heavy",
      mode: "browser.tab_churn",
      confidence: 0.35,
    },
    {
      name: "chat surface without typing: monitoring",
      b: withSummary({ clickCount: 2 }, { surfaceKind: "chat" }),
      shape: "unknown",
      mode: "desktop.chat_monitoring",
      confidence: 0.35,
    },
    {
      name: "document editor formatting with no typing becomes review",
      b: withSummary({ selectionCount: 2, clickCount: 3 }, { sourceType: "browser", domain: "docs.google.com" }),
      shape: "review_heavy",
      mode: "docs.formatting",
      confidence: 0.64,
    },
    {
      name: "notes workspace: editing whenever clicks are not none",
      b: withSummary({ clickCount: 3, scrollDistance: 2000 }, { sourceType: "browser", domain: "team.notion.site" }),
      shape: "read_heavy",
      mode: "notion.editing",
      confidence: 0.7,
    },
    {
      name: "chat service catch-up",
      b: withSummary({ clickCount: 10 }, { sourceType: "browser", domain: "app.slack.com" }),
      shape: "navigate_heavy",
      mode: "slack.catch_up",
      confidence: 0.52,
    },
  ];
  it.each(cases)("$name", (c) => {
    const s = computeInteractionSignature(c.b);
    expect(s.interactionShape).toBe(c.shape);
    expect(s.interactionMode).toBe(c.mode);
    expect(s.interactionConfidence).toBe(c.confidence);
    if (c.source) expect(s.interactionSource).toBe(c.source);
  });

  it("takes over a block's shape and source unchanged, 0 without a confidence", () => {
    const s = computeInteractionSignature(block({ interactionShape: "read_heavy", interactionSource: "extension", interactionMode: "x" }));
    expect(s).toEqual({ interactionShape: "read_heavy", interactionMode: "x", interactionConfidence: 0, interactionSource: "extension", interactionEvidence: null });
    const fromMeta = computeInteractionSignature(
      block({ metadata: { interactionShape: "watch_heavy", interactionSource: "m", interactionConfidence: 0.5, interactionEvidence: { a: 1 } } }),
    );
    expect(fromMeta).toMatchObject({ interactionShape: "watch_heavy", interactionConfidence: 0.5, interactionSource: "m", interactionEvidence: { a: 1 } });
  });

  it("a shape without a source, or a source without a shape, is derived again", () => {
    const noSource = computeInteractionSignature(block({ interactionShape: "read_heavy" }));
    expect(noSource.interactionShape).toBe("unknown");
    expect(noSource.interactionSource).toBe("native_coarse");
    const noShape = computeInteractionSignature(block({ metadata: { interactionSource: "ext" } }));
    expect(noShape.interactionSource).toBe("ext");
  });

  it("evidence lists signals, presences and what is never captured", () => {
    const s = computeInteractionSignature(withSummary({ keypressCount: 200, selectionCount: 1, rightClickCount: 2, bogus: "x" }));
    const ev = s.interactionEvidence as Record<string, unknown>;
    expect(ev.version).toBe("interaction-evidence.v1");
    expect(ev.usedSignals).toEqual(["typing_presence", "selection_activity"]);
    expect(ev.rightClickPresence).toBe(true);
    expect(ev.mediaPlaybackPresence).toBe(false);
    expect(ev.notCaptured).toHaveLength(8);
  });

  it("a summary with no finite numbers is synthesised from the block", () => {
    const s = computeInteractionSignature(withSummary({ keypressCount: "lots", x: null }, { durationMinutes: 30, surfaceKind: "editor" }));
    expect(s.interactionShape).toBe("write_heavy");
    expect((s.interactionEvidence as Record<string, unknown>).idleGapIntensity).toBe("none");
  });
});

describe("intensity thresholds at their edges", () => {
  const rows = Object.entries(INTENSITY_THRESHOLDS).flatMap(([name, t]) => [
    [name, t[0], "high"],
    [name, t[0] - 1, "medium"],
    [name, t[1], "medium"],
    [name, t[1] - 1, "light"],
    [name, t[2], "light"],
    [name, t[2] - 1, "none"],
  ]) as [string, number, string][];
  it.each(rows)("%s at %d is %s", (name, value, want) => {
    expect(intensity(value, INTENSITY_THRESHOLDS[name as keyof typeof INTENSITY_THRESHOLDS])).toBe(want);
  });
  it("typing counts bursts as ten key presses", () => {
    const s = computeInteractionSignature(withSummary({ keypressCount: 160, typingBurstCount: 1 }));
    expect((s.interactionEvidence as Record<string, unknown>).typingIntensity).toBe("high");
  });
  it("focus changes add the block's switch count", () => {
    const s = computeInteractionSignature(withSummary({ focusChangeCount: 5 }, { switchCount: 5 }));
    expect(s.interactionShape).toBe("switch_heavy");
  });
});
