// Words for the identifiers a block's interaction signature carries, so details read as
// sentences ("Mostly typing") and never as stored names ("write_heavy").
import type { InteractionEvidence, InteractionSignature } from "./signature";

const SHAPES: Record<string, string> = {
  write_heavy: "Mostly typing",
  manipulate_heavy: "Mostly dragging and arranging",
  watch_heavy: "Mostly watching",
  switch_heavy: "Switching a lot",
  review_heavy: "Reviewing",
  read_heavy: "Mostly reading",
  navigate_heavy: "Clicking around",
  unknown: "Not enough signals",
};

const SOURCES: Record<string, string> = {
  browser_events: "Browser page events",
  native_coarse: "Window and input counts",
};

const INTENSITY_LABELS: [keyof InteractionEvidence, string][] = [
  ["typingIntensity", "Typing"],
  ["clickIntensity", "Clicking"],
  ["scrollIntensity", "Scrolling"],
  ["scrollBurstIntensity", "Scroll bursts"],
  ["dragIntensity", "Dragging"],
  ["focusChangeIntensity", "Window changes"],
  ["idleGapIntensity", "Pauses"],
];

const INTENSITIES: Record<string, string> = { high: "High", medium: "Medium", light: "Light", none: "None" };

/** "desktop.code_editing" → "Code editing"; "youtube.tutorial_learning" → "Tutorial learning". */
export function modeWords(mode: string | null): string {
  if (!mode) return "—";
  const tail = mode.includes(".") ? mode.slice(mode.indexOf(".") + 1) : mode;
  const text = tail.replace(/_/g, " ").trim();
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : "—";
}

export function shapeWords(shape: string): string {
  return SHAPES[shape] ?? modeWords(shape);
}

export function describeBlock(sig: InteractionSignature, ev: Partial<InteractionEvidence> | null) {
  const intensities: [string, string][] = [];
  if (ev && ev.typingIntensity) {
    for (const [key, label] of INTENSITY_LABELS) {
      const v = ev[key];
      if (typeof v === "string") intensities.push([label, INTENSITIES[v] ?? v]);
    }
  }
  return {
    shape: shapeWords(sig.interactionShape),
    mode: modeWords(sig.interactionMode),
    source: SOURCES[sig.interactionSource] ?? modeWords(sig.interactionSource),
    intensities,
  };
}
