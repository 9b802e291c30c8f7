// First paint of a window start: the stored boot cache drawn as plain markup in the page's first
// task, from a script of a few kilobytes that runs before the interface's own script (React and
// the views) has even been compiled. The interface removes it once its first render is in place.
// Only the main window's home ("/") shows boot data; every other start paints nothing here.
import { MAIN_NAV } from "./app/nav";
import { longestStretchText, minutes } from "./app/format";
import { KEYS, readJson, type KeyValueStore } from "./lib/storedKeys";
import type { BootSnapshot } from "./lib/types";

export const BOOT_PAINT_ID = "boot-paint";
export const BOOT_PAINT_MARK = "vesperly:boot-data-painted";

export interface BootPaintView {
  subtitle: string;
  cards: { label: string; value: string; detail: string | null; testId: string | null }[];
}

/** What the boot cache paints for this start; null when there is nothing to paint. */
export function bootPaintView(storage: KeyValueStore, label: unknown, hash: string): BootPaintView | null {
  if (label === "agent-status") return null;
  const route = hash.replace(/^#/, "");
  if (route !== "" && route !== "/") return null;
  const home = readJson<BootSnapshot>(storage, KEYS.bootCache)?.home;
  const m = home?.metrics;
  if (!home || typeof m !== "object" || m === null) return null;
  return {
    subtitle: String(home.subtitle ?? ""),
    cards: [
      { label: "Active time", value: minutes(m.activeTimeMinutes), detail: null, testId: "active-time" },
      { label: "Focus time", value: minutes(m.longestFocusMinutes), detail: longestStretchText(m.longestFocusLabel), testId: null },
      { label: "Focus score", value: String(m.focusQualityScore ?? "—"), detail: `Interruption risk: ${m.interruptionRiskLabel ?? ""}`, testId: "focus-score" },
    ],
  };
}

function el(tag: string, className: string | null, text?: string): HTMLElement {
  const e = document.createElement(tag);
  if (className) e.className = className;
  // Text only, never markup: the cache holds window titles and other outside text.
  if (text !== undefined) e.textContent = text;
  return e;
}

function paint(): void {
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch {
    return;
  }
  const w = window as Window & { __VESPERLY_WINDOW_LABEL__?: string };
  const label = w.__VESPERLY_WINDOW_LABEL__ ?? new URLSearchParams(window.location.search).get("window");
  const view = bootPaintView(storage, label, window.location.hash);
  const root = document.getElementById("root");
  if (!view || !root) return;
  const frame = el("div", "frame");
  frame.id = BOOT_PAINT_ID;
  const nav = el("nav", "sidebar");
  nav.append(el("div", "brand", "Vesperly"));
  for (const [route, text] of MAIN_NAV) {
    const a = el("a", route === "/" ? "active" : null, text);
    a.setAttribute("href", `#${route}`);
    nav.append(a);
  }
  const page = el("section", "page");
  page.append(el("h1", null, "Today"), el("p", "muted", view.subtitle));
  const cards = el("div", "cards");
  for (const c of view.cards) {
    const card = el("div", "card metric");
    const value = el("strong", null, c.value);
    if (c.testId) value.dataset.bootPaint = c.testId;
    card.append(el("span", "label", c.label), value);
    if (c.detail) card.append(el("span", "muted", c.detail));
    cards.append(card);
  }
  page.append(cards);
  const content = el("main", "content");
  content.append(page);
  frame.append(nav, content);
  root.before(frame);
  requestAnimationFrame(() => performance.mark(BOOT_PAINT_MARK));
}

if (typeof document !== "undefined") paint();
