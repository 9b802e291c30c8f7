// The router: the route lives in the address fragment; each window has its default route and
// frame. Unknown routes fall back to the window's default view.
import { useEffect, useState } from "react";
import { useApp } from "./context";
import { AgentFrame, MainFrame } from "./Frame";
import { AgentRoute } from "./pages/Agent";
import { Allocation } from "./pages/Allocation";
import { CloudRoute } from "./pages/Cloud";
import { Home } from "./pages/Home";
import { Insights } from "./pages/Insights";
import { Settings, Setup } from "./pages/Settings";
import { Timeline } from "./pages/Timeline";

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

export function App() {
  const label = useApp((s) => s.windowLabel);
  const fallback = label === "agent-status" ? "/desktop-agent" : "/";
  const route = useRoute(fallback);
  if (label === "agent-status") {
    return (
      <AgentFrame route={route}>
        <AgentRoute route={route} />
      </AgentFrame>
    );
  }
  return (
    <MainFrame route={route}>
      <MainRoute route={route} />
    </MainFrame>
  );
}
