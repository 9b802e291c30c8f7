// The one store of a window's interface state. Every window's page has its own; React views
// read it through useAppState, the sync engine and the live loop write it with set().
import { useSyncExternalStore } from "react";
import { emptyLive, type LiveState } from "../lib/liveSnapshot";
import type { TrayState } from "../lib/health";
import type { WindowLabel } from "../lib/windowLabel";
import type { ActivityBlock, AuthStatus, BootSnapshot, HomeSummary, ShellSnapshot, SupervisorStatus } from "../lib/types";

export interface InitialSyncProgress {
  totalPending: number;
  syncedCount: number;
  remainingCount: number;
  phase: "uploading" | "completing" | "done" | "error";
  error?: string;
}

export type UpdaterStatus =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "up-to-date" }
  | { state: "downloading"; percent: number | null }
  | { state: "ready"; version: string }
  | { state: "installing" }
  | { state: "error"; message: string };

export interface AppState {
  windowLabel: WindowLabel;
  authStatus: AuthStatus;
  shell: ShellSnapshot | null;
  supervisor: SupervisorStatus | null;
  live: LiveState;
  boot: BootSnapshot | null;
  home: HomeSummary | null;
  initialSync: InitialSyncProgress | null;
  uploadInFlight: boolean;
  errorText: string | null;
  notice: string | null;
  expiresSoon: boolean;
  tray: TrayState | null;
  updater: UpdaterStatus;
  remoteStale: string | null;
  /** The account's home of today (every device), shown in place of this Mac's while known. */
  remoteHome: HomeSummary | null;
  /** The account's blocks of today, merged into the timeline (local blocks win). */
  remoteTimeline: ActivityBlock[] | null;
  /** The account's last execution journal, as the service sent it. */
  executionJournal: unknown;
  /** Grows whenever an upload or a settings change means the views should read again. */
  dataVersion: number;
  /** Grows (at most every few seconds) when the program says capture or the day changed. */
  liveVersion: number;
  /** The machine's clock preference from detect_hour_format. */
  hourFormat: "12h" | "24h" | "unknown";
}

export const initialState = (windowLabel: WindowLabel = "main"): AppState => ({
  windowLabel,
  authStatus: "signed_out",
  shell: null,
  supervisor: null,
  live: emptyLive,
  boot: null,
  home: null,
  initialSync: null,
  uploadInFlight: false,
  errorText: null,
  notice: null,
  expiresSoon: false,
  tray: null,
  updater: { state: "idle" },
  remoteStale: null,
  remoteHome: null,
  remoteTimeline: null,
  executionJournal: null,
  dataVersion: 0,
  liveVersion: 0,
  hourFormat: "unknown",
});

export class Store<S> {
  private listeners = new Set<() => void>();
  constructor(private state: S) {}
  get = (): S => this.state;
  set = (patch: Partial<S> | ((s: S) => Partial<S>)): void => {
    const p = typeof patch === "function" ? patch(this.state) : patch;
    let changed = false;
    for (const k of Object.keys(p) as (keyof S)[]) if (!Object.is(this.state[k], p[k])) changed = true;
    if (!changed) return;
    this.state = { ...this.state, ...p };
    for (const l of this.listeners) l();
  };
  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
}

export type AppStore = Store<AppState>;

export function useStoreState<S, T>(store: Store<S>, select: (s: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}
