// The Insights page's scores that must agree with the figures beside them: the consistency of
// the days with activity (the program's formula over the daily totals the page shows), and the
// advice texts, whose word on today's focus follows the focus figure the page shows.

export interface Consistency {
  /** 0..100: 100 when every active day tracked the same time. */
  score: number;
  activeDays: number;
  meanMinutes: number;
  sdMinutes: number;
  /** The daily totals vary by more than half their mean. */
  varies: boolean;
}

/**
 * How evenly tracked time spreads over the days that had any: the coefficient of variation of
 * the daily totals (sample deviation over the mean) turned into a score. Days without activity
 * take no part, so the score says nothing about how many days had some; none for under two.
 */
export function consistencyOfActiveDays(dailyMinutes: readonly number[]): Consistency | null {
  const days = dailyMinutes.filter((m) => m > 0);
  const n = days.length;
  if (n < 2) return null;
  const mean = days.reduce((a, m) => a + m, 0) / n;
  const sd = Math.sqrt(days.reduce((a, m) => a + (m - mean) ** 2, 0) / (n - 1));
  const cv = sd / mean;
  return { score: Math.trunc((1 - Math.min(cv, 1)) * 100), activeDays: n, meanMinutes: mean, sdMinutes: sd, varies: cv > 0.5 };
}

/** The program's advice on today's focus, strongest first, and its text for a thin history. */
export const FOCUS_ADVICE = {
  strong: "Strong focus performance today — keep protecting deep work blocks",
  moderate: "Moderate focus today. Consider blocking off dedicated deep work time",
  low: "Focus time is low. Try scheduling distraction-free blocks",
} as const;
export const THIN_HISTORY_ADVICE = "Keep building local history for more detailed insights";

/**
 * The advice texts with the word on today's focus taken from the focus score the page shows
 * (null when it shows none), by the program's own thresholds; the texts on the window stay.
 */
export function adviceFor(programTexts: readonly string[], focusScore: number | null): string[] {
  const own = new Set<string>([...Object.values(FOCUS_ADVICE), THIN_HISTORY_ADVICE]);
  const out: string[] = [];
  if (focusScore !== null) out.push(focusScore > 69 ? FOCUS_ADVICE.strong : focusScore > 39 ? FOCUS_ADVICE.moderate : FOCUS_ADVICE.low);
  out.push(...programTexts.filter((t) => !own.has(t)));
  if (out.length === 0) out.push(THIN_HISTORY_ADVICE);
  return out;
}
