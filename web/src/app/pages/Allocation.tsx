// "/allocation" and "/allocation/mapping": workstreams with their links, the mapping rules to
// add, edit and delete, and the review queue whose blocks can be assigned (by a rule).
import { useState } from "react";
import { useServices, useCommand } from "../context";
import { Tabs } from "../Frame";
import { WORKFLOW_CLASSES, classLabel, clock, minutes } from "../format";
import { errorText } from "../../lib/client";
import type { ActivityBlock, LocalWorkstream, MappingRule } from "../../lib/types";

const TABS: [string, string][] = [
  ["/allocation", "Workstreams"],
  ["/allocation/mapping", "Mapping rules"],
  ["/allocation/reports", "Reports"],
];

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

function RuleForm({ draft, onSave, onCancel }: { draft: RuleDraft; onSave: (d: RuleDraft) => void; onCancel?: () => void }) {
  const [d, setD] = useState(draft);
  return (
    <form
      className="rule-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (d.pattern.trim()) onSave({ ...d, label: d.label.trim() || `${d.pattern.trim()} → ${classLabel(d.targetCategory)}` });
      }}
    >
      <input aria-label="Rule name" placeholder="Name" value={d.label} onChange={(e) => setD({ ...d, label: e.target.value })} />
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
            {l}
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

function MappingRules() {
  const { call } = useServices();
  const rules = useCommand<MappingRule[]>("list_local_mapping_rules");
  const [editing, setEditing] = useState<string | null>(null);
  const [err, setErr] = useState<string | null>(null);
  const [formKey, setFormKey] = useState(0);
  const save = async (d: RuleDraft) => {
    try {
      await call("upsert_local_mapping_rule", { input: { ...(d.id ? { id: d.id } : {}), label: d.label, source: "manual", matchType: d.matchType, pattern: d.pattern.trim(), targetCategory: d.targetCategory } });
      setEditing(null);
      setFormKey((k) => k + 1);
      rules.reload();
    } catch (e) {
      setErr(errorText(e));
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
      <Tabs route={route} items={TABS} />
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
