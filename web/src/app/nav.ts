// The windows' navigation entries (route, label). Plain data: the boot paint draws the main
// window's sidebar from it before React has loaded.
export const MAIN_NAV: [string, string][] = [
  ["/", "Today"],
  ["/timeline", "Timeline"],
  ["/insights", "Insights"],
  ["/allocation", "Allocation"],
  ["/focus", "Focus"],
  ["/coach", "Coach"],
  ["/tasks", "Tasks"],
  ["/reports", "Reports"],
  ["/notifications", "Notifications"],
  ["/settings", "Settings"],
];

export const AGENT_NAV: [string, string][] = [
  ["/desktop-agent", "Status"],
  ["/desktop-agent/live-timeline", "Live timeline"],
  ["/desktop-agent/activity-insights", "Insights"],
  ["/desktop-agent/review-assign", "Review"],
  ["/desktop-agent/focus-block", "Focus"],
  ["/desktop-agent/privacy-controls", "Privacy"],
  ["/desktop-agent/device-settings", "Device"],
];

export const ALLOCATION_TABS: [string, string][] = [
  ["/allocation", "Workstreams"],
  ["/allocation/mapping", "Mapping rules"],
  ["/allocation/reports", "Reports"],
];

export const SETTINGS_TABS: [string, string][] = [
  ["/settings", "General"],
  ["/settings/privacy", "Privacy"],
  ["/settings/personalization", "Personalization"],
  ["/settings/notifications", "Notifications"],
  ["/settings/system-model", "System model"],
  ["/settings/billing", "Billing"],
  ["/setup", "Set-up"],
];

/** The tab row a route belongs to, so pages of the cloud service keep their section's tabs. */
export function sectionTabs(route: string): [string, string][] | null {
  if (route === "/allocation" || route.startsWith("/allocation/")) return ALLOCATION_TABS;
  if (route === "/settings" || route.startsWith("/settings/")) return SETTINGS_TABS;
  return null;
}
