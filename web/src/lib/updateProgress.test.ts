import { describe, expect, it } from "vitest";
import { downloadPercent, progressDetail } from "./updateProgress";

describe("downloadPercent", () => {
  it.each([
    ["nothing yet", 0, 1000, 0],
    ["partial, floored", 999, 1000, 99],
    ["a third", 1, 3, 33],
    ["whole", 1000, 1000, 100],
    ["beyond the length clamps", 1500, 1000, 100],
    ["no length", 500, null, null],
    ["length absent", 500, undefined, null],
    ["zero length", 0, 0, null],
    ["large files do not overflow", 3_000_000_000, 6_000_000_000, 50],
  ])("%s", (_name, received, length, expected) => {
    expect(downloadPercent(received as number, length as number | null | undefined)).toBe(expected);
  });
});

describe("progressDetail", () => {
  it.each([
    ["with a length", { received: 5, length: 10 }, { received: 5, length: 10 }],
    ["null length", { received: 5, length: null }, { received: 5, length: null }],
    ["no received", { length: 10 }, null],
    ["not an object", "5", null],
    ["null", null, null],
  ])("%s", (_name, detail, expected) => {
    expect(progressDetail(detail)).toEqual(expected);
  });
});
