// "/timeline": one day's activity in lanes (applications, meetings, away time, device gaps) on a
// time axis that zooms from the whole day to an hour and moves to earlier days; a block opens
// its details and its interaction signature in words.
import { useMemo, useState } from "react";
import { Lanes, type LaneItem } from "../charts";
import { useApp, useCommand } from "../context";
import { classColor, classLabel, clock, duration } from "../format";
import { computeInteractionSignature, type InteractionEvidence } from "../../lib/signature";
import { bucketOf, dayFigures, isAwayBlock, isMeetingBlock, localDayKey, startOfLocalDay } from "../../lib/dayFigures";
import { describeBlock } from "../../lib/words";
import type { ActivityBlock } from "../../lib/types";
import { mergeTimeline } from "../../sync/remote";

interface Gap {
  gapId: string;
  startedAtMs: number;
  endedAtMs: number;
  gapType: string;
}

/** One day's blocks, the live block included when the day is today. */
export function useDayBlocks(dayStart: number) {
  return useCommand<ActivityBlock[]>("list_local_activity_blocks", { args: { startMs: dayStart, endMs: startOfLocalDay(dayStart, 1) - 1 } });
}

/** Today's blocks and the day's figures every page shows. */
export function useToday() {
  const dayStart = startOfLocalDay(Date.now());
  const blocks = useDayBlocks(dayStart);
  const figures = useMemo(() => (blocks.data ? dayFigures(blocks.data, dayStart, startOfLocalDay(dayStart, 1)) : null), [blocks.data, dayStart]);
  return { dayStart, blocks, figures };
}

export function blockSpanMs(b: ActivityBlock): number {
  return Math.max(0, b.endedAtMs - b.startedAtMs);
}

