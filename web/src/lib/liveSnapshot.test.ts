import { describe, expect, it } from "vitest";
import { applyLiveEvent, applyLivePoll, emptyLive, snapshotIdentity } from "./liveSnapshot";
import type { CaptureSnapshot } from "./types";

const snap = (s: Partial<CaptureSnapshot> = {}): CaptureSnapshot => ({
  timestampMs: 1,
  sourceType: "app",
  appName: "Editor",
  domain: null,
  title: "main.cc",
  metadata: { contextTitle: "repo", tabKey: "t1", workspaceHint: "ws" },
  ...s,
});

describe("live snapshot revisions", () => {
  it("ignores an older revision and takes a newer one", () => {
    const five = applyLiveEvent(emptyLive, { snapshot: snap({ title: "five" }), revision: 5 });
    const four = applyLiveEvent(five, { snapshot: snap({ title: "four" }), revision: 4 });
    expect(four).toBe(five);
    const six = applyLiveEvent(five, { snapshot: snap({ title: "six" }), revision: 6 });
    expect(six.snapshot?.title).toBe("six");
    expect(six.revision).toBe(6);
  });
  it("an equal revision is taken", () => {
    const a = applyLiveEvent(emptyLive, { snapshot: snap({ title: "a" }), revision: 5 });
    expect(applyLiveEvent(a, { snapshot: snap({ title: "b" }), revision: 5 }).snapshot?.title).toBe("b");
  });
  it("the first snapshot is shown even when it equals nothing shown (null)", () => {
    const first = applyLivePoll(emptyLive, null);
    expect(first.shownOnce).toBe(true);
    expect(first).not.toBe(emptyLive);
  });
});

describe("live snapshot identity", () => {
  const base = snap();
  const cases: [string, CaptureSnapshot, boolean][] = [
    ["only the time differs", snap({ timestampMs: 99, idleSeconds: 4 }), true],
    ["other title", snap({ title: "x.cc" }), false],
    ["other app", snap({ appName: "Other" }), false],
    ["other domain", snap({ domain: "example.org" }), false],
    ["other source type", snap({ sourceType: "browser" }), false],
    ["private", snap({ isPrivate: true }), false],
    ["other context title", snap({ metadata: { contextTitle: "r2", tabKey: "t1", workspaceHint: "ws" } }), false],
    ["other tab key", snap({ metadata: { contextTitle: "repo", tabKey: "t2", workspaceHint: "ws" } }), false],
    ["other workspace hint", snap({ metadata: { contextTitle: "repo", tabKey: "t1", workspaceHint: "w2" } }), false],
    ["other metadata member only", snap({ metadata: { contextTitle: "repo", tabKey: "t1", workspaceHint: "ws", x: 1 } }), true],
  ];
  it.each(cases)("%s", (_n, other, same) => {
    expect(snapshotIdentity(other) === snapshotIdentity(base)).toBe(same);
    const shown = applyLivePoll(emptyLive, base);
    expect(applyLivePoll(shown, other) === shown).toBe(same);
  });
});
