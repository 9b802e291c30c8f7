// Small SVG charts of the interface's own: a donut of shares, horizontal bars, a day trend and a
// time axis of blocks. Colours come from the data or the theme's variables.
import type { ReactNode } from "react";
import { hourMark } from "./format";

export interface Slice {
  label: string;
  value: number;
  color: string;
  /** Shown in place of the value and unit (a duration, say). */
  text?: string;
  pct?: number;
}

export function Donut({ slices, size = 140, center }: { slices: Slice[]; size?: number; center?: ReactNode }) {
  const total = slices.reduce((a, s) => a + Math.max(0, s.value), 0);
  const r = size / 2 - 12;
  const c = 2 * Math.PI * r;
  let offset = 0;
  return (
    <figure className="donut" style={{ width: size }}>
      <svg viewBox={`0 0 ${size} ${size}`} width={size} height={size} role="img" aria-label="Time breakdown">
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--track)" strokeWidth={16} />
        {total > 0 &&
          slices.map((s) => {
            const len = (Math.max(0, s.value) / total) * c;
            const el = (
              <circle
                key={s.label}
                cx={size / 2}
                cy={size / 2}
                r={r}
                fill="none"
                stroke={s.color}
                strokeWidth={16}
                strokeDasharray={`${len} ${c - len}`}
                strokeDashoffset={-offset}
                transform={`rotate(-90 ${size / 2} ${size / 2})`}
              >
                <title>{`${s.label}: ${s.value}`}</title>
              </circle>
            );
            offset += len;
            return el;
          })}
      </svg>
      {center && <figcaption className="donut-center">{center}</figcaption>}
    </figure>
  );
}

/** Bars of `rows`, the longest full unless `max` names what a full bar is. */
export function Bars({ rows, unit = "", testId, max: fixedMax }: { rows: Slice[]; unit?: string; testId?: string; max?: number }) {
  const max = fixedMax ?? Math.max(1, ...rows.map((r) => r.value));
  return (
    <div className="bars" data-testid={testId}>
      {rows.map((r) => (
        <div className="bar-row" key={r.label} data-pct={r.pct}>
          <span className="bar-label" title={r.label}>
            {r.label}
          </span>
          <svg className="bar" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
            <rect x="0" y="0" width="100" height="10" rx="3" fill="var(--track)" />
            <rect x="0" y="0" width={(Math.min(r.value, max) / max) * 100} height="10" rx="3" fill={r.color} />
          </svg>
          <span className="bar-value">
            {r.text ?? `${r.value}${unit}`}
          </span>
        </div>
      ))}
    </div>
  );
}

export interface TrendPoint {
  label: string;
  a: number;
  b: number;
}

export function Trend({ points, aLabel, bLabel, height = 160 }: { points: TrendPoint[]; aLabel: string; bLabel: string; height?: number }) {
  const w = Math.max(280, points.length * 28);
  const max = Math.max(1, ...points.map((p) => Math.max(p.a, p.b)));
  const step = points.length > 1 ? (w - 40) / (points.length - 1) : 0;
  const y = (v: number) => height - 24 - (v / max) * (height - 40);
  const line = (k: "a" | "b") => points.map((p, i) => `${i === 0 ? "M" : "L"}${20 + i * step},${y(p[k])}`).join(" ");
  return (
    <figure className="trend">
      <svg viewBox={`0 0 ${w} ${height}`} width="100%" height={height} role="img" aria-label="Trend">
        <line x1="20" x2={w - 20} y1={height - 24} y2={height - 24} stroke="var(--border)" />
        {points.length > 0 && <path d={line("a")} fill="none" stroke="var(--accent)" strokeWidth={2} />}
        {points.length > 0 && <path d={line("b")} fill="none" stroke="var(--warn)" strokeWidth={2} strokeDasharray="4 3" />}
        {points.map((p, i) => (
          <g key={p.label}>
            <circle cx={20 + i * step} cy={y(p.a)} r={3} fill="var(--accent)">
              <title>{`${p.label}: ${p.a}`}</title>
            </circle>
            {(points.length <= 10 || i % Math.ceil(points.length / 8) === 0) && (
              <text x={20 + i * step} y={height - 6} textAnchor="middle" className="axis">
                {p.label.slice(5)}
              </text>
            )}
          </g>
        ))}
      </svg>
      <figcaption className="legend">
        <span className="key" style={{ background: "var(--accent)" }} /> {aLabel}
        <span className="key" style={{ background: "var(--warn)" }} /> {bLabel}
      </figcaption>
    </figure>
  );
}

