// The live-snapshot rules: the revision of pushed snapshots only moves forward, and a snapshot
// that shows the same activity as the one on screen is not painted again.
import type { CaptureSnapshot } from "./types";

export interface LiveState {
  snapshot: CaptureSnapshot | null;
  revision: number | null;
  shownOnce: boolean;
}

export const emptyLive: LiveState = { snapshot: null, revision: null, shownOnce: false };

function metaText(s: CaptureSnapshot, key: string): string {
  const m = s.metadata;
  if (typeof m !== "object" || m === null || Array.isArray(m)) return "";
  const v = (m as Record<string, unknown>)[key];
  return typeof v === "string" ? v : "";
}

/** What makes two snapshots the same activity on screen. */
export function snapshotIdentity(s: CaptureSnapshot | null): string {
  if (!s) return "";
  return JSON.stringify([
    s.sourceType ?? "",
    s.appName ?? "",
    s.domain ?? "",
    s.title ?? "",
    metaText(s, "contextTitle"),
    metaText(s, "tabKey"),
    metaText(s, "workspaceHint"),
    !!s.isPrivate,
  ]);
}

/** Applies a pushed event; returns the same object when nothing changes. */
export function applyLiveEvent(state: LiveState, detail: { snapshot?: CaptureSnapshot | null; revision?: number }): LiveState {
  const revision = typeof detail.revision === "number" ? detail.revision : null;
  if (revision !== null && state.revision !== null && revision < state.revision) return state;
  const next = detail.snapshot ?? null;
  const nextRevision = revision ?? state.revision;
  if (state.shownOnce && snapshotIdentity(next) === snapshotIdentity(state.snapshot)) {
    return nextRevision === state.revision ? state : { ...state, revision: nextRevision };
  }
  return { snapshot: next, revision: nextRevision, shownOnce: true };
}

/** Applies a polled snapshot (polls carry no revision). */
export function applyLivePoll(state: LiveState, snapshot: CaptureSnapshot | null): LiveState {
  if (state.shownOnce && snapshotIdentity(snapshot) === snapshotIdentity(state.snapshot)) return state;
  return { ...state, snapshot, shownOnce: true };
}
