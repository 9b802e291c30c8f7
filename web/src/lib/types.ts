// Shapes of the program's replies and event details as the interface reads them. Members the
// interface does not read are left open.
export type AuthStatus = "signed_out" | "signing_in" | "syncing_initial" | "signed_in" | "error";

export interface Permissions {
  accessibility: boolean;
  browser_automation: boolean;
  native_input_monitoring: boolean;
  idle_detection: boolean;
  browser_context_source: string;
  browser_context_ready: boolean;
  details: string[];
}

export interface CaptureSnapshot {
  timestampMs: number;
  sourceType: string;
  appName: string | null;
  domain: string | null;
  title: string | null;
  iconUrl?: string | null;
  captureLevel?: string;
  idleSeconds?: number;
  isPrivate?: boolean;
  excluded?: boolean;
  metadata?: unknown;
  surfaceKind?: string | null;
  [k: string]: unknown;
}

export interface ShellSnapshot {
  deviceId?: string;
  deviceName?: string;
  platform?: string;
  trackingEnabled?: boolean;
  privateMode?: boolean;
  captureLevel?: string;
  permissions?: Permissions;
  pendingBlocks?: number;
  lastSyncAtMs?: number | null;
  currentSnapshot?: CaptureSnapshot | null;
  hasStoredAuthToken?: boolean;
  excludedApps?: string[];
  excludedDomains?: string[];
}

export interface SupervisorStatus {
  running: boolean;
  pausedReason: string | null;
  lastTickAtMs: number | null;
  nextTickAtMs: number | null;
  stableTicks: number;
  lastSignature: string | null;
  lastError: string | null;
}

export interface ActivityBlock {
  localBlockId: string;
  startedAtMs: number;
  endedAtMs: number;
  durationMinutes: number;
  sourceType: string;
  appName: string | null;
  domain: string | null;
  title: string | null;
  iconUrl: string | null;
  captureLevel: string;
  idleSeconds: number;
  switchCount: number;
  sampleCount: number;
  targetCategory: string | null;
  targetProjectId: string | null;
  localClassification: string | null;
  synced: boolean;
  isPrivate: boolean;
  metadata: unknown;
  interactionShape: string | null;
  interactionMode: string | null;
  interactionConfidence: number | null;
  interactionSource: string | null;
  interactionEvidence: unknown;
  surfaceKind: string | null;
  resolvedContext: unknown;
  resolutionMeta: unknown;
  visibleContexts: unknown;
  meetingOverlayJson?: string;
  workflowClass?: string;
}

export interface SyncLogEntry {
  createdAtMs: number;
  success: boolean;
  count: number;
  message: string;
}

export interface AgentBootstrap extends ShellSnapshot {
  dbReady: boolean;
  excludedApps: string[];
  excludedDomains: string[];
  recentActivity: ActivityBlock[];
  syncLogs: SyncLogEntry[];
}

export interface HomeSummary {
  subtitle: string;
  metrics: {
    focusQualityScore: number;
    focusQualityDelta: number | null;
    activeTimeMinutes: number;
    longestFocusMinutes: number;
    longestFocusLabel: string;
    interruptionRiskLabel: string;
    interruptionRiskDetail: string;
  };
  timeBreakdown: { label: string; minutes: number; sharePct: number; color: string }[];
  projectAllocation: { projectId: string | null; label: string; minutes: number; sharePct: number; color: string }[];
  projects: { id: string; name: string; color: string | null }[];
  topProjectId: string | null;
  todayInsight: { title: string; body: string };
  nextFocus: { title: string; body: string };
}

export interface BootSnapshot {
  shell: ShellSnapshot;
  home: HomeSummary | null;
  recentActivity: ActivityBlock[];
  localWorkstreams: { key: string; label: string; kind?: string; minutes: number }[];
  updatedAtMs: number;
}

export interface ScoreComponent {
  key: string;
  label: string;
  score: number;
  value: string;
  detail: string;
}
export interface InsightScore {
  score: number;
  previousScore: number | null;
  delta: number | null;
  trend: string;
  windowLabel: string;
  components: ScoreComponent[];
  whyChanged: string[];
}
export interface EvidenceCard {
  label: string;
  value: string;
  detail: string;
  trend: string;
  status: string;
}
export interface WeeklyInsights {
  today: {
    trackedMinutes: number;
    focusMinutes: number;
    meetingMinutes: number;
    contextSwitches: number;
    longestBlockMinutes: number;
    distractionMinutes: number;
  };
  trend: { day: string; focusMinutes: number; meetingMinutes: number; totalMinutes: number; focusQualityScore: number }[];
  focusQuality: InsightScore;
  consistency: InsightScore;
  calibration: { personalized: boolean; sampleDays: number; label: string };
  evidence: { meetingLoad: EvidenceCard; switchDensity: EvidenceCard; overtimeRisk: EvidenceCard; distractionExposure: EvidenceCard };
  insights: string[];
}

export interface MappingRule {
  id: string;
  label: string;
  source: string | null;
  sourceType: string | null;
  matchType: string;
  pattern: string;
  targetCategory: string | null;
  targetProjectId: string | null;
  confidenceScore: number | null;
  evidenceCount: number | null;
  lastLearnedAt: string | null;
  isActive: boolean;
  updatedAt: string;
}

export interface LocalWorkstream {
  id: string;
  key: string;
  name: string;
  nameSource: string | null;
  kind: string;
  sourceType: string;
  appName: string | null;
  domain: string | null;
  lastTitle: string | null;
  firstSeenAt: string;
  lastSeenAt: string;
  blockCount: number;
  totalMinutes: number;
  linkedProjectId: string | null;
  [k: string]: unknown;
}

export interface ExtensionStatus {
  connected: boolean;
  lastSeenMs: number;
  transportMode: string;
}

export interface NativeHttpResponse {
  status: number;
  url: string;
  contentType: string | null;
  body: string;
  headers: Record<string, string>;
}
