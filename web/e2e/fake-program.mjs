// An in-memory stand-in for the desktop program's commands, with replies shaped like the real
// ones (member names and order of the program's JSON writers), for page tests and the sync
// tests. native_http_json really performs the request through the given relay.
const DAY_MS = 86_400_000;

const PERMISSIONS = {
  accessibility: true,
  browser_automation: false,
  native_input_monitoring: true,
  idle_detection: true,
  browser_context_source: "none",
  browser_context_ready: false,
  details: ["Browser metadata unavailable. Install the extension or grant automation access."],
};

function iso(ms) {
  return new Date(ms).toISOString();
}

function localMidnight(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function makeBlock(id, startedAtMs, minutes, o = {}) {
  return {
    localBlockId: id,
    startedAtMs,
    endedAtMs: startedAtMs + minutes * 60_000,
    durationMinutes: minutes,
    sourceType: o.sourceType ?? "app",
    appName: o.appName ?? "Code Editor",
    domain: o.domain ?? null,
    title: o.title ?? "engine.cc",
    iconUrl: o.iconUrl ?? null,
    captureLevel: o.captureLevel ?? "deep_context",
    idleSeconds: o.idleSeconds ?? 0,
    switchCount: o.switchCount ?? 1,
    sampleCount: o.sampleCount ?? minutes * 4,
    targetCategory: o.targetCategory ?? null,
    targetProjectId: o.targetProjectId ?? null,
    // As the capture stores it: a class it gives is also the category.
    localClassification: o.localClassification ?? o.targetCategory ?? null,
    synced: o.synced ?? false,
    isPrivate: false,
    metadata: o.metadata ?? { surfaceKind: o.surfaceKind ?? "editor", contextTitle: o.contextTitle ?? "vesperly" },
    interactionShape: null,
    interactionMode: null,
    interactionConfidence: null,
    interactionSource: null,
    interactionEvidence: null,
    surfaceKind: o.surfaceKind ?? "editor",
    resolvedContext: null,
    resolutionMeta: null,
    visibleContexts: null,
    ...(o.workflowClass ? { workflowClass: o.workflowClass } : {}),
  };
}

/** The last hours' blocks: work, a meeting, browsing, chat; all already synced. */
export function todayBlocks(now = Date.now()) {
  // Inside today even just after midnight, as the program's today never reaches into yesterday.
  const t0 = Math.max(now - 200 * 60_000, localMidnight(now) + 60_000);
  const rows = [
    ["b-01", 0, 50, { appName: "Code Editor", title: "engine.cc", workflowClass: "deep_work" }],
    ["b-02", 55, 25, { appName: "Meetings", title: "Weekly planning", surfaceKind: "media", workflowClass: "workflow_management" }],
    ["b-03", 85, 20, { sourceType: "browser", appName: "Browser", domain: "github.com", title: "Pull request #12", surfaceKind: "browser", workflowClass: "knowledge_synthesis" }],
    ["b-04", 110, 15, { appName: "Chat", title: "#team", surfaceKind: "chat", workflowClass: "operational_support" }],
    ["b-05", 150, 40, { appName: "Code Editor", title: "store.cc", workflowClass: "deep_work" }],
  ];
  return rows
    .map(([id, off, min, o]) => makeBlock(id, t0 + off * 60_000, min, { ...o, synced: true }));
}

export function pendingBlocks(n, now = Date.now()) {
  const start = now - (n + 5) * 120_000;
  return Array.from({ length: n }, (_, i) =>
    makeBlock(`p-${String(i + 1).padStart(3, "0")}`, start + i * 120_000, 2, {
      appName: i % 3 === 0 ? "Browser" : "Code Editor",
      sourceType: i % 3 === 0 ? "browser" : "app",
      domain: i % 3 === 0 ? "docs.example.org" : null,
      surfaceKind: i % 3 === 0 ? "browser" : "editor",
      title: `item ${i + 1}`,
    }),
  );
}

function invalidArgs(key, cmd, cause) {
  return `invalid args \`${key}\` for command \`${cmd}\`: ${cause}`;
}

function need(cmd, args, key, type) {
  if (!args || typeof args !== "object" || !(key in args)) throw invalidArgs(key, cmd, `command ${cmd} missing required key ${key}`);
  const v = args[key];
  const ok = type === "object" ? typeof v === "object" && v !== null && !Array.isArray(v) : type === "array" ? Array.isArray(v) : typeof v === type;
  if (!ok) throw invalidArgs(key, cmd, `invalid type: ${JSON.stringify(v)}, expected ${type}`);
  return v;
}

export function createFakeProgram(opts = {}) {
  const now = opts.now ?? (() => Date.now());
  const s = {
    settings: { trackingEnabled: true, privateMode: false, captureLevel: "deep_context", excludedApps: [], excludedDomains: [] },
    blocks: [...todayBlocks(now()), ...(opts.pending ? pendingBlocks(opts.pending, now()) : [])],
    syncLogs: [],
    token: opts.token ?? null,
    tokenStoreFails: opts.tokenStoreFails ?? false,
    rules: [],
    links: new Map(),
    tray: null,
    opened: [],
    routes: [],
    calls: [],
    launchAtLogin: false,
    permissionTargets: [],
    flushReasons: [],
    deepLinks: opts.deepLinks ?? [],
    ruleSeq: 1,
    live: {
      timestampMs: now(),
      sourceType: "app",
      appName: "Code Editor",
      domain: null,
      title: "live.cc",
      iconUrl: null,
      captureLevel: "deep_context",
      idleSeconds: 0,
      isPrivate: false,
      excluded: false,
      metadata: { surfaceKind: "editor", contextTitle: "vesperly" },
      surfaceKind: "editor",
      resolvedContext: null,
      resolutionMeta: null,
      visibleContexts: null,
      isFrontmostWindow: true,
      screenIndex: 0,
      screenName: "Built-in",
      meetingOverlay: null,
    },
    supervisor: { running: true, pausedReason: null, lastTickAtMs: now(), nextTickAtMs: now() + 5000, stableTicks: 3, lastSignature: "app::Code Editor", lastError: null },
  };

  const visible = () =>
    s.blocks.filter(
      (b) =>
        !s.settings.excludedApps.some((a) => a.toLowerCase() === (b.appName ?? "").toLowerCase()) &&
        !s.settings.excludedDomains.some((d) => b.domain && (b.domain === d || b.domain.endsWith("." + d))),
    );
  const pending = () => visible().filter((b) => !b.synced).sort((a, b) => a.startedAtMs - b.startedAtMs);
  const lastSync = () => {
    const ok = s.syncLogs.filter((l) => l.success);
    return ok.length ? ok[ok.length - 1].createdAtMs : null;
  };
  // "Today" of the fake is the last 24 hours, so its fixture never falls across midnight.
  const today = () => visible().filter((b) => b.startedAtMs >= now() - DAY_MS).sort((a, b) => a.startedAtMs - b.startedAtMs);
  const shell = () => ({
    deviceId: "device-test-1",
    deviceName: "Test Mac",
    platform: "macos",
    backgroundMode: false,
    launchAgentLoaded: false,
    trackingEnabled: s.settings.trackingEnabled,
    privateMode: s.settings.privateMode,
    captureLevel: s.settings.captureLevel,
    permissions: PERMISSIONS,
    pendingBlocks: pending().length,
    lastSyncAtMs: lastSync(),
    lastProcessStartedAt: now() - 3600_000,
    lastProcessStartedAtMs: now() - 3600_000,
    lastCaptureTickAt: s.supervisor.lastTickAtMs,
    lastCaptureTickAtMs: s.supervisor.lastTickAtMs,
    lastRecoveryReason: null,
    currentSnapshot: s.settings.privateMode ? null : s.live,
    hasStoredAuthToken: !!s.token,
    plan: "free",
  });
  const home = () => {
    const blocks = today();
    const total = blocks.reduce((a, b) => a + b.durationMinutes, 0);
    const focus = blocks.filter((b) => b.workflowClass === "deep_work").reduce((a, b) => a + b.durationMinutes, 0);
    const meeting = blocks.filter((b) => b.appName === "Meetings").reduce((a, b) => a + b.durationMinutes, 0);
    const pct = (m) => (total ? Math.round((m * 100) / total) : 0);
    return {
      subtitle: total ? "Here is how today is going so far." : "No activity captured yet today.",
      metrics: {
        focusQualityScore: pct(focus),
        focusQualityDelta: null,
        activeTimeMinutes: total,
        longestFocusMinutes: 50,
        longestFocusLabel: "50m",
        interruptionRiskLabel: "Low",
        interruptionRiskDetail: "Few switches between long stretches.",
      },
      timeBreakdown: [
        { label: "Deep work", minutes: focus, sharePct: pct(focus), color: "#4f7cff" },
        { label: "Meetings", minutes: meeting, sharePct: pct(meeting), color: "#f59e0b" },
        { label: "Research", minutes: 20, sharePct: pct(20), color: "#10b981" },
        { label: "Support", minutes: 15, sharePct: pct(15), color: "#a855f7" },
      ],
      projectAllocation: [
        { projectId: null, label: "Code Editor · vesperly", minutes: 90, sharePct: pct(90), color: "#4f7cff" },
        { projectId: null, label: "Weekly planning meeting", minutes: 25, sharePct: pct(25), color: "#f59e0b" },
      ],
      projects: [],
      topProjectId: null,
      todayInsight: { title: "Protect your focus", body: "Block time for deep work." },
      nextFocus: { title: "Next focus", body: "Pick one task and close other apps." },
    };
  };
  const workstreams = () => {
    const groups = new Map();
    for (const b of today()) {
      const key = `workstream::${(b.appName ?? "").toLowerCase()}::${(b.metadata?.contextTitle ?? b.title ?? "").toLowerCase()}`;
      const g = groups.get(key) ?? { blocks: [], key };
      g.blocks.push(b);
      groups.set(key, g);
    }
    return [...groups.values()]
      .map(({ key, blocks }) => {
        const link = s.links.get(key);
        const first = blocks[0];
        const last = blocks[blocks.length - 1];
        return {
          id: `local-ws-${key}`,
          key,
          name: link?.customName ?? `${first.appName} · ${first.metadata?.contextTitle ?? first.title}`,
          nameSource: link?.customName ? "manual" : null,
          kind: "workstream",
          sourceType: first.sourceType,
          appName: first.appName,
          domain: first.domain,
          lastTitle: last.title,
          contextTitle: first.metadata?.contextTitle ?? null,
          activeDetail: null,
          detailType: null,
          workspaceHint: null,
          firstSeenAt: iso(first.startedAtMs),
          lastSeenAt: iso(last.endedAtMs),
          blockCount: blocks.length,
          totalMinutes: blocks.reduce((a, b) => a + b.durationMinutes, 0),
          linkedProjectId: link?.linkedProjectId ?? null,
          linkedProject: null,
        };
      })
      .sort((a, b) => b.totalMinutes - a.totalMinutes);
  };
  const bootstrap = () => {
    const sh = shell();
    return {
      dbReady: true,
      deviceId: sh.deviceId,
      deviceName: sh.deviceName,
      platform: sh.platform,
      trackingEnabled: sh.trackingEnabled,
      privateMode: sh.privateMode,
      captureLevel: sh.captureLevel,
      excludedApps: s.settings.excludedApps,
      excludedDomains: s.settings.excludedDomains,
      permissions: PERMISSIONS,
      pendingBlocks: sh.pendingBlocks,
      lastSyncAtMs: sh.lastSyncAtMs,
      currentSnapshot: sh.currentSnapshot,
      recentActivity: visible().slice().sort((a, b) => b.startedAtMs - a.startedAtMs).slice(0, 6),
      syncLogs: s.syncLogs.slice().reverse().slice(0, 8),
    };
  };
  const ruleMatches = (r, b) => {
    const p = r.pattern.toLowerCase();
    switch (r.matchType) {
      case "app_equals":
        return (b.appName ?? "").toLowerCase() === p;
      case "domain_contains":
        return (b.domain ?? "").toLowerCase().includes(p);
      case "title_contains":
        return (b.title ?? "").toLowerCase().includes(p);
      case "source_contains":
        return [b.appName, b.domain, b.title].some((f) => (f ?? "").toLowerCase().includes(p));
      default:
        return false;
    }
  };
  const reviewQueue = (days) => {
    const since = now() - Math.min(7, Math.max(1, days ?? 1)) * DAY_MS;
    for (const b of visible()) {
      // A category the capture gave stays; a matching rule gives its own to any other block, and
      // a block no rule matches keeps what it holds.
      if (b.startedAtMs < since || (b.targetCategory && b.localClassification)) continue;
      const r = s.rules.find((r) => ruleMatches(r, b));
      if (!r) continue;
      b.targetCategory = r.targetCategory ?? null;
      b.targetProjectId = r.targetProjectId ?? null;
    }
    return visible()
      .filter((b) => b.startedAtMs >= since && !b.targetCategory)
      .sort((a, b) => b.startedAtMs - a.startedAtMs)
      .slice(0, 50);
  };
  const insights = (days) => {
    const n = Math.min(30, Math.max(1, days ?? 7));
    const trend = [];
    for (let i = n - 1; i >= 0; i--) {
      const d = new Date(now() - i * DAY_MS);
      const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      const total = 200 + ((i * 37) % 120);
      const focus = Math.round(total * (0.3 + ((i * 13) % 40) / 100));
      trend.push({ day, focusMinutes: focus, meetingMinutes: 30 + ((i * 7) % 40), totalMinutes: total, focusQualityScore: Math.min(100, Math.floor((focus * 100) / total)) });
    }
    const comp = (key, label, score, value, detail) => ({ key, label, score, value, detail });
    const card = (label, value, detail, status) => ({ label, value, detail, trend: "flat", status });
    const t = today();
    return {
      today: {
        trackedMinutes: t.reduce((a, b) => a + b.durationMinutes, 0),
        focusMinutes: 90,
        meetingMinutes: 25,
        contextSwitches: t.reduce((a, b) => a + b.switchCount, 0),
        longestBlockMinutes: 50,
        distractionMinutes: 20,
      },
      trend,
      focusQuality: {
        score: 62,
        previousScore: 55,
        delta: 7,
        trend: "up",
        windowLabel: "Today",
        components: [
          comp("deepWork", "Deep work share", 70, "60%", "Share of tracked time in deep work"),
          comp("fragmentation", "Fragmentation", 55, "4 switches/h", "Context switches per hour"),
          comp("meetings", "Meeting load", 65, "25m", "Time in meetings"),
          comp("distraction", "Distraction", 58, "20m", "Personal and knowledge time"),
        ],
        whyChanged: ["More deep work than yesterday"],
      },
      consistency: {
        score: 71,
        previousScore: null,
        delta: null,
        trend: "flat",
        windowLabel: `Last ${n} days`,
        components: [comp("regularity", "Regular days", 75, `${trend.length} days`, "Days with tracked time"), comp("stability", "Stable focus", 67, "±12%", "Day-to-day focus variation")],
        whyChanged: [],
      },
      calibration: { personalized: false, sampleDays: trend.length, label: "Based on local activity on this Mac" },
      evidence: {
        meetingLoad: card("Meeting load", "18%", "of tracked time", "good"),
        switchDensity: card("Switch density", "4.1/h", "context switches per hour", "watch"),
        overtimeRisk: card("Overtime risk", "Low", "no late sessions", "good"),
        distractionExposure: card("Distraction exposure", "9%", "personal and knowledge time", "good"),
      },
      insights: ["Your longest focus stretch was 50 minutes.", "Mornings are your strongest focus time."],
    };
  };

  const handlers = {
    get_window_label: (_a, ctx) => ctx.window ?? "main",
    open_main_window: () => (s.opened.push("main"), true),
    open_agent_status_window: () => (s.opened.push("agent-status"), true),
    hide_current_window: () => true,
    open_main_window_route: (a, _ctx, cmd) => (s.routes.push(need(cmd, a, "route", "string")), s.opened.push("main"), true),
    set_tray_state: (a, _ctx, cmd) => {
      const input = need(cmd, a, "input", "object");
      for (const k of ["visualState", "summary", "toggleTrackingLabel"]) if (typeof input[k] !== "string") throw invalidArgs("input", cmd, `missing field \`${k}\``);
      s.tray = input;
      return true;
    },
    get_boot_snapshot: () => ({
      shell: shell(),
      home: home(),
      recentActivity: visible().slice().sort((a, b) => b.startedAtMs - a.startedAtMs).slice(0, 10),
      localWorkstreams: workstreams().slice(0, 8).map((w) => ({ key: w.key, label: w.name, kind: w.kind, minutes: w.totalMinutes })),
      updatedAtMs: now(),
    }),
    get_agent_shell_snapshot: shell,
    get_agent_bootstrap: bootstrap,
    get_local_home_summary: home,
    get_extension_status: () => ({ connected: false, lastSeenMs: 0, transportMode: "not_connected" }),
    detect_hour_format: () => "24h",
    update_capture_settings: (a, _ctx, cmd) => {
      const input = need(cmd, a, "input", "object");
      for (const k of ["trackingEnabled", "privateMode"]) if (k in input) s.settings[k] = !!input[k];
      if (typeof input.captureLevel === "string") s.settings.captureLevel = input.captureLevel;
      if (Array.isArray(input.excludedApps)) s.settings.excludedApps = input.excludedApps.map((x) => x.trim()).filter(Boolean).slice(0, 64);
      if (Array.isArray(input.excludedDomains)) s.settings.excludedDomains = input.excludedDomains.map((x) => x.trim().toLowerCase().replace(/^www\./, "")).filter(Boolean).slice(0, 64);
      s.supervisor = s.settings.privateMode
        ? { ...s.supervisor, running: false, pausedReason: "private_mode", nextTickAtMs: null }
        : !s.settings.trackingEnabled
          ? { ...s.supervisor, running: false, pausedReason: "tracking_disabled", nextTickAtMs: null }
          : { ...s.supervisor, running: true, pausedReason: null, lastTickAtMs: now() };
      return bootstrap();
    },
    refresh_live_snapshot: () => (s.settings.privateMode ? null : s.live),
    get_capture_supervisor_status: () => s.supervisor,
    flush_active_segment: (a, _ctx, cmd) => {
      const args = need(cmd, a, "args", "object");
      need(cmd, args, "reason", "string");
      s.flushReasons.push(args.reason);
      return true;
    },
    list_local_activity_blocks: (a) => {
      // Like the program, the listing ends with the live open segment when it overlaps the range.
      const live = s.settings.privateMode ? [] : [makeBlock("open_live", now() - 6 * 60_000, 6, { title: s.live.title, appName: s.live.appName })];
      if (a?.args) {
        const inRange = visible().filter((b) => b.startedAtMs >= a.args.startMs && b.startedAtMs <= a.args.endMs);
        const liveHere = live.filter((b) => b.endedAtMs >= a.args.startMs && b.startedAtMs <= a.args.endMs);
        return [...inRange, ...liveHere].sort((x, y) => x.startedAtMs - y.startedAtMs);
      }
      return [...today(), ...live];
    },
    get_pending_activity_blocks: (a, _ctx, cmd) => {
      const args = need(cmd, a, "args", "object");
      const limit = Math.max(1, args.limit ?? 100);
      return pending().slice(0, limit);
    },
    mark_blocks_synced: (a, _ctx, cmd) => {
      const args = need(cmd, a, "args", "object");
      const ids = new Set(need(cmd, args, "localBlockIds", "array"));
      for (const b of s.blocks) if (ids.has(b.localBlockId)) b.synced = true;
      return true;
    },
    record_sync_log: (a, _ctx, cmd) => {
      const args = need(cmd, a, "args", "object");
      s.syncLogs.push({ createdAtMs: now(), success: !!args.success, count: args.count, message: args.message });
      return true;
    },
    native_http_json: async (a, _ctx, cmd) => {
      const request = need(cmd, a, "request", "object");
      if (!opts.relay) throw "native_http_json: no relay configured";
      return opts.relay(request);
    },
    get_auth_token: () => s.token,
    set_auth_token: (a, _ctx, cmd) => {
      const token = need(cmd, a, "token", "string");
      if (s.tokenStoreFails) throw "security: User interaction is not allowed.";
      s.token = token;
      return true;
    },
    clear_auth_token: () => ((s.token = null), true),
    open_external_url: (a, _ctx, cmd) => {
      const url = need(cmd, a, "url", "string");
      if (!/^https?:\/\//i.test(url)) throw `open_external_url: blocked disallowed URL scheme in '${url.slice(0, 80)}'`;
      s.opened.push(url);
      opts.onOpenUrl?.(url);
      return true;
    },
    open_system_permission_settings: (a, _ctx, cmd) => (s.permissionTargets.push(need(cmd, a, "target", "string")), true),
    set_launch_at_login: (a, _ctx, cmd) => (s.launchAtLogin = need(cmd, a, "enabled", "boolean")),
    get_launch_at_login: () => s.launchAtLogin,
    get_local_weekly_insights: (a) => insights(a?.args?.days),
    list_local_workstreams: workstreams,
    update_local_workstream_link: (a, _ctx, cmd) => {
      const input = need(cmd, a, "input", "object");
      s.links.set(need(cmd, input, "key", "string"), input);
      return true;
    },
    list_local_mapping_rules: () => s.rules.slice(),
    upsert_local_mapping_rule: (a, _ctx, cmd) => {
      const input = need(cmd, a, "input", "object");
      for (const k of ["label", "matchType", "pattern"]) if (typeof input[k] !== "string") throw invalidArgs("input", cmd, `missing field \`${k}\``);
      const rule = {
        id: input.id ?? `rule_${s.ruleSeq++}`,
        label: input.label,
        source: input.source ?? "manual",
        sourceType: input.sourceType ?? null,
        matchType: input.matchType,
        pattern: input.pattern,
        targetCategory: input.targetCategory ?? null,
        targetProjectId: input.targetProjectId ?? null,
        confidenceScore: input.confidenceScore ?? null,
        evidenceCount: input.evidenceCount ?? null,
        lastLearnedAt: input.lastLearnedAt ?? null,
        isActive: true,
        updatedAt: iso(now()),
      };
      s.rules = [rule, ...s.rules.filter((r) => r.id !== rule.id)];
      return rule;
    },
    sync_local_learned_mapping_rules: (a, _ctx, cmd) => {
      const rules = need(cmd, a, "rules", "array");
      s.rules = [...s.rules.filter((r) => r.source !== "learned"), ...rules.map((r, i) => ({ ...r, id: r.id ?? `learned_rule_${i}`, source: "learned", isActive: true, updatedAt: iso(now()) }))];
      return true;
    },
    delete_local_mapping_rule: (a, _ctx, cmd) => {
      const id = need(cmd, a, "id", "string");
      s.rules = s.rules.filter((r) => r.id !== id);
      return true;
    },
    list_local_review_queue: (a) => reviewQueue(a?.args?.days),
    reprocess_day: (a, _ctx, cmd) => (need(cmd, a, "day", "string"), { blocksProcessed: today().length, workflowClassChanged: 0, meetingOverlayChanged: 0, reverseSmoothed: 0, durationMs: 3 }),
    get_device_gaps: () => [],
    "plugin:updater|check": () => null,
    "plugin:deep-link|get_current": () => (s.deepLinks.length ? s.deepLinks.slice() : null),
    "plugin:event|listen": () => 1,
    "plugin:event|unlisten": () => null,
    "plugin:process|restart": () => null,
  };

  return {
    state: s,
    shell,
    pending,
    async invoke(cmd, args, ctx = {}) {
      s.calls.push({ cmd, args, window: ctx.window ?? "main", at: now() });
      const h = handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return h(args ?? {}, ctx, cmd);
    },
  };
}
