import { describe, expect, it, vi } from "vitest";
import { COMMAND_NAMES, CommandClient, timeLimitError } from "./client";
import { parseDeepLink } from "./deepLink";
import { createSoundPlayer } from "./sounds";
import { resolveWindowLabel } from "./windowLabel";

describe("window label", () => {
  const fail = () => Promise.reject("no such command");
  const cases = [
    { name: "global wins", global: "agent-status", http: false, query: null, ask: fail, want: "agent-status" },
    { name: "no global: asks the program", global: undefined, http: false, query: null, ask: () => Promise.resolve("agent-status"), want: "agent-status" },
    { name: "no global, get_window_label fails: main", global: undefined, http: false, query: null, ask: fail, want: "main" },
    { name: "program answers nonsense: main", global: undefined, http: false, query: null, ask: () => Promise.resolve(42), want: "main" },
    { name: "outside the shell: query parameter", global: undefined, http: true, query: "agent-status", ask: fail, want: "agent-status" },
    { name: "outside the shell, no parameter: main", global: undefined, http: true, query: null, ask: fail, want: "main" },
  ] as const;
  it.each(cases)("$name", async (c) => {
    await expect(
      resolveWindowLabel({ global: c.global, httpFallback: c.http, queryWindow: c.query, askProgram: c.ask }),
    ).resolves.toBe(c.want);
  });
});

describe("command client time limit", () => {
  it("fails a call that exceeds 8,000 ms naming the command and the limit", async () => {
    vi.useFakeTimers();
    try {
      const client = new CommandClient(() => new Promise(() => undefined));
      const p = client.call("get_boot_snapshot");
      const seen = p.catch((e) => e);
      await vi.advanceTimersByTimeAsync(7999);
      let settled = false;
      void p.catch(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const err = await seen;
      expect(err).toBe(timeLimitError("get_boot_snapshot", 8000));
      expect(err).toContain("get_boot_snapshot");
      expect(err).toContain("8000");
    } finally {
      vi.useRealTimers();
    }
  });
  it("the relay command has no limit", async () => {
    vi.useFakeTimers();
    try {
      let resolve: (v: unknown) => void = () => undefined;
      const client = new CommandClient(() => new Promise((r) => (resolve = r)));
      const p = client.call("native_http_json", { request: {} });
      await vi.advanceTimersByTimeAsync(60_000);
      resolve({ status: 200 });
      await expect(p).resolves.toEqual({ status: 200 });
    } finally {
      vi.useRealTimers();
    }
  });
  it("passes the program's error text through and counts calls", async () => {
    const client = new CommandClient(() => Promise.reject("DB read connection not initialized"));
    await expect(client.call("get_agent_bootstrap")).rejects.toBe("DB read connection not initialized");
    expect(client.calls).toBe(1);
  });
  it("without a transport fails with the bridge-unavailable text", async () => {
    await expect(new CommandClient(null).call("get_boot_snapshot")).rejects.toMatch(/Native bridge unavailable/);
  });
});

describe("deep-link addresses", () => {
  const cases: [string, string, boolean][] = [
    ["host with trailing slash and both parameters", "vesperly-desktop://auth-complete/?sessionId=s1&secret=k1", true],
    ["host without slash", "vesperly-desktop://auth-complete?sessionId=s1&secret=k1", true],
    ["path form", "vesperly-desktop:auth-complete?sessionId=s1&secret=k1", true],
    ["missing secret", "vesperly-desktop://auth-complete/?sessionId=s1", false],
    ["empty secret", "vesperly-desktop://auth-complete/?sessionId=s1&secret=", false],
    ["other host", "vesperly-desktop://auth-started/?sessionId=s1&secret=k1", false],
    ["deeper path", "vesperly-desktop://auth-complete/more?sessionId=s1&secret=k1", false],
    ["other scheme", "https://auth-complete/?sessionId=s1&secret=k1", false],
    ["not an address", "auth-complete", false],
  ];
  it.each(cases)("%s", (_n, address, accepted) => {
    const r = parseDeepLink(address);
    expect(r.kind === "auth-complete").toBe(accepted);
    if (r.kind === "auth-complete") expect(r).toEqual({ kind: "auth-complete", sessionId: "s1", secret: "k1" });
  });
});

describe("sound rate limits", () => {
  const cases = [
    { sound: "notification", at: [0, 1999, 2000, 3000, 4000], played: [true, false, true, false, true], volume: 0.72 },
    { sound: "wrapped", at: [0, 4999, 5000, 9999, 10000], played: [true, false, true, false, true], volume: 0.82 },
  ] as const;
  it.each(cases)("$sound", (c) => {
    let t = 0;
    const play = vi.fn();
    const player = createSoundPlayer(play, () => t);
    const got = c.at.map((at) => {
      t = at;
      return player(c.sound);
    });
    expect(got).toEqual(c.played);
    expect(play).toHaveBeenCalledTimes(c.played.filter(Boolean).length);
    expect(play.mock.calls[0]?.[1]).toBe(c.volume);
  });
  it("the two sounds have separate limits, and a failing sound is ignored", () => {
    const player = createSoundPlayer(() => Promise.reject(new Error("NotAllowedError")), () => 0);
    expect(player("notification")).toBe(true);
    expect(player("wrapped")).toBe(true);
  });
});

describe("the client's command names", () => {
  it("are exactly the program's command table", async () => {
    const { readFileSync } = await import("node:fs");
    const table = readFileSync(new URL("../../../src/commands/command_table.cc", import.meta.url), "utf8");
    const program = [...table.matchAll(/\{"([a-z_]+)", k/g)].map((m) => m[1]).sort();
    expect(program).toHaveLength(62);
    expect([...COMMAND_NAMES].sort()).toEqual(program);
  });
});
