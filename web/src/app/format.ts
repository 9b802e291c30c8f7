// Display helpers shared by the views.
export function minutes(m: number | null | undefined): string {
  const v = Math.max(0, Math.round(m ?? 0));
  const h = Math.floor(v / 60);
  return h > 0 ? `${h}h ${v % 60}m` : `${v}m`;
}

export function clock(ms: number | null | undefined): string {
  if (!ms) return "—";
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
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
};

export function classColor(c: string | null | undefined): string {
  return (c && CLASS_COLORS[c]) || "#8b95a7";
}

/** The focus card's note: a stretch the program measured ("50m", "09:10–10:00") or its own advice. */
export function longestStretchText(label: string | null | undefined): string {
  const text = (label ?? "").trim();
  return /\d/.test(text) ? `Longest stretch ${text}` : text;
}
