// "/allocation" and "/allocation/mapping": workstreams with their links, the mapping rules to
// add, edit and delete, and the review queue whose blocks can be assigned (by a rule).
import { useState } from "react";
import { useServices, useCommand } from "../context";
import { Tabs } from "../Frame";
import { ALLOCATION_TABS } from "../nav";
import { CLASS_EXAMPLES, WORKFLOW_CLASSES, classLabel, clock, minutes } from "../format";
import { errorText } from "../../lib/client";
import type { ActivityBlock, LocalWorkstream, MappingRule } from "../../lib/types";
import { ruleEffect, type RuleEffect } from "../../lib/ruleMatch";
import type { Call } from "../../sync/engine";


function Workstreams() {
  const { call } = useServices();
  const ws = useCommand<LocalWorkstream[]>("list_local_workstreams");
  const [editing, setEditing] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [project, setProject] = useState("");
  const [err, setErr] = useState<string | null>(null);
  const save = async (key: string) => {
    try {
      await call("update_local_workstream_link", { input: { key, customName: name || null, linkedProjectId: project || null, linkedProjectName: project || null } });
      setEditing(null);
      ws.reload();
    } catch (e) {
      setErr(errorText(e));
    }
  };
  return (
    <div className="card">
      <h2>Today's workstreams</h2>
      {(ws.error || err) && <p className="error">{ws.error ?? err}</p>}
      <table className="table">
        <thead>
          <tr>
            <th>Workstream</th>
            <th>Blocks</th>
            <th>Time</th>
            <th>Linked project</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {(ws.data ?? []).map((w) => (
            <tr key={w.key}>
              <td>
                {editing === w.key ? <input aria-label="Name" value={name} onChange={(e) => setName(e.target.value)} /> : w.name}
                {w.nameSource === "manual" && <span className="muted"> (renamed)</span>}
              </td>
              <td>{w.blockCount}</td>
              <td>{minutes(w.totalMinutes)}</td>
              <td>{editing === w.key ? <input aria-label="Project" value={project} onChange={(e) => setProject(e.target.value)} /> : (w.linkedProjectId ?? "—")}</td>
              <td>
                {editing === w.key ? (
                  <button onClick={() => void save(w.key)}>Save</button>
                ) : (
                  <button
                    onClick={() => {
                      setEditing(w.key);
                      setName(w.nameSource === "manual" ? w.name : "");
                      setProject(w.linkedProjectId ?? "");
                    }}
                  >
                    Link
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {ws.data?.length === 0 && <p className="muted">No workstreams yet today.</p>}
    </div>
  );
}

const MATCH_TYPES = [
  ["app_equals", "App is"],
  ["domain_contains", "Domain contains"],
  ["title_contains", "Title contains"],
  ["source_contains", "App, domain or title contains"],
] as const;

interface RuleDraft {
  id?: string;
  label: string;
  matchType: string;
  pattern: string;
  targetCategory: string;
}

const emptyDraft: RuleDraft = { label: "", matchType: "app_equals", pattern: "", targetCategory: "deep_work" };

/** The name a rule gets when the user gives it none: what it matches and where it sends it. */
function autoLabel(d: Pick<RuleDraft, "pattern" | "targetCategory">): string {
  return `${d.pattern.trim()} → ${classLabel(d.targetCategory)}`;
}

function RuleForm({ draft, onSave, onCancel }: { draft: RuleDraft; onSave: (d: RuleDraft) => void; onCancel?: () => void }) {
  // A name made from the rule is made again from the edited rule, so it never names the old one.
  const [d, setD] = useState(() => (draft.label === autoLabel(draft) ? { ...draft, label: "" } : draft));
  return (
    <form
      className="rule-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (d.pattern.trim()) onSave({ ...d, label: d.label.trim() || autoLabel(d) });
      }}
    >
      <input aria-label="Rule name" placeholder={d.pattern.trim() ? autoLabel(d) : "Name"} value={d.label} onChange={(e) => setD({ ...d, label: e.target.value })} />
      <select aria-label="Match" value={d.matchType} onChange={(e) => setD({ ...d, matchType: e.target.value })}>
        {MATCH_TYPES.map(([k, l]) => (
          <option key={k} value={k}>
            {l}
          </option>
        ))}
      </select>
      <input aria-label="Pattern" placeholder="Pattern" value={d.pattern} onChange={(e) => setD({ ...d, pattern: e.target.value })} />
      <select aria-label="Category" value={d.targetCategory} onChange={(e) => setD({ ...d, targetCategory: e.target.value })}>
        {WORKFLOW_CLASSES.map(([k, l]) => (
          <option key={k} value={k}>
            {l} ({CLASS_EXAMPLES[k]})
          </option>
        ))}
      </select>
      <button type="submit" className="primary">
        {d.id ? "Save rule" : "Add rule"}
      </button>
      {onCancel && (
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      )}
    </form>
  );
}

export function ReviewQueue({ days = 1 }: { days?: number }) {
  const { call } = useServices();
  const queue = useCommand<ActivityBlock[]>("list_local_review_queue", { args: { days } });
  const [err, setErr] = useState<string | null>(null);
  const [choice, setChoice] = useState<Record<string, string>>({});
  const assign = async (b: ActivityBlock) => {
    const category = choice[b.localBlockId] ?? "deep_work";
    const byDomain = !!b.domain;
    try {
      await call("upsert_local_mapping_rule", {
        input: {
          label: `${byDomain ? b.domain : b.appName} → ${classLabel(category)}`,
          source: "manual",
          sourceType: b.sourceType,
          matchType: byDomain ? "domain_contains" : "app_equals",
          pattern: (byDomain ? b.domain : b.appName) ?? "",
          targetCategory: category,
        },
      });
      queue.reload();
    } catch (e) {
      setErr(errorText(e));
    }
  };
  return (
    <div className="card" data-testid="review-queue">
      <h2>Needs review</h2>
      {(queue.error || err) && <p className="error">{queue.error ?? err}</p>}
      {queue.data?.length === 0 && <p className="muted">Nothing waits for review.</p>}
      <ul className="block-list">
        {(queue.data ?? []).map((b) => (
          <li key={b.localBlockId} className="review-item" data-testid={`review-${b.localBlockId}`}>
            <span>
              {clock(b.startedAtMs)} {b.appName} {b.domain ? `· ${b.domain}` : ""} {b.title ? `· ${b.title}` : ""}
            </span>
            <select aria-label="Assign to" value={choice[b.localBlockId] ?? "deep_work"} onChange={(e) => setChoice({ ...choice, [b.localBlockId]: e.target.value })}>
              {WORKFLOW_CLASSES.map(([k, l]) => (
                <option key={k} value={k}>
                  {l}
                </option>
              ))}
            </select>
            <button onClick={() => void assign(b)}>Assign</button>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** How far back the review pass assigns rules (its longest window). */
export const RULE_WINDOW_DAYS = 7;

interface Offer {
  label: string;
  effect: RuleEffect;
}

function dayWords(day: string): string {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" });
}

/** Applies a saved rule to the days it would change: their classes again, then the rules. */
export async function applyToPastDays(call: Call, days: readonly string[], now: number): Promise<void> {
  for (const day of days) await call("reprocess_day", { day });
  const oldest = days[0];
  if (!oldest) return;
  const [y, m, d] = oldest.split("-").map(Number);
  const back = Math.ceil((now - new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1).getTime()) / 86_400_000);
  await call("list_local_review_queue", { args: { days: Math.min(RULE_WINDOW_DAYS, Math.max(1, back)) } });
}

function MappingRules() {
  const { call, store } = useServices();
  const rules = useCommand<MappingRule[]>("list_local_mapping_rules");
  const [editing, setEditing] = useState<string | null>(null);
  const [err, setErr] = useState<string | null>(null);
  const [formKey, setFormKey] = useState(0);
  const [offer, setOffer] = useState<Offer | null>(null);
  const [applying, setApplying] = useState(false);
  const save = async (d: RuleDraft) => {
    try {
      const rule = { matchType: d.matchType, pattern: d.pattern.trim(), targetCategory: d.targetCategory };
      await call("upsert_local_mapping_rule", { input: { ...(d.id ? { id: d.id } : {}), label: d.label, source: "manual", ...rule } });
      setEditing(null);
      setFormKey((k) => k + 1);
      rules.reload();
      const now = Date.now();
      const past = await call<ActivityBlock[]>("list_local_activity_blocks", { args: { startMs: now - RULE_WINDOW_DAYS * 86_400_000, endMs: now } });
      const effect = ruleEffect(rule, past);
      setOffer(effect.blocks > 0 ? { label: d.label, effect } : null);
    } catch (e) {
      setErr(errorText(e));
    }
  };
  const apply = async (o: Offer) => {
    setApplying(true);
    try {
      await applyToPastDays(call, o.effect.days, Date.now());
      setOffer(null);
      store.set((st) => ({ notice: `“${o.label}” applied to ${o.effect.days.length === 1 ? "1 day" : `${o.effect.days.length} days`}`, dataVersion: st.dataVersion + 1 }));
    } catch (e) {
      setErr(errorText(e));
    } finally {
      setApplying(false);
    }
  };
  const remove = async (id: string) => {
    try {
      await call("delete_local_mapping_rule", { id });
      rules.reload();
    } catch (e) {
      setErr(errorText(e));
    }
  };
  return (
    <div className="card" data-testid="mapping-rules">
      <h2>Mapping rules</h2>
      {(rules.error || err) && <p className="error">{rules.error ?? err}</p>}
      <RuleForm key={formKey} draft={emptyDraft} onSave={(d) => void save(d)} />
      {offer && (
        <div className="banner offer" data-testid="rule-offer">
          <span>
            “{offer.label}” would change {offer.effect.blocks === 1 ? "1 block" : `${offer.effect.blocks} blocks`} on {offer.effect.days.map(dayWords).join(", ")}.
          </span>
          <button className="primary" disabled={applying} onClick={() => void apply(offer)}>
            {applying ? "Applying…" : offer.effect.days.length === 1 ? "Apply to that day" : `Apply to those ${offer.effect.days.length} days`}
          </button>
          <button className="link" onClick={() => setOffer(null)}>
            Not now
          </button>
        </div>
      )}
      <table className="table">
        <tbody>
          {(rules.data ?? []).map((r) =>
            editing === r.id ? (
              <tr key={r.id}>
                <td colSpan={4}>
                  <RuleForm draft={{ id: r.id, label: r.label, matchType: r.matchType, pattern: r.pattern, targetCategory: r.targetCategory ?? "deep_work" }} onSave={(d) => void save(d)} onCancel={() => setEditing(null)} />
                </td>
              </tr>
            ) : (
              <tr key={r.id} data-testid="rule-row">
                <td>{r.label}</td>
                <td className="muted">
                  {MATCH_TYPES.find(([k]) => k === r.matchType)?.[1] ?? r.matchType} “{r.pattern}”
                </td>
                <td>
                  {classLabel(r.targetCategory)} {r.source === "learned" && <span className="pill">learned</span>}
                </td>
                <td>
                  <button onClick={() => setEditing(r.id)}>Edit</button>
                  <button onClick={() => void remove(r.id)} aria-label={`Delete ${r.label}`}>
                    Delete
                  </button>
                </td>
              </tr>
            ),
          )}
        </tbody>
      </table>
      {rules.data?.length === 0 && <p className="muted">No rules yet.</p>}
    </div>
  );
}

export function Allocation({ route }: { route: string }) {
  return (
    <section className="page" data-testid="allocation">
      <h1>Allocation</h1>
      <Tabs route={route} items={ALLOCATION_TABS} />
      {route === "/allocation/mapping" ? (
        <>
          <MappingRules />
          <ReviewQueue days={7} />
        </>
      ) : (
        <Workstreams />
      )}
    </section>
  );
}
