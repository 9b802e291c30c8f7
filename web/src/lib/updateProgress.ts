// The updater line's download figure, from the shell's "vesperly:update-progress" events: bytes
// received against the length the server announced. Pure; no state of its own.

export interface UpdateProgressDetail {
  received: number;
  /** Absent or null when the server announced no length. */
  length?: number | null;
}

/** Whole percent, floored so 100 means every byte is in; null without a usable length. */
export function downloadPercent(received: number, length: number | null | undefined): number | null {
  if (typeof length !== "number" || !Number.isFinite(length) || length <= 0) return null;
  if (!Number.isFinite(received) || received <= 0) return 0;
  return Math.min(100, Math.floor((received * 100) / length));
}

/** The detail of one event, or null when it is not one the shell sends. */
export function progressDetail(detail: unknown): UpdateProgressDetail | null {
  if (typeof detail !== "object" || detail === null) return null;
  const { received, length } = detail as Record<string, unknown>;
  if (typeof received !== "number") return null;
  return { received, length: typeof length === "number" ? length : null };
}
