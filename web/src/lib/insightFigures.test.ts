import { describe, expect, it } from "vitest";
import { FOCUS_ADVICE, THIN_HISTORY_ADVICE, adviceFor, consistencyOfActiveDays } from "./insightFigures";

describe("consistency of the days with activity", () => {
  it.each([
    { name: "no day", days: [], want: null },
    { name: "one active day cannot vary", days: [0, 0, 240, 0], want: null },
    // Two short, equal days: even, and the score carries no claim on the idle days around them.
    { name: "two equal short days among idle ones", days: [0, 2, 0, 0, 2], want: { score: 100, activeDays: 2, varies: false } },
    { name: "the idle days leave the spread alone", days: [60, 0, 0, 120], want: { score: 52, activeDays: 2, varies: false } },
    { name: "one long and one short day", days: [10, 300], want: { score: 0, activeDays: 2, varies: true } },
    { name: "today's seconds count as a part of a minute", days: [1, 0.5], want: { score: 52, activeDays: 2, varies: false } },
  ])("$name", ({ days, want }) => {
    const got = consistencyOfActiveDays(days);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });
});

describe("advice beside the focus figure", () => {
  const meetings = "Meetings consumed 45% of your time — consider declining low-value ones";
  it.each([
    { name: "no focus figure: no word on today's focus", texts: [FOCUS_ADVICE.strong, meetings], score: null, want: [meetings] },
    { name: "no figure and nothing else: the thin-history text", texts: [FOCUS_ADVICE.strong], score: null, want: [THIN_HISTORY_ADVICE] },
    { name: "the figure decides the word, by the program's thresholds", texts: [FOCUS_ADVICE.low, meetings], score: 70, want: [FOCUS_ADVICE.strong, meetings] },
    { name: "69 is not strong", texts: [FOCUS_ADVICE.strong], score: 69, want: [FOCUS_ADVICE.moderate] },
    { name: "39 is low", texts: [THIN_HISTORY_ADVICE], score: 39, want: [FOCUS_ADVICE.low] },
  ])("$name", ({ texts, score, want }) => {
    expect(adviceFor(texts, score)).toEqual(want);
  });
});
