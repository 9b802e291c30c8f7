// "/": today's active, focus and meeting time, the day score with interruption risk, the time
// breakdown and where the time went. The figures of the day come from today's blocks through
// the one day computation every page shares; the boot data paints until they arrive.
import { useEffect } from "react";
import { Bars, Donut } from "../charts";
import { useApp, useCommand } from "../context";
import { duration, longestStretchText, minutes } from "../format";
import { sharesOfWhole } from "../../lib/dayFigures";
import type { HomeSummary } from "../../lib/types";
import { BOOT_PAINT_MARK } from "../../bootPaint";
import { useToday } from "./Timeline";

export const BREAKDOWN_COLORS: Record<string, string> = {
  deep_work: "#10B981",
  meeting: "#60A5FA",
  workflow_management: "#F59E0B",
  other: "#9CA3AF",
};

export function Home() {
  const bootHome = useApp((s) => s.home);
  const remoteHome = useApp((s) => s.remoteHome);
  const fresh = useCommand<HomeSummary>("get_local_home_summary");
  const { figures } = useToday();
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
  // Until the day's blocks are read (and for the account's home of every device), the summary's
  // own whole-minute figures stand; they are replaced, never mixed with the blocks' figures.
  const useBlocks = !remoteHome && figures !== null;
  const active = useBlocks ? duration(figures.activeMs) : minutes(m.activeTimeMinutes);
  const breakdown = useBlocks
    ? figures.breakdown.filter((b) => b.ms > 0 || b.key === "other").map((b) => ({ label: b.label, value: b.ms, pct: b.pct, text: duration(b.ms), color: BREAKDOWN_COLORS[b.key] ?? "#9CA3AF" }))
    : (() => {
        const pcts = sharesOfWhole(home.timeBreakdown.map((t) => t.minutes));
        return home.timeBreakdown.map((t, i) => ({ label: t.label, value: t.minutes, pct: pcts[i] ?? 0, text: minutes(t.minutes), color: t.color }));
      })();
  const appRows = useBlocks ? figures.apps.slice(0, 6) : [];
  const appPcts = useBlocks ? sharesOfWhole([...figures.apps.slice(0, 6).map((a) => a.ms), Math.max(0, figures.activeMs - figures.apps.slice(0, 6).reduce((x, a) => x + a.ms, 0))]) : [];
  return (
    <section className="page" data-testid="home">
      <h1>Today</h1>
      <p className="muted">{home.subtitle}</p>
      <div className="cards">
        <div className="card metric">
          <span className="label">Active time</span>
          <strong data-testid="active-time">{active}</strong>
          {useBlocks && figures.awayMs > 0 && <span className="muted">Away {duration(figures.awayMs)}</span>}
        </div>
        <div className="card metric">
          <span className="label">Focus time</span>
          <strong data-testid="focus-time">{useBlocks ? duration(figures.focusMs) : minutes(breakdown.find((b) => /deep/i.test(b.label))?.value ?? 0)}</strong>
          <span className="muted">{useBlocks && figures.longest ? `Longest block ${duration(figures.longest.ms)}${figures.longest.app ? ` in ${figures.longest.app}` : ""}` : longestStretchText(m.longestFocusLabel)}</span>
        </div>
        <div className="card metric">
          <span className="label">Meetings</span>
          <strong data-testid="meeting-time">{useBlocks ? duration(figures.meetingMs) : minutes(breakdown.find((b) => /meeting/i.test(b.label))?.value ?? 0)}</strong>
          {useBlocks && <span className="muted">{figures.contextSwitches === 1 ? "1 app switch" : `${figures.contextSwitches} app switches`}</span>}
        </div>
        <div className="card metric">
          <span className="label">Day score</span>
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
            <Donut slices={breakdown.map((t) => ({ label: t.label, value: t.value, color: t.color }))} center={<span>{active}</span>} />
            <ul className="legend-list" data-testid="breakdown">
              {breakdown.map((t) => (
                <li key={t.label} data-pct={t.pct}>
                  <span className="key" style={{ background: t.color }} />
                  {t.label}{" "}
                  <span className="muted">
                    {t.text} · {t.pct}%
                  </span>
                </li>
              ))}
            </ul>
          </div>
        </div>
        <div className="card">
          <h2>Where the time went</h2>
          {appRows.length === 0 ? (
            <p className="muted">Nothing captured yet today.</p>
          ) : (
            <Bars
              rows={appRows.map((a, i) => ({ label: `${a.name} (${appPcts[i]}%)`, value: a.ms, color: "var(--accent)", text: duration(a.ms), pct: appPcts[i] }))}
              testId="allocation"
            />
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
