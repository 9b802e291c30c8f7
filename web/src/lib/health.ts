// Agent health model and the tray state derived from it. Pure functions of one window's state;
// each window computes them and sends the tray state when it changes.
import type { AuthStatus, ShellSnapshot, SupervisorStatus } from "./types";

export interface HealthInput {
  authStatus: AuthStatus;
  shell: ShellSnapshot | null;
  supervisor: SupervisorStatus | null;
  errorText: string | null;
  initialSyncFailed: boolean;
  uploadInFlight: boolean;
  nowMs: number;
}

export type TrackingState = "private" | "paused" | "running";
export type AccountState = "connected" | "signing_in" | "auth_error" | "local_only";
export type SyncState = "error" | "syncing" | "delayed" | "idle";
export type CaptureState = "paused" | "error" | "active" | "stalled";
export type AnalysisState = "delayed" | "current";
export type OverallState = "attention_needed" | "degraded" | "healthy";

export interface HealthModel {
  trackingState: TrackingState;
  accountState: AccountState;
  syncState: SyncState;
  captureState: CaptureState;
  analysisState: AnalysisState;
  overallState: OverallState;
  captureLabel: string;
  analysisLabel: string;
  syncLabel: string;
  accountLabel: string;
  stateLine: string;
}

export interface TrayState {
  visualState: string;
  summary: string;
  toggleTrackingLabel: string;
}

export const SYNC_DELAY_MS = 300_000;
export const TICK_STALE_MS = 90_000;

export function deriveHealth(i: HealthInput): HealthModel {
  const shell = i.shell;
  const trackingState: TrackingState = shell?.privateMode
    ? "private"
    : shell?.trackingEnabled === false
      ? "paused"
      : "running";

  let accountState: AccountState;
  if (i.authStatus === "signed_in" || i.authStatus === "syncing_initial") accountState = "connected";
  else if (i.authStatus === "signing_in") accountState = "signing_in";
  else if (i.authStatus === "error") accountState = shell ? "connected" : "auth_error";
  else accountState = "local_only";

  const pending = shell?.pendingBlocks ?? 0;
  const lastSync = shell?.lastSyncAtMs ?? null;
  let syncState: SyncState;
  if (i.errorText || i.initialSyncFailed) syncState = "error";
  else if (i.authStatus === "syncing_initial" || i.uploadInFlight) syncState = "syncing";
  else if (pending > 0 && accountState === "connected" && (lastSync === null || i.nowMs - lastSync > SYNC_DELAY_MS))
    syncState = "delayed";
  else syncState = "idle";

  const sup = i.supervisor;
  let captureState: CaptureState;
  if (trackingState !== "running") captureState = "paused";
  else if (sup && (sup.pausedReason === "error" || !!sup.lastError)) captureState = "error";
  else if (!sup) captureState = "active";
  else if (!sup.running || sup.lastTickAtMs == null || i.nowMs - sup.lastTickAtMs > TICK_STALE_MS)
    captureState = "stalled";
  else captureState = "active";

  const analysisState: AnalysisState = captureState === "stalled" || captureState === "error" ? "delayed" : "current";
  const overallState: OverallState =
    captureState === "error" || syncState === "error"
      ? "attention_needed"
      : captureState === "stalled" || syncState === "delayed" || analysisState === "delayed"
        ? "degraded"
        : "healthy";

  const captureLabel = {
    active: "Capture Active",
    paused: "Capture Paused",
    stalled: "Capture Stalled",
    error: "Capture Error",
  }[captureState];
  const analysisLabel = analysisState === "current" ? "Analysis Current" : "Analysis Delayed";
  const syncLabel = {
    syncing: "Syncing",
    delayed: "Sync Delayed",
    error: "Sync Needs Attention",
    idle: "Sync Idle",
  }[syncState];
  const accountLabel = {
    connected: "Connected",
    signing_in: "Connecting",
    auth_error: "Auth Error",
    local_only: "Signed Out",
  }[accountState];
  const last = accountLabel === "Connected" ? syncLabel : accountLabel;
  const stateLine = `${captureLabel} \u2022 ${analysisLabel} \u2022 ${last}`;
  return {
    trackingState,
    accountState,
    syncState,
    captureState,
    analysisState,
    overallState,
    captureLabel,
    analysisLabel,
    syncLabel,
    accountLabel,
    stateLine,
  };
}

export function deriveTrayState(h: HealthModel): TrayState {
  const visualState =
    h.overallState === "attention_needed" || h.captureState === "error"
      ? "warning"
      : h.syncState === "syncing" || h.syncState === "delayed" || h.captureState === "stalled"
        ? "syncing"
        : h.trackingState;
  const summary = h.accountState === "connected" ? h.stateLine : `${h.captureLabel} \u00b7 ${h.accountLabel}`;
  return {
    visualState,
    summary,
    toggleTrackingLabel: h.trackingState === "running" ? "Pause Tracking" : "Resume Tracking",
  };
}

export function sameTrayState(a: TrayState | null, b: TrayState): boolean {
  return !!a && a.visualState === b.visualState && a.summary === b.summary && a.toggleTrackingLabel === b.toggleTrackingLabel;
}