export function BlockDetails({ block }: { block: ActivityBlock }) {
  const sig = computeInteractionSignature(block);
  const ev = sig.interactionEvidence as Partial<InteractionEvidence> | null;
  const words = describeBlock(sig, ev);
  const away = isAwayBlock(block);
  return (
    <div className="card details" data-testid="block-details">
      <h2>{away ? `Away from ${block.appName ?? "the computer"}` : (block.title ?? block.appName ?? "Activity")}</h2>
      <dl>
        <dt>Application</dt>
        <dd>{block.appName ?? "—"}</dd>
        {block.domain && (
          <>
            <dt>Domain</dt>
            <dd>{block.domain}</dd>
          </>
        )}
        <dt>Time</dt>
        <dd>
          {clock(block.startedAtMs)}–{clock(block.endedAtMs)} ({duration(blockSpanMs(block))})
        </dd>
        <dt>Counts as</dt>
        <dd data-testid="block-category">{away ? "Away" : isMeetingBlock(block) ? "Meeting" : classLabel(bucketOf(block))}</dd>
        <dt>Window switches</dt>
        <dd>{block.switchCount}</dd>
      </dl>
      {!away && (
        <>
          <h3>How you worked</h3>
          <dl data-testid="signature">
            <dt>Pattern</dt>
            <dd data-testid="sig-shape" data-value={sig.interactionShape}>
              {words.shape}
            </dd>
            <dt>Activity</dt>
            <dd data-testid="sig-mode" data-value={sig.interactionMode ?? ""}>
              {words.mode}
            </dd>
            <dt>Confidence</dt>
            <dd>{Math.round(sig.interactionConfidence * 100)}%</dd>
            <dt>Measured from</dt>
            <dd>{words.source}</dd>
          </dl>
          {words.intensities.length > 0 && (
            <table className="evidence">
              <tbody>
                {words.intensities.map(([label, value]) => (
                  <tr key={label}>
                    <th>{label}</th>
                    <td>{value}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </div>
  );
}

export const ZOOMS: [string, number][] = [
  ["Day", 24 * 3600_000],
  ["4 hours", 4 * 3600_000],
  ["1 hour", 3600_000],
];

function lanesOf(list: ActivityBlock[], gaps: Gap[]): LaneItem[] {
  const out: LaneItem[] = [];
  for (const b of list) {
    const away = isAwayBlock(b);
    const meeting = isMeetingBlock(b);
    const live = b.localBlockId.startsWith("open_");
    out.push({
      id: b.localBlockId,
      lane: away ? "away" : meeting ? "meetings" : "apps",
      start: b.startedAtMs,
      end: Math.max(b.endedAtMs, b.startedAtMs),
      label: away ? `Away · ${duration(blockSpanMs(b))}` : `${b.appName ?? ""}${b.title ? ` · ${b.title}` : ""} · ${duration(blockSpanMs(b))}`,
      color: away ? "var(--away)" : meeting ? "#60a5fa" : classColor(bucketOf(b)),
      live,
    });
  }
  for (const g of gaps) {
    const idle = g.gapType.startsWith("idle");
    out.push({
      id: g.gapId,
      lane: idle ? "away" : "gaps",
      start: g.startedAtMs,
      end: g.endedAtMs,
      label: `${gapWords(g.gapType)} · ${duration(g.endedAtMs - g.startedAtMs)}`,
      color: idle ? "var(--away)" : "var(--muted)",
      live: false,
    });
  }
  return out;
}

export function gapWords(type: string): string {
  const known: Record<string, string> = {
    idle_long: "Away",
    sleep: "Asleep",
    stall: "Not running",
    device_inactive: "Screen locked or off",
    app_closed: "Not running",
  };
  return known[type] ?? type.replace(/_/g, " ").replace(/^./, (c) => c.toUpperCase());
}

const LANES: [string, string][] = [
  ["apps", "Applications"],
  ["meetings", "Meetings"],
  ["away", "Away"],
  ["gaps", "Device gaps"],
];

export function Timeline({ compact = false }: { compact?: boolean }) {
  const now = Date.now();
  const todayStart = startOfLocalDay(now);
  const [dayStart, setDayStart] = useState(todayStart);
  const [zoom, setZoom] = useState(compact ? 1 : 0);
  const [windowEnd, setWindowEnd] = useState<number | null>(null);
  const isToday = dayStart === todayStart;
  const dayEnd = startOfLocalDay(dayStart, 1);
  const blocks = useDayBlocks(dayStart);
  const gaps = useCommand<Gap[]>("get_device_gaps", { sinceMs: dayStart });
  useApp((s) => s.hourFormat);
  const [picked, setPicked] = useState<string | null>(null);
  const remote = useApp((s) => s.remoteTimeline);
  const live = useApp((s) => s.live.snapshot);
  const list = useMemo(() => mergeTimeline(blocks.data ?? [], isToday ? (remote ?? []) : []), [blocks.data, remote, isToday]);
  const dayGaps = useMemo(() => (gaps.data ?? []).filter((g) => g.startedAtMs < dayEnd && g.endedAtMs > dayStart), [gaps.data, dayStart, dayEnd]);
  const items = useMemo(() => lanesOf(list, dayGaps), [list, dayGaps]);
  const figures = useMemo(() => dayFigures(list, dayStart, dayEnd), [list, dayStart, dayEnd]);
  const span = ZOOMS[zoom]?.[1] ?? 86_400_000;
  // The whole day, or a window that ends at the latest activity (or now) and moves by half itself.
  const latest = Math.max(dayStart + span, ...items.map((i) => i.end), isToday ? now : dayStart);
  const end = zoom === 0 ? dayEnd : Math.min(dayEnd, windowEnd ?? Math.min(dayEnd, latest + span * 0.1));
  const from = zoom === 0 ? dayStart : Math.max(dayStart, end - span);
  const to = zoom === 0 ? dayEnd : from + span;
  const move = (days: number) => {
    setDayStart(startOfLocalDay(dayStart, days));
    setWindowEnd(null);
    setPicked(null);
  };
  const pan = (dir: number) => setWindowEnd(Math.max(dayStart + span, Math.min(dayEnd, to + (dir * span) / 2)));
  const selected = list.find((b) => b.localBlockId === picked) ?? null;
  const dayLabel = new Date(dayStart).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
  return (
    <section className="page" data-testid="timeline">
      {!compact && <h1>Timeline</h1>}
      <div className="toolbar">
        <button onClick={() => move(-1)} aria-label="Earlier day">
          ‹
        </button>
        <strong data-testid="timeline-day" data-day={localDayKey(dayStart)}>
          {isToday ? `Today, ${dayLabel}` : dayLabel}
        </strong>
        <button onClick={() => move(1)} aria-label="Later day" disabled={isToday}>
          ›
        </button>
        {!isToday && <button onClick={() => move(Math.round((todayStart - dayStart) / 86_400_000))}>Today</button>}
        <span className="spacer" />
        <span className="segmented" role="group" aria-label="Zoom">
          {ZOOMS.map(([label], i) => (
            <button key={label} className={zoom === i ? "active" : undefined} aria-pressed={zoom === i} onClick={() => (setZoom(i), setWindowEnd(null))}>
              {label}
            </button>
          ))}
        </span>
        {zoom > 0 && (
          <>
            <button onClick={() => pan(-1)} aria-label="Earlier in the day">
              ←
            </button>
            <button onClick={() => pan(1)} aria-label="Later in the day">
              →
            </button>
          </>
        )}
      </div>
      {blocks.error && <p className="error">{blocks.error}</p>}
      <div className="card">
        <Lanes lanes={LANES} items={items} from={from} to={to} onPick={setPicked} selected={picked} now={isToday ? now : null} width={compact ? 380 : 1000} />
        <p className="muted" data-testid="timeline-totals">
          Active {duration(figures.activeMs)} · Meetings {duration(figures.meetingMs)} · Away {duration(figures.awayMs + dayGaps.filter((g) => g.gapType.startsWith("idle")).reduce((a, g) => a + Math.min(g.endedAtMs, dayEnd) - Math.max(g.startedAtMs, dayStart), 0))}
          {isToday && live && (
            <span data-testid="live-line">
              {" "}
              · Now: {live.appName ?? "—"} {live.title ? `· ${live.title}` : ""}
            </span>
          )}
        </p>
      </div>
      <div className={compact ? undefined : "grid2"}>
        <div className="card">
          <h2>Blocks</h2>
          {list.length === 0 && !blocks.loading && <p className="muted">{isToday ? "No blocks yet today." : "No blocks on this day."}</p>}
          <ul className="block-list">
            {list.map((b) => {
              const away = isAwayBlock(b);
              return (
                <li key={b.localBlockId}>
                  <button className={`block-item${picked === b.localBlockId ? " active" : ""}${away ? " away" : ""}`} onClick={() => setPicked(b.localBlockId)} data-testid={`block-${b.localBlockId}`}>
                    <span className="key" style={{ background: away ? "var(--away)" : classColor(bucketOf(b)) }} />
                    <span>
                      {clock(b.startedAtMs)} {away ? `Away (${b.appName ?? "screen idle"})` : `${b.appName ?? ""} ${b.title ? `· ${b.title}` : ""}`}
                      <span className="muted"> · {away ? "Away" : isMeetingBlock(b) ? "Meeting" : classLabel(bucketOf(b))}</span>
                    </span>
                    <span className="muted">{duration(blockSpanMs(b))}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        {selected ? <BlockDetails block={selected} /> : <div className="card muted">Pick a block to see its details.</div>}
      </div>
    </section>
  );
}
