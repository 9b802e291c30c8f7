// "/insights" and its sub-routes: today's figures (the same day computation as Today), the
// window's trend, the focus quality of today, consistency, the window's evidence cards, the
// advice texts, and the applications, window titles and domains with their time.
import { useMemo, useState } from "react";
import { Bars, Trend } from "../charts";
import { useCommand } from "../context";
import { Tabs } from "../Frame";
import { duration } from "../format";
import { adviceFor, consistencyOfActiveDays } from "../../lib/insightFigures";
import { dayFigures, effectiveCategory, isAwayBlock, localDayKey, startOfLocalDay, type DayFigures, type NamedTime } from "../../lib/dayFigures";
import type { ActivityBlock, WeeklyInsights } from "../../lib/types";
import { useToday } from "./Timeline";

export const INSIGHT_TABS: [string, string][] = [
  ["/insights", "Overview"],
  ["/insights/activity", "Activity"],
  ["/insights/analysis", "Analysis"],
  ["/insights/app-domain", "Apps & domains"],
  ["/insights/focus", "Focus"],
  ["/insights/weekly", "Weekly"],
];

interface Component {
  key: string;
  label: string;
  value: string;
  /** How much of the quantity there is, 0..100, so a bar's length agrees with its value. */
  bar: number;
}

/**
 * Today's focus quality from the day's figures, with the program's formulas, so its ratios are
 * of the same tracked time the page shows and its switch count is the day's application changes.
 */
export function todayFocusQuality(f: DayFigures, blocks: readonly ActivityBlock[]): { score: number; components: Component[] } {
  const tracked = f.activeMs;
  if (tracked < 60_000) {
    return { score: 0, components: [] };
  }
  // The shares Today's breakdown shows for the same seconds: rounded on their own, one page
  // would read 60 % where the other reads 61 %.
  const shareOf = (key: string) => f.breakdown.find((s) => s.key === key)?.pct ?? 0;
  const focusShare = shareOf("deep_work");
  const meetingShare = shareOf("meeting");
  const perHour = Math.floor((f.contextSwitches * 3_600_000) / tracked);
  let longestFocusMs = 0;
  for (const b of blocks) {
    if (!isAwayBlock(b) && effectiveCategory(b) === "deep_work") longestFocusMs = Math.max(longestFocusMs, b.endedAtMs - b.startedAtMs);
  }
  const clamp = (v: number) => Math.max(0, Math.min(100, v));
  return {
    score: Math.min(focusShare, 100),
    components: [
      { key: "deep_work_ratio", label: "Deep work share", value: `${focusShare}%`, bar: clamp(focusShare) },
      { key: "meeting_load", label: "Meeting share today", value: `${meetingShare}%`, bar: clamp(meetingShare) },
      // Twenty an hour and more leave nothing of the switch score: a full bar.
      { key: "context_switches", label: "App switches", value: `${perHour}/hr`, bar: clamp(5 * perHour) },
      { key: "longest_focus", label: "Longest focus block", value: duration(longestFocusMs), bar: clamp(Math.floor((2 * longestFocusMs) / 60_000)) },
    ],
  };
}

function FocusQuality({ q }: { q: ReturnType<typeof todayFocusQuality> }) {
  return (
    <div className="card" data-testid="focus-quality">
      <h2>
        Focus quality today <span className="score" data-testid="focus-quality-score">{q.components.length ? q.score : "—"}</span>
      </h2>
      {q.components.length === 0 ? (
        <p className="muted">Scored once a minute of activity is tracked today.</p>
      ) : (
        <>
          <Bars max={100} rows={q.components.map((c) => ({ label: c.label, value: c.bar, color: c.key === "meeting_load" || c.key === "context_switches" ? "#F59E0B" : "var(--accent)", text: c.value }))} />
          <p className="muted">The score is the deep work share of the tracked time; meetings and app switches (amber) are better low.</p>
        </>
      )}
    </div>
  );
}

