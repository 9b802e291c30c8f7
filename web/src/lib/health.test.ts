import { describe, expect, it } from "vitest";
import { deriveHealth, deriveTrayState, type HealthInput } from "./health";
import type { ShellSnapshot, SupervisorStatus } from "./types";

const NOW = 1_700_000_000_000;
const shell = (s: Partial<ShellSnapshot> = {}): ShellSnapshot => ({
  trackingEnabled: true,
  privateMode: false,
  pendingBlocks: 0,
  lastSyncAtMs: NOW - 10_000,
  ...s,
});
const sup = (s: Partial<SupervisorStatus> = {}): SupervisorStatus => ({
  running: true,
  pausedReason: null,
  lastTickAtMs: NOW - 5_000,
  nextTickAtMs: null,
  stableTicks: 1,
  lastSignature: null,
  lastError: null,
  ...s,
});
const input = (i: Partial<HealthInput> = {}): HealthInput => ({
  authStatus: "signed_in",
  shell: shell(),
  supervisor: sup(),
  errorText: null,
  initialSyncFailed: false,
  uploadInFlight: false,
  nowMs: NOW,
  ...i,
});

describe("tray state from the health model", () => {
  const cases: { name: string; in: HealthInput; visual: string; summary: string; toggle?: string; overall?: string }[] = [
    {
      name: "healthy and connected",
      in: input(),
      visual: "running",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Idle",
      overall: "healthy",
    },
    {
      name: "3 pending, last upload 301 s ago: delayed",
      in: input({ shell: shell({ pendingBlocks: 3, lastSyncAtMs: NOW - 301_000 }) }),
      visual: "syncing",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Delayed",
      overall: "degraded",
    },
    {
      name: "3 pending, last upload exactly 300 s ago: not yet delayed",
      in: input({ shell: shell({ pendingBlocks: 3, lastSyncAtMs: NOW - 300_000 }) }),
      visual: "running",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Idle",
    },
    {
      name: "pending but signed out is never delayed",
      in: input({ authStatus: "signed_out", shell: shell({ pendingBlocks: 3, lastSyncAtMs: NOW - 900_000 }) }),
      visual: "running",
      summary: "Capture Active \u00b7 Signed Out",
    },
    {
      name: "last tick 90,001 ms old: stalled",
      in: input({ supervisor: sup({ lastTickAtMs: NOW - 90_001 }) }),
      visual: "syncing",
      summary: "Capture Stalled \u2022 Analysis Delayed \u2022 Sync Idle",
      overall: "degraded",
    },
    {
      name: "last tick 90,000 ms old: still active",
      in: input({ supervisor: sup({ lastTickAtMs: NOW - 90_000 }) }),
      visual: "running",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Idle",
    },
    {
      name: "supervisor not running: stalled",
      in: input({ supervisor: sup({ running: false }) }),
      visual: "syncing",
      summary: "Capture Stalled \u2022 Analysis Delayed \u2022 Sync Idle",
    },
    {
      name: "no supervisor status known: active",
      in: input({ supervisor: null }),
      visual: "running",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Idle",
    },
    {
      name: "private mode",
      in: input({ shell: shell({ privateMode: true }), supervisor: sup({ running: false, pausedReason: "private_mode" }) }),
      visual: "private",
      summary: "Capture Paused \u2022 Analysis Current \u2022 Sync Idle",
      toggle: "Resume Tracking",
      overall: "healthy",
    },
    {
      name: "tracking paused while signed out",
      in: input({ authStatus: "signed_out", shell: shell({ trackingEnabled: false }) }),
      visual: "paused",
      summary: "Capture Paused \u00b7 Signed Out",
      toggle: "Resume Tracking",
    },
    {
      name: "supervisor error",
      in: input({ supervisor: sup({ lastError: "boom" }) }),
      visual: "warning",
      summary: "Capture Error \u2022 Analysis Delayed \u2022 Sync Idle",
      overall: "attention_needed",
    },
    {
      name: "an error text puts sync in error",
      in: input({ errorText: "ingest failed: HTTP 500" }),
      visual: "warning",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Needs Attention",
    },
    {
      name: "upload running",
      in: input({ uploadInFlight: true }),
      visual: "syncing",
      summary: "Capture Active \u2022 Analysis Current \u2022 Syncing",
    },
    {
      name: "signing in",
      in: input({ authStatus: "signing_in" }),
      visual: "running",
      summary: "Capture Active \u00b7 Connecting",
    },
    {
      name: "status error without a shell snapshot: auth error",
      in: input({ authStatus: "error", shell: null }),
      visual: "running",
      summary: "Capture Active \u00b7 Auth Error",
    },
    {
      name: "status error with a shell snapshot counts as connected",
      in: input({ authStatus: "error" }),
      visual: "running",
      summary: "Capture Active \u2022 Analysis Current \u2022 Sync Idle",
    },
  ];
  it.each(cases)("$name", (c) => {
    const h = deriveHealth(c.in);
    const t = deriveTrayState(h);
    expect(t.visualState).toBe(c.visual);
    expect(t.summary).toBe(c.summary);
    expect(t.toggleTrackingLabel).toBe(c.toggle ?? "Pause Tracking");
    if (c.overall) expect(h.overallState).toBe(c.overall);
  });
});
