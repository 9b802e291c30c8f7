// Display helpers shared by the views. Every duration on every page goes through `duration`, so
// one span reads the same everywhere: seconds under a minute, then whole minutes (cut, never
// rounded up), then hours and minutes.
export function duration(ms: number | null | undefined): string {
  const s = Math.max(0, Math.floor((ms ?? 0) / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  return h > 0 ? `${h}h ${m % 60}m` : `${m}m`;
}

/** A figure the program gives in whole minutes, written as every other duration. */
export function minutes(m: number | null | undefined): string {
  return duration(Math.max(0, m ?? 0) * 60_000);
}

export type HourFormat = "12h" | "24h" | "unknown";

let hourFormat: HourFormat = "unknown";

/** The clock preference of the machine (detect_hour_format); "unknown" keeps 24 hours. */
export function setHourFormat(f: HourFormat): void {
  hourFormat = f;
}

export function clock(ms: number | null | undefined, format: HourFormat = hourFormat): string {
  if (!ms) return "—";
  const d = new Date(ms);
  const mm = String(d.getMinutes()).padStart(2, "0");
  if (format === "12h") {
    const h = d.getHours() % 12 || 12;
    return `${h}:${mm} ${d.getHours() < 12 ? "AM" : "PM"}`;
  }
  return `${String(d.getHours()).padStart(2, "0")}:${mm}`;
}

/** An hour mark of a time axis ("09:00", or "9 AM" on a 12-hour clock). */
export function hourMark(ms: number, format: HourFormat = hourFormat): string {
  const h = new Date(ms).getHours();
  if (format === "12h") return `${h % 12 || 12} ${h < 12 ? "AM" : "PM"}`;
  return `${String(h).padStart(2, "0")}:00`;
}

export function ago(ms: number | null | undefined, now = Date.now()): string {
  if (!ms) return "never";
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.round(s / 60)}m ago`;
  return `${Math.round(s / 3600)}h ago`;
}

export const WORKFLOW_CLASSES = [
  ["deep_work", "Deep work"],
  ["knowledge_synthesis", "Research & learning"],
  ["workflow_management", "Planning & coordination"],
  ["operational_support", "Support & admin"],
  ["personal_other", "Personal"],
  ["privacy_protected", "Private"],
] as const;

/** What the classifier puts under each class, so a rule's author finds meetings, chat and mail. */
export const CLASS_EXAMPLES: Record<(typeof WORKFLOW_CLASSES)[number][0], string> = {
  deep_work: "coding, design, writing",
  knowledge_synthesis: "docs, research, learning",
  workflow_management: "meetings, chat, mail, planning",
  operational_support: "admin, system tools",
  personal_other: "social, streaming, shopping",
  privacy_protected: "private mode",
};

export function classLabel(c: string | null | undefined): string {
  return WORKFLOW_CLASSES.find(([k]) => k === c)?.[1] ?? (c ? c : "Unassigned");
}

const CLASS_COLORS: Record<string, string> = {
  deep_work: "#4f7cff",
  knowledge_synthesis: "#10b981",
  workflow_management: "#f59e0b",
  operational_support: "#a855f7",
  personal_other: "#ef4444",
  privacy_protected: "#6b7280",
  meeting: "#60a5fa",
};

export function classColor(c: string | null | undefined): string {
  return (c && CLASS_COLORS[c]) || "#8b95a7";
}

/** The focus card's note: a stretch the program measured ("50m", "09:10–10:00") or its own advice. */
export function longestStretchText(label: string | null | undefined): string {
  const text = (label ?? "").trim();
  return /\d/.test(text) ? `Longest stretch ${text}` : text;
}