function Consistency({ days, dailyMinutes }: { days: number; dailyMinutes: number[] }) {
  // The score is of the days with activity only: beside how many days had any, it says how
  // evenly those days' time spread, never how regularly the window was worked.
  const c = consistencyOfActiveDays(dailyMinutes);
  const activeDays = dailyMinutes.filter((m) => m > 0).length;
  return (
    <div className="card" data-testid="consistency">
      <h2>
        Consistency of active days <span className="score" data-testid="consistency-score">{c ? c.score : "—"}</span>
      </h2>
      <p className="muted" data-testid="active-days">
        Active days: {activeDays} of the last {days}
      </p>
      <p className="muted">
        {c
          ? `How evenly tracked time spread over those ${c.activeDays} days: ${duration(c.meanMinutes * 60_000)} a day on average, give or take ${duration(c.sdMinutes * 60_000)}.`
          : "Scored from two active days on."}
      </p>
      {c && (
        <ul>
          <li>{c.varies ? "Daily tracked time varies significantly" : "Daily activity patterns are consistent"}</li>
        </ul>
      )}
    </div>
  );
}

const EVIDENCE_NOTES: Record<string, [string, string]> = {
  meetingLoad: ["Meeting share", "of all tracked time"],
  switchDensity: ["Window switches", "inside blocks, per hour"],
  overtimeRisk: ["Overtime risk", "over 8 h a day on average"],
  distractionExposure: ["Personal and research share", "of all tracked time"],
};

function Evidence({ d, days }: { d: WeeklyInsights; days: number }) {
  return (
    <>
      <h2 className="section">Last {days} days</h2>
      <div className="cards" data-testid="evidence">
        {Object.entries(d.evidence).map(([k, c]) => (
          <div className={`card evidence-card status-${c.status}`} key={k}>
            <span className="label">{EVIDENCE_NOTES[k]?.[0] ?? c.label}</span>
            <strong>{c.value}</strong>
            <span className="muted">{EVIDENCE_NOTES[k]?.[1] ?? ""}</span>
          </div>
        ))}
      </div>
    </>
  );
}

