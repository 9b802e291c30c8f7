// "/insights" and its sub-routes: the 30-day insights (trend chart, focus components,
// consistency, evidence and the advice texts), each sub-route showing its part.
import { Bars, Trend } from "../charts";
import { useCommand } from "../context";
import { Tabs } from "../Frame";
import { minutes } from "../format";
import type { InsightScore, WeeklyInsights } from "../../lib/types";

export const INSIGHT_TABS: [string, string][] = [
  ["/insights", "Overview"],
  ["/insights/activity", "Activity"],
  ["/insights/analysis", "Analysis"],
  ["/insights/app-domain", "Apps & domains"],
  ["/insights/focus", "Focus"],
  ["/insights/weekly", "Weekly"],
];

function Score({ title, s }: { title: string; s: InsightScore }) {
  return (
    <div className="card">
      <h2>
        {title} <span className="score">{s.score}</span>{" "}
        <span className="muted">
          {s.windowLabel}
          {s.delta !== null ? ` · ${s.delta > 0 ? "+" : ""}${s.delta}` : ""} · {s.trend}
        </span>
      </h2>
      <Bars unit="" rows={s.components.map((c) => ({ label: `${c.label}: ${c.value}`, value: c.score, color: "var(--accent)" }))} />
      {s.whyChanged.length > 0 && (
        <ul>
          {s.whyChanged.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function Insights({ route, days = 30 }: { route: string; days?: number }) {
  const weekly = route === "/insights/weekly";
  const q = useCommand<WeeklyInsights>("get_local_weekly_insights", { args: { days: weekly ? 7 : days } });
  const d = q.data;
  const show = (part: string) => route === "/insights" || route === part || route.startsWith("/desktop-agent");
  return (
    <section className="page" data-testid="insights">
      <h1>Insights</h1>
      {!route.startsWith("/desktop-agent") && <Tabs route={route} items={INSIGHT_TABS} />}
      {q.error && <p className="error">{q.error}</p>}
      {!d ? (
        <p className="muted">Loading insights…</p>
      ) : (
        <>
          <div className="cards">
            <div className="card metric">
              <span className="label">Tracked today</span>
              <strong>{minutes(d.today.trackedMinutes)}</strong>
            </div>
            <div className="card metric">
              <span className="label">Focus today</span>
              <strong>{minutes(d.today.focusMinutes)}</strong>
            </div>
            <div className="card metric">
              <span className="label">Meetings today</span>
              <strong>{minutes(d.today.meetingMinutes)}</strong>
            </div>
            <div className="card metric">
              <span className="label">Context switches</span>
              <strong>{d.today.contextSwitches}</strong>
            </div>
          </div>
          {(show("/insights/activity") || weekly) && (
            <div className="card">
              <h2>Trend ({d.trend.length === 1 ? "1 day" : `${d.trend.length} days`})</h2>
              <Trend points={d.trend.map((t) => ({ label: t.day, a: t.focusMinutes, b: t.meetingMinutes }))} aLabel="Focus minutes" bLabel="Meeting minutes" />
            </div>
          )}
          <div className="grid2">
            {(show("/insights/focus") || show("/insights/analysis")) && <Score title="Focus quality" s={d.focusQuality} />}
            {(show("/insights/analysis") || weekly) && <Score title="Consistency" s={d.consistency} />}
          </div>
          {(show("/insights/analysis") || show("/insights/app-domain")) && (
            <div className="cards">
              {Object.entries(d.evidence).map(([k, c]) => (
                <div className={`card evidence-card status-${c.status}`} key={k}>
                  <span className="label">{c.label}</span>
                  <strong>{c.value}</strong>
                  <span className="muted">{c.detail}</span>
                </div>
              ))}
            </div>
          )}
          <div className="card">
            <h2>What stands out</h2>
            <ul>
              {d.insights.map((t) => (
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