export interface LaneItem {
  id: string;
  lane: string;
  start: number;
  end: number;
  label: string;
  color: string;
  live: boolean;
}

/** Hour marks that fit the span: every hour of a day is too dense, so a day shows every third. */
function hourTicks(from: number, to: number): number[] {
  const span = to - from;
  const step = span > 12 * 3600_000 ? 3 * 3600_000 : span > 2 * 3600_000 ? 3600_000 : span > 3600_000 ? 30 * 60_000 : 15 * 60_000;
  const first = new Date(from);
  first.setMinutes(0, 0, 0);
  const out: number[] = [];
  for (let t = first.getTime(); t < to - step / 4; t += step) if (t >= from) out.push(t);
  return out;
}

function tickText(t: number, step15: boolean): string {
  const d = new Date(t);
  if (step15 && d.getMinutes() !== 0) return `:${String(d.getMinutes()).padStart(2, "0")}`;
  return hourMark(t);
}

/** Activity in labelled lanes on one time axis; items outside [from, to) are clipped. */
export function Lanes({ lanes, items, from, to, onPick, selected, now, width = 1000 }: { lanes: [string, string][]; items: LaneItem[]; from: number; to: number; onPick?: (id: string) => void; selected?: string | null; now?: number | null; width?: number }) {
  const span = Math.max(1, to - from);
  // The drawing is as wide as the window shows it, so its text keeps its size in a narrow one.
  const left = width < 600 ? 84 : 110;
  const laneH = 26;
  const top = 4;
  const x = (t: number) => left + ((Math.min(to, Math.max(from, t)) - from) / span) * (width - left - 6);
  const ticks = hourTicks(from, to);
  const h = top + lanes.length * laneH + 22;
  const fine = span <= 2 * 3600_000;
  return (
    <svg className="lanes" viewBox={`0 0 ${width} ${h}`} width="100%" style={width < 600 ? { maxWidth: width } : undefined} role="img" aria-label="Timeline lanes">
      {lanes.map(([key, label], i) => (
        <g key={key} data-lane={key}>
          <rect x={left} y={top + i * laneH} width={width - left - 6} height={laneH - 4} rx="3" fill="var(--track)" opacity={0.5} />
          <text x={4} y={top + i * laneH + 16} className="lane-label">
            {label}
          </text>
        </g>
      ))}
      {ticks.map((t) => (
        <g key={t}>
          <line x1={x(t)} x2={x(t)} y1={top} y2={top + lanes.length * laneH} stroke="var(--border)" />
          <text x={x(t) + 2} y={h - 6} className="axis">
            {tickText(t, fine)}
          </text>
        </g>
      ))}
      {items
        .filter((it) => it.end > from && it.start < to)
        .map((it) => {
          const i = Math.max(0, lanes.findIndex(([k]) => k === it.lane));
          const pickable = !!onPick && (it.lane === "apps" || it.lane === "meetings" || (it.lane === "away" && !it.id.startsWith("gap")));
          return (
            <rect
              key={it.id}
              data-block={it.id}
              data-lane={it.lane}
              x={x(it.start)}
              y={top + i * laneH + 2}
              width={Math.max(2, x(it.end) - x(it.start))}
              height={laneH - 8}
              rx="3"
              fill={it.color}
              stroke={selected === it.id ? "var(--fg)" : it.live ? "var(--accent)" : "none"}
              strokeWidth={selected === it.id || it.live ? 2 : 0}
              className={pickable ? "pickable" : undefined}
              onClick={pickable ? () => onPick?.(it.id) : undefined}
            >
              <title>{it.label}</title>
            </rect>
          );
        })}
      {now != null && now >= from && now <= to && <line x1={x(now)} x2={x(now)} y1={top} y2={top + lanes.length * laneH} stroke="var(--accent)" strokeDasharray="3 2" />}
    </svg>
  );
}