function Ranked({ title, rows, total, testId }: { title: string; rows: NamedTime[]; total: number; testId: string }) {
  const top = rows.slice(0, 10);
  return (
    <div className="card" data-testid={testId}>
      <h2>{title}</h2>
      {top.length === 0 ? (
        <p className="muted">Nothing yet.</p>
      ) : (
        <ul className="ranked">
          {top.map((r) => (
            <li key={r.name} data-name={r.name}>
              <span className="name" title={r.name}>
                {r.name}
                {r.detail && <span className="muted"> · {r.detail}</span>}
              </span>
              <span className="muted">{duration(r.ms)}</span>
              <span className="meter" style={{ width: `${total > 0 ? Math.max(1, (r.ms / total) * 100) : 0}%` }} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function AppsAndDomains() {
  const [span, setSpan] = useState<1 | 7>(1);
  const now = Date.now();
  const from = startOfLocalDay(now, 1 - span);
  const q = useCommand<ActivityBlock[]>("list_local_activity_blocks", { args: { startMs: from, endMs: startOfLocalDay(now, 1) - 1 } });
  const f = useMemo(() => (q.data ? dayFigures(q.data, from) : null), [q.data, from]);
  return (
    <>
      <div className="toolbar">
        <span className="segmented" role="group" aria-label="Range">
          {([1, 7] as const).map((n) => (
            <button key={n} className={span === n ? "active" : undefined} aria-pressed={span === n} onClick={() => setSpan(n)}>
              {n === 1 ? "Today" : "Last 7 days"}
            </button>
          ))}
        </span>
        {f && <span className="muted">Active {duration(f.activeMs)}</span>}
      </div>
      {q.error && <p className="error">{q.error}</p>}
      {!f ? (
        <p className="muted">Loading…</p>
      ) : (
        <div className="grid3">
          <Ranked title="Applications" rows={f.apps} total={f.activeMs} testId="top-apps" />
          <Ranked title="Window titles" rows={f.titles} total={f.activeMs} testId="top-titles" />
          <Ranked title="Domains" rows={f.domains} total={f.activeMs} testId="top-domains" />
        </div>
      )}
    </>
  );
}

export function Insights({ route, days = 30 }: { route: string; days?: number }) {
  const weekly = route === "/insights/weekly";
  const windowDays = weekly ? 7 : days;
  const q = useCommand<WeeklyInsights>("get_local_weekly_insights", { args: { days: windowDays } });
  const { dayStart, blocks, figures: f } = useToday();
  const d = q.data;
  const agent = route.startsWith("/desktop-agent");
  const show = (part: string) => route === "/insights" || route === part || agent;
  const todayKey = localDayKey(dayStart);
  // Earlier days as the program counts them (a day of seconds only has no minute to show), today
  // as the page counts it, so the chart, the active days and the consistency are of one series.
  const earlier = d ? d.trend.filter((t) => t.day !== todayKey && t.totalMinutes > 0) : [];
  const trend = d
    ? [...earlier.map((t) => ({ label: t.day, a: t.focusMinutes, b: t.meetingMinutes })), ...(f && f.activeMs > 0 ? [{ label: todayKey, a: Math.floor(f.focusMs / 60_000), b: Math.floor(f.meetingMs / 60_000) }] : [])]
    : [];
  const dailyMinutes = f ? [...earlier.map((t) => t.totalMinutes), f.activeMs / 60_000] : [];
  const focus = f ? todayFocusQuality(f, blocks.data ?? []) : null;
  return (
    <section className="page" data-testid="insights">
      <h1>Insights</h1>
      {!agent && <Tabs route={route} items={INSIGHT_TABS} />}
      {(q.error || blocks.error) && <p className="error">{q.error ?? blocks.error}</p>}
      {route === "/insights/app-domain" ? (
        <AppsAndDomains />
      ) : !d || !f ? (
        <p className="muted">Loading insights…</p>
      ) : (
        <>
          <div className="cards">
            <div className="card metric">
              <span className="label">Tracked today</span>
              <strong data-testid="tracked-today">{duration(f.activeMs)}</strong>
            </div>
            <div className="card metric">
              <span className="label">Focus today</span>
              <strong>{duration(f.focusMs)}</strong>
            </div>
            <div className="card metric">
              <span className="label">Meetings today</span>
              <strong>{duration(f.meetingMs)}</strong>
            </div>
            <div className="card metric">
              <span className="label">App switches today</span>
              <strong data-testid="switches-today">{f.contextSwitches}</strong>
            </div>
          </div>
          {(show("/insights/activity") || weekly) && (
            <div className="card">
              <h2>Trend, last {windowDays} days ({trend.length === 1 ? "1 active day" : `${trend.length} active days`})</h2>
              <Trend points={trend} aLabel="Focus minutes" bLabel="Meeting minutes" />
            </div>
          )}
          <div className="grid2">
            {(show("/insights/focus") || show("/insights/analysis")) && focus && <FocusQuality q={focus} />}
            {(show("/insights/analysis") || weekly) && <Consistency days={windowDays} dailyMinutes={dailyMinutes} />}
          </div>
          {show("/insights/analysis") && <Evidence d={d} days={windowDays} />}
          <div className="card" data-testid="advice">
            <h2>What stands out</h2>
            <ul>
              {adviceFor(d.insights, focus && focus.components.length ? focus.score : null).map((t) => (
                <li key={t}>{t}</li>
              ))}
            </ul>
            <p className="muted">
              {d.calibration.label} ({d.calibration.sampleDays} days{d.calibration.personalized ? ", personalised" : ""}).
            </p>
          </div>
        </>
      )}
    </section>
  );
}
