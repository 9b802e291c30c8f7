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
