// Routes whose content lives in the cloud service: what the program knows locally, and what
// signing in adds.
import { useEffect } from "react";
import { useApp, useServices } from "../context";
import { Tabs } from "../Frame";
import { duration } from "../format";
import { sectionTabs } from "../nav";
import { useToday } from "./Timeline";

const ADDS: Record<string, string> = {
  "/focus": "focus sessions planned and reviewed across devices",
  "/coach": "coaching on your patterns, sessions, health and recovery",
  "/tasks": "tasks linked to the sessions you worked on",
  "/timetable": "a timetable of planned and actual time",
  "/tracking": "tracked projects and their history beyond this Mac",
  "/reports": "shareable reports of your time",
  "/notifications": "notifications about your goals and sessions",
  "/allocation/reports": "allocation reports by project over any period",
  "/settings/personalization": "personal goals and working hours",
  "/settings/notifications": "notification preferences",
  "/settings/system-model": "the account's classification model",
  "/settings/billing": "your plan and billing",
};

export function cloudText(route: string): string {
  const key = Object.keys(ADDS)
    .sort((a, b) => b.length - a.length)
    .find((k) => route === k || route.startsWith(k + "/"));
  return key ? (ADDS[key] as string) : "your account's data from the web app";
}

/** One line about the account's execution journal, whatever list member the service uses. */
export function journalSummary(journal: unknown): string {
  const j = journal as Record<string, unknown> | unknown[] | null;
  const list = Array.isArray(j) ? j : j && typeof j === "object" ? (["entries", "items", "days"].map((k) => j[k]).find(Array.isArray) as unknown[] | undefined) : undefined;
  if (!list) return "kept by your account";
  return list.length === 1 ? "1 entry" : `${list.length} entries`;
}

export function CloudRoute({ route, title }: { route: string; title: string }) {
  const { engine, play } = useServices();
  const status = useApp((s) => s.authStatus);
  const journal = useApp((s) => s.executionJournal);
  // Opening the wrapped summary is its moment: the one place the "wrapped" sound plays.
  useEffect(() => {
    if (route === "/coach/wrapped") play("wrapped");
  }, [route, play]);
  const shell = useApp((s) => s.shell);
  const home = useApp((s) => s.home);
  const { figures: f } = useToday();
  const tabs = sectionTabs(route);
  const signedIn = status === "signed_in" || status === "syncing_initial";
  return (
    <section className="page" data-testid="cloud-route">
      <h1>{tabs && route.startsWith("/settings") ? "Settings" : tabs ? "Allocation" : title}</h1>
      {tabs && <Tabs route={route} items={tabs} />}
      {tabs && <h2 className="section">{title}</h2>}
      <div className="card">
        <h2>On this Mac</h2>
        <p>
          Active today: <span data-testid="cloud-active">{f ? duration(f.activeMs) : "—"}</span> · day score {home?.metrics.focusQualityScore ?? "—"} · {shell?.pendingBlocks ?? 0} blocks waiting for upload.
        </p>
      </div>
      <div className="card">
        <h2>{signedIn ? "From your account" : "Sign in for more"}</h2>
        <p>
          {signedIn
            ? `Your account adds ${cloudText(route)}; it appears here after the next sync.`
            : `Signing in adds ${cloudText(route)}, and keeps your activity when you change Macs.`}
        </p>
        {signedIn && journal !== null && (
          <p className="muted" data-testid="execution-journal">
            Execution journal: {journalSummary(journal)}
          </p>
        )}
        {!signedIn && (
          <button className="primary" onClick={() => void engine.signIn()}>
            Sign in
          </button>
        )}
      </div>
    </section>
  );
}
