// "/": today's active, focus and meeting time, the focus score with interruption risk, and the
// time breakdown and allocation as charts. Painted from the boot data at once.
import { useEffect } from "react";
import { Bars, Donut } from "../charts";
import { useApp, useCommand } from "../context";
import { longestStretchText, minutes } from "../format";
import type { HomeSummary, WeeklyInsights } from "../../lib/types";
import { BOOT_PAINT_MARK } from "../../bootPaint";

export function Home() {
  const bootHome = useApp((s) => s.home);
  const remoteHome = useApp((s) => s.remoteHome);
  const fresh = useCommand<HomeSummary>("get_local_home_summary");
  const insights = useCommand<WeeklyInsights>("get_local_weekly_insights", { args: { days: 7 } });
  const home = remoteHome ?? fresh.data ?? bootHome;
  useEffect(() => {
    // Marked once per page: by the boot paint when the cache was there, else here.
    if (home && performance.getEntriesByName(BOOT_PAINT_MARK).length === 0) {
      requestAnimationFrame(() => {
        if (performance.getEntriesByName(BOOT_PAINT_MARK).length === 0) performance.mark(BOOT_PAINT_MARK);
      });
    }
  }, [home]);
  if (!home) return <section className="page">{fresh.error ? <p className="error">{fresh.error}</p> : <p className="muted">Loading today…</p>}</section>;
  const m = home.metrics;
  const today = insights.data?.today;
  return (
    <section className="page" data-testid="home">
      <h1>Today</h1>
      <p className="muted">{home.subtitle}</p>
      <div className="cards">
        <div className="card metric">
          <span className="label">Active time</span>
          <strong data-testid="active-time">{minutes(m.activeTimeMinutes)}</strong>
        </div>
        <div className="card metric">
          <span className="label">Focus time</span>
          <strong>{minutes(today?.focusMinutes ?? m.longestFocusMinutes)}</strong>
          <span className="muted">{longestStretchText(m.longestFocusLabel)}</span>
        </div>
        <div className="card metric">
          <span className="label">Meetings</span>
          <strong>{minutes(today?.meetingMinutes ?? home.timeBreakdown.find((t) => /meeting/i.test(t.label))?.minutes ?? 0)}</strong>
        </div>
        <div className="card metric">
          <span className="label">Focus score</span>
          <strong data-testid="focus-score">{m.focusQualityScore}</strong>
          <span className="muted">
            Interruption risk: {m.interruptionRiskLabel} — {m.interruptionRiskDetail}
          </span>
        </div>
      </div>
      <div className="grid2">
        <div className="card">
          <h2>Time breakdown</h2>
          <div className="row">
            <Donut
              slices={home.timeBreakdown.map((t) => ({ label: t.label, value: t.minutes, color: t.color }))}
              center={<span>{minutes(m.activeTimeMinutes)}</span>}
            />
            <ul className="legend-list">
              {home.timeBreakdown.map((t) => (
                <li key={t.label}>
                  <span className="key" style={{ background: t.color }} />
                  {t.label} <span className="muted">{minutes(t.minutes)} · {t.sharePct}%</span>
                </li>
              ))}
            </ul>
          </div>
        </div>
        <div className="card">
          <h2>Allocation</h2>
          {home.projectAllocation.length === 0 ? (
            <p className="muted">Nothing allocated yet today.</p>
          ) : (
            <Bars rows={home.projectAllocation.map((p) => ({ label: `${p.label} (${p.sharePct}%)`, value: p.minutes, color: p.color }))} />
          )}
        </div>
      </div>
      <div className="grid2">
        <div className="card">
          <h2>{home.todayInsight.title}</h2>
          <p>{home.todayInsight.body}</p>
        </div>
        <div className="card">
          <h2>{home.nextFocus.title}</h2>
          <p>{home.nextFocus.body}</p>
        </div>
      </div>
    </section>
  );
}
