import { describe, expect, it } from "vitest";
import { bootPaintView } from "./bootPaint";
import { KEYS, memoryStorage } from "./lib/storedKeys";

const BOOT = {
  shell: { deviceId: "d" },
  home: {
    subtitle: "Tuesday",
    metrics: { activeTimeMinutes: 135, longestFocusMinutes: 50, longestFocusLabel: "09:10–10:00", focusQualityScore: 72, interruptionRiskLabel: "Low" },
  },
};

function storage(value: unknown) {
  const s = memoryStorage();
  if (value !== undefined) s.setItem(KEYS.bootCache, typeof value === "string" ? value : JSON.stringify(value));
  return s;
}

describe("boot paint", () => {
  it.each([
    ["the main window's home", "main", "", true],
    ["the home route written out", null, "#/", true],
    ["another route of the main window", "main", "#/timeline", false],
    ["the agent window", "agent-status", "", false],
  ])("%s", (_name, label, hash, paints) => {
    expect(bootPaintView(storage(BOOT), label, hash) !== null).toBe(paints);
  });

  it("paints the cached metrics as the home shows them", () => {
    const view = bootPaintView(storage(BOOT), "main", "");
    expect(view?.subtitle).toBe("Tuesday");
    expect(view?.cards.map((c) => [c.label, c.value])).toEqual([
      ["Active time", "2h 15m"],
      ["Focus time", "50m"],
      ["Focus score", "72"],
    ]);
  });

  it.each([
    ["a measured stretch", "09:10–10:00", "Longest stretch 09:10–10:00"],
    ["the program's advice when nothing was measured", "Capture more activity to build local focus history", "Capture more activity to build local focus history"],
  ])("the focus card's note: %s", (_name, label, note) => {
    const boot = { ...BOOT, home: { ...BOOT.home, metrics: { ...BOOT.home.metrics, longestFocusLabel: label } } };
    expect(bootPaintView(storage(boot), "main", "")?.cards[1]?.detail).toBe(note);
  });

  it.each([
    ["no cache", undefined],
    ["a cache that is not JSON", "{not json"],
    ["a cache without home data", { shell: {}, home: null }],
    ["home data without metrics", { shell: {}, home: { subtitle: "x" } }],
  ])("%s paints nothing", (_name, cached) => {
    expect(bootPaintView(storage(cached), "main", "")).toBeNull();
  });
});
