// "/timeline": today's blocks on a time axis with the live block and device gaps; a block opens
// its details and its interaction signature.
import { useMemo, useState } from "react";
import { TimeAxis, type AxisItem } from "../charts";
import { useApp, useCommand } from "../context";
import { classColor, classLabel, clock, minutes } from "../format";
import { computeInteractionSignature, type InteractionEvidence } from "../../lib/signature";
import type { ActivityBlock } from "../../lib/types";
import { mergeTimeline } from "../../sync/remote";

interface Gap {
  gapId: string;
  startedAtMs: number;
  endedAtMs: number;
  gapType: string;
}

function startOfDay(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function BlockDetails({ block }: { block: ActivityBlock }) {
  const sig = computeInteractionSignature(block);
  const ev = sig.interactionEvidence as Partial<InteractionEvidence> | null;
  return (
    <div className="card details" data-testid="block-details">
      <h2>{block.title ?? block.appName ?? "Activity"}</h2>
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
          {clock(block.startedAtMs)}–{clock(block.endedAtMs)} ({minutes(block.durationMinutes)})
        </dd>
        <dt>Category</dt>
        <dd>{classLabel(block.targetCategory ?? block.workflowClass ?? block.localClassification)}</dd>
        <dt>Switches</dt>
        <dd>{block.switchCount}</dd>
      </dl>
      <h3>Interaction signature</h3>
      <dl data-testid="signature">
        <dt>Shape</dt>
        <dd data-testid="sig-shape">{sig.interactionShape}</dd>
        <dt>Mode</dt>
        <dd data-testid="sig-mode">{sig.interactionMode ?? "—"}</dd>
        <dt>Confidence</dt>
        <dd>{sig.interactionConfidence.toFixed(2)}</dd>
        <dt>Source</dt>
        <dd>{sig.interactionSource}</dd>
      </dl>
      {ev && ev.typingIntensity && (
        <table className="evidence">
          <tbody>
            {(["click", "scroll", "scrollBurst", "drag", "typing", "focusChange", "idleGap"] as const).map((k) => (
              <tr key={k}>
                <th>{k}</th>
                <td>{String((ev as Record<string, unknown>)[`${k}Intensity`])}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function Timeline({ days = 1 }: { days?: number }) {
  const now = Date.now();
  const from = startOfDay(now) - (days - 1) * 86_400_000;
  const blocks = useCommand<ActivityBlock[]>("list_local_activity_blocks", days === 1 ? {} : { args: { startMs: from, endMs: now } });
  const gaps = useCommand<Gap[]>("get_device_gaps", { sinceMs: from });
  const live = useApp((s) => s.live.snapshot);
  const [picked, setPicked] = useState<string | null>(null);
  const remote = useApp((s) => s.remoteTimeline);
  const list = useMemo(() => mergeTimeline(blocks.data ?? [], days === 1 ? (remote ?? []) : []), [blocks.data, remote, days]);
  const items: AxisItem[] = useMemo(() => {
    const out: AxisItem[] = list.map((b) => ({
      id: b.localBlockId,
      start: b.startedAtMs,
      end: b.endedAtMs,
      label: `${b.appName ?? ""} ${b.title ?? ""}`,
      color: classColor(b.targetCategory ?? b.workflowClass ?? b.localClassification),
      kind: b.localBlockId.startsWith("open_") ? "live" : "block",
    }));
    for (const g of gaps.data ?? []) out.push({ id: g.gapId, start: g.startedAtMs, end: g.endedAtMs, label: g.gapType, color: "var(--muted)", kind: "gap" });
    return out;
  }, [list, gaps.data]);
  const first = list[0]?.startedAtMs ?? now - 3600_000;
  const axisFrom = Math.min(first, now - 3600_000) - 15 * 60_000;
  const selected = list.find((b) => b.localBlockId === picked) ?? null;
  return (
    <section className="page" data-testid="timeline">
      <h1>Timeline</h1>
      {blocks.error && <p className="error">{blocks.error}</p>}
      <div className="card">
        <TimeAxis items={items} from={axisFrom} to={now + 10 * 60_000} onPick={setPicked} selected={picked} />
        {live && (
          <p className="muted" data-testid="live-line">
            Now: {live.appName ?? "—"} {live.title ? `· ${live.title}` : ""}
          </p>
        )}
      </div>
      <div className="grid2">
        <div className="card">
          <h2>Blocks</h2>
          {list.length === 0 && !blocks.loading && <p className="muted">No blocks yet today.</p>}
          <ul className="block-list">
            {list.map((b) => (
              <li key={b.localBlockId}>
                <button className={`block-item${picked === b.localBlockId ? " active" : ""}`} onClick={() => setPicked(b.localBlockId)} data-testid={`block-${b.localBlockId}`}>
                  <span className="key" style={{ background: classColor(b.targetCategory ?? b.workflowClass ?? b.localClassification) }} />
                  <span>
                    {clock(b.startedAtMs)} {b.appName} {b.title ? `· ${b.title}` : ""}
                  </span>
                  <span className="muted">{minutes(b.durationMinutes)}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
        {selected ? <BlockDetails block={selected} /> : <div className="card muted">Pick a block to see its details.</div>}
      </div>
    </section>
  );
}
