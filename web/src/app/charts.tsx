// Small SVG charts of the interface's own: a donut of shares, horizontal bars, a day trend and a
// time axis of blocks. Colours come from the data or the theme's variables.
import type { ReactNode } from "react";

export interface Slice {
  label: string;
  value: number;
  color: string;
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

export function Bars({ rows, unit = "m" }: { rows: Slice[]; unit?: string }) {
  const max = Math.max(1, ...rows.map((r) => r.value));
  return (
    <div className="bars">
      {rows.map((r) => (
        <div className="bar-row" key={r.label}>
          <span className="bar-label" title={r.label}>
            {r.label}
          </span>
          <svg className="bar" viewBox="0 0 100 10" preserveAspectRatio="none" aria-hidden="true">
            <rect x="0" y="0" width="100" height="10" rx="3" fill="var(--track)" />
            <rect x="0" y="0" width={(r.value / max) * 100} height="10" rx="3" fill={r.color} />
          </svg>
          <span className="bar-value">
            {r.value}
            {unit}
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

export interface AxisItem {
  id: string;
  start: number;
  end: number;
  label: string;
  color: string;
  kind: "block" | "live" | "gap";
}

export function TimeAxis({ items, from, to, onPick, selected }: { items: AxisItem[]; from: number; to: number; onPick?: (id: string) => void; selected?: string | null }) {
  const span = Math.max(1, to - from);
  const x = (t: number) => ((t - from) / span) * 1000;
  const hours: number[] = [];
  const h0 = new Date(from);
  h0.setMinutes(0, 0, 0);
  for (let t = h0.getTime(); t <= to; t += 3600_000) if (t >= from) hours.push(t);
  return (
    <svg className="axis-chart" viewBox="0 0 1000 70" width="100%" height="70" role="img" aria-label="Time axis">
      {hours.map((t) => (
        <g key={t}>
          <line x1={x(t)} x2={x(t)} y1="0" y2="52" stroke="var(--border)" />
          <text x={x(t) + 2} y="66" className="axis">
            {String(new Date(t).getHours()).padStart(2, "0")}:00
          </text>
        </g>
      ))}
      {items.map((it) => (
        <rect
          key={it.id}
          data-block={it.id}
          x={x(it.start)}
          y={it.kind === "gap" ? 40 : 8}
          width={Math.max(2, x(it.end) - x(it.start))}
          height={it.kind === "gap" ? 8 : 30}
          rx="3"
          fill={it.color}
          opacity={it.kind === "gap" ? 0.5 : 1}
          stroke={selected === it.id ? "var(--fg)" : it.kind === "live" ? "var(--accent)" : "none"}
          strokeWidth={selected === it.id || it.kind === "live" ? 2 : 0}
          className={onPick && it.kind !== "gap" ? "pickable" : undefined}
          onClick={onPick && it.kind !== "gap" ? () => onPick(it.id) : undefined}
        >
          <title>{it.label}</title>
        </rect>
      ))}
    </svg>
  );
}
