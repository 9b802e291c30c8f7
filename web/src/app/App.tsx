// The router: the route lives in the address fragment; each window has its default route and
// frame. Unknown routes fall back to the window's default view.
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";
import { useApp } from "./context";
import { AgentFrame, MainFrame } from "./Frame";
import { Home } from "./pages/Home";
import { KEYS } from "../lib/storedKeys";

// Only the home view is in the first script: the other views load when first opened, so the
// boot data paints sooner.
const AgentRoute = lazy(() => import("./pages/Agent").then((m) => ({ default: m.AgentRoute })));
const Allocation = lazy(() => import("./pages/Allocation").then((m) => ({ default: m.Allocation })));
const CloudRoute = lazy(() => import("./pages/Cloud").then((m) => ({ default: m.CloudRoute })));
const Insights = lazy(() => import("./pages/Insights").then((m) => ({ default: m.Insights })));
const Settings = lazy(() => import("./pages/Settings").then((m) => ({ default: m.Settings })));
const Setup = lazy(() => import("./pages/Settings").then((m) => ({ default: m.Setup })));
const Timeline = lazy(() => import("./pages/Timeline").then((m) => ({ default: m.Timeline })));

function Loading({ children }: { children: ReactNode }) {
  return <Suspense fallback={<p className="muted loading">Loading…</p>}>{children}</Suspense>;
}

export function routeFromHash(hash: string, fallback: string): string {
  const r = hash.replace(/^#/, "");
  return r.startsWith("/") ? r.replace(/(.)\/+$/, "$1") : fallback;
}

function useRoute(fallback: string): string {
  const [route, setRoute] = useState(() => routeFromHash(window.location.hash, fallback));
  useEffect(() => {
    const on = () => setRoute(routeFromHash(window.location.hash, fallback));
    window.addEventListener("hashchange", on);
    return () => window.removeEventListener("hashchange", on);
  }, [fallback]);
  return route;
}

const CLOUD_TITLES: [string, string][] = [
  ["/allocation/reports", "Allocation reports"],
  ["/settings/personalization", "Personalization"],
  ["/settings/notifications", "Notification settings"],
  ["/settings/system-model", "System model"],
  ["/settings/billing", "Billing"],
  ["/focus", "Focus"],
  ["/coach", "Coach"],
  ["/notifications", "Notifications"],
  ["/tasks", "Tasks"],
  ["/timetable", "Timetable"],
  ["/tracking", "Tracking"],
  ["/reports", "Reports"],
];

function MainRoute({ route }: { route: string }) {
  const cloud = CLOUD_TITLES.find(([r]) => route === r || route.startsWith(r + "/"));
  if (cloud) return <CloudRoute route={route} title={cloud[1]} />;
  if (route === "/timeline") return <Timeline />;
  if (route === "/insights" || route.startsWith("/insights/")) return <Insights route={route} />;
  if (route === "/allocation" || route.startsWith("/allocation/")) return <Allocation route={route} />;
  if (route === "/settings" || route.startsWith("/settings/")) return <Settings route={route} />;
  if (route === "/setup") return <Setup />;
  if (route.startsWith("/desktop-agent")) return <AgentRoute route={route} />;
  return <Home />;
}

/** The main window's first route: set-up until the onboarding is complete, else the address's. */
export function firstRoute(hash: string, onboarded: boolean): string | null {
  return !onboarded && routeFromHash(hash, "") === "" ? "/setup" : null;
}

export function App() {
  const label = useApp((s) => s.windowLabel);
  useEffect(() => {
    if (label !== "main") return;
    let onboarded = true;
    try {
      onboarded = window.localStorage.getItem(KEYS.onboardingComplete) === "true";
    } catch {
      onboarded = true;
    }
    const first = firstRoute(window.location.hash, onboarded);
    if (first) window.location.hash = `#${first}`;
    // Once per window start: later visits to "/" are the user's choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const fallback = label === "agent-status" ? "/desktop-agent" : "/";
  const route = useRoute(fallback);
  if (label === "agent-status") {
    return (
      <AgentFrame route={route}>
        <Loading>
          <AgentRoute route={route} />
        </Loading>
      </AgentFrame>
    );
  }
  return (
    <MainFrame route={route}>
      <Loading>
        <MainRoute route={route} />
      </Loading>
    </MainFrame>
  );
}
