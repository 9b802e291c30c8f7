import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { external, launchBrowser, openWindow, shot, startBackend, until } from "./harness.mjs";

/** The boot cache's active time as the pages write a whole-minute figure. */
function cachedActiveText(bootCache) {
  const m = Math.max(0, JSON.parse(bootCache).home.metrics.activeTimeMinutes);
  return m < 1 ? "0s" : m >= 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m}m`;
}

describe("pages that change the program's state", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser.close());

  it("a settings change reaches update_capture_settings and the store", async () => {
    const backend = await startBackend();
    const { page, context, errors } = await openWindow(browser, backend, { route: "/settings" });
    await page.waitForSelector('[data-testid="tracking"]');
    await page.getByLabel("Capture level").first().selectOption("domain_only");
    await until(async () => (await backend.invoke("get_agent_shell_snapshot")).captureLevel === "domain_only", { what: "capture level stored" });
    await page.getByLabel("Add to Excluded domains").first().fill("news.example.org");
    await page.getByLabel("Add to Excluded domains").first().press("Enter");
    await until(async () => (await backend.invoke("get_agent_bootstrap")).excludedDomains.includes("news.example.org"), { what: "domain excluded" });
    await page.getByLabel("Tracking").uncheck();
    await until(async () => (await backend.invoke("get_agent_shell_snapshot")).trackingEnabled === false, { what: "tracking off" });
    await page.waitForFunction(() => document.querySelector('[data-testid="state-line"]')?.textContent?.includes("Capture Paused"));
    if (backend.program) {
      const updates = backend.program.state.calls.filter((c) => c.cmd === "update_capture_settings").map((c) => c.args.input);
      assert.deepEqual(updates, [{ captureLevel: "domain_only" }, { excludedDomains: ["news.example.org"] }, { trackingEnabled: false }]);
      assert.equal(backend.program.state.tray.toggleTrackingLabel, "Resume Tracking");
    }
    // The tray call may still be on its way when the page already shows the paused state.
    await until(async () => (await backend.shell()).tray?.toggleTrackingLabel === "Resume Tracking", { what: "tray paused" });
    await page.getByRole("button", { name: "Open System Settings" }).first().click();
    if (backend.program) await until(() => backend.program.state.permissionTargets[0] === "accessibility", { what: "pane opened" });
    await page.getByLabel("Tracking").check();
    await until(async () => (await backend.invoke("get_agent_shell_snapshot")).trackingEnabled === true, { what: "tracking on again" });
    await until(async () => (await backend.shell()).tray.toggleTrackingLabel === "Pause Tracking", { what: "tray follows" });
    await shot(page, "settings-changed");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("launch at login and the permission onboarding", async () => {
    const backend = await startBackend();
    const { page, context, errors } = await openWindow(browser, backend, { route: "/settings", onboarded: false });
    await page.getByLabel("Launch at login").check();
    await until(async () => (await backend.invoke("get_launch_at_login")) === true, { what: "launch at login on" });
    await page.evaluate(() => (window.location.hash = "#/setup"));
    await page.getByRole("button", { name: "Finish set-up" }).click();
    await page.waitForSelector('[data-testid="home"]');
    assert.equal(await page.evaluate(() => localStorage.getItem("vesperly.desktop.onboarding-complete.v1")), "true");
    await shot(page, "setup-finished");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("adds, edits and deletes a mapping rule", async () => {
    const backend = await startBackend();
    const { page, context, errors } = await openWindow(browser, backend, { route: "/allocation/mapping" });
    const rules = page.locator('[data-testid="mapping-rules"]');
    await rules.getByLabel("Pattern").fill("github.com");
    await rules.getByLabel("Match").selectOption("domain_contains");
    await rules.getByLabel("Category").selectOption("knowledge_synthesis");
    await rules.getByRole("button", { name: "Add rule" }).click();
    await page.waitForSelector('[data-testid="rule-row"]');
    let stored = await backend.invoke("list_local_mapping_rules");
    assert.equal(stored.length, 1);
    assert.deepEqual(
      { matchType: stored[0].matchType, pattern: stored[0].pattern, targetCategory: stored[0].targetCategory, source: stored[0].source },
      { matchType: "domain_contains", pattern: "github.com", targetCategory: "knowledge_synthesis", source: "manual" },
    );
    await rules.getByRole("button", { name: "Edit" }).click();
    await rules.getByLabel("Pattern").nth(1).fill("gitlab.example.org");
    await rules.getByRole("button", { name: "Save rule" }).click();
    await until(async () => (await backend.invoke("list_local_mapping_rules"))[0]?.pattern === "gitlab.example.org", { what: "rule edited" });
    stored = await backend.invoke("list_local_mapping_rules");
    assert.equal(stored.length, 1, "editing replaces the rule");
    await shot(page, "mapping-rule-added");
    await rules.getByRole("button", { name: /^Delete / }).click();
    await until(async () => (await backend.invoke("list_local_mapping_rules")).length === 0, { what: "rule deleted" });
    await page.waitForSelector('[data-testid="rule-row"]', { state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("assigns a block from the review queue", async () => {
    const backend = await startBackend();
    const { page, context, errors } = await openWindow(browser, backend, { window: "agent-status", route: "/desktop-agent/review-assign" });
    // The chat block: b-04 of the fake program, the seeded chat block of the real one.
    const item = page.locator(".review-item").filter({ hasText: "Chat" }).first();
    await item.waitFor();
    const blockId = (await item.getAttribute("data-testid")).replace(/^review-/, "");
    await item.getByLabel("Assign to").selectOption("operational_support");
    await item.getByRole("button", { name: "Assign" }).click();
    await item.waitFor({ state: "detached" });
    const rules = await backend.invoke("list_local_mapping_rules");
    assert.equal(rules.length, 1);
    assert.deepEqual({ matchType: rules[0].matchType, pattern: rules[0].pattern, targetCategory: rules[0].targetCategory }, { matchType: "app_equals", pattern: "Chat", targetCategory: "operational_support" });
    const queue = await backend.invoke("list_local_review_queue", { args: { days: 1 } });
    assert.ok(!queue.some((b) => b.localBlockId === blockId));
    await shot(page, "review-assigned");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("a dispatched live-snapshot event updates the agent window; an older revision does not", async () => {
    const backend = await startBackend();
    // The real program's tests share one store: whatever an earlier test left, capture runs here.
    if (external) await backend.invoke("update_capture_settings", { input: { trackingEnabled: true } });
    const { page, context, errors } = await openWindow(browser, backend, { window: "agent-status" });
    await page.waitForSelector('[data-testid="agent-status"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="live-app"]')?.textContent === "Code Editor");
    const dispatch = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent("vesperly:live-snapshot", { detail: d })), detail);
    // The real program pushes its own snapshots meanwhile; revisions far above its own keep them from overtaking these.
    const base = external ? 1_000_000_000 : 0;
    const snap = (appName, title) => ({ timestampMs: Date.now(), sourceType: "browser", appName, domain: "docs.example.org", title, metadata: {} });
    await dispatch({ snapshot: snap("Browser", "Design doc"), revision: base + 5 });
    await page.waitForFunction(() => document.querySelector('[data-testid="live-title"]')?.textContent === "Design doc");
    await dispatch({ snapshot: snap("Old App", "stale"), revision: base + 4 });
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[data-testid="live-app"]').textContent(), "Browser");
    if (backend.emit) {
      // The same event arriving over the test transport's event stream.
      backend.emit("vesperly:live-snapshot", { snapshot: snap("Terminal", "make test"), revision: base + 6 });
      await page.waitForFunction(() => document.querySelector('[data-testid="live-app"]')?.textContent === "Terminal");
      backend.emit("vesperly:supervisor-status", { running: false, pausedReason: "stopped", lastTickAtMs: Date.now() - 200_000, nextTickAtMs: null, stableTicks: 0, lastSignature: null, lastError: null });
      await page.waitForFunction(() => document.querySelector('[data-testid="state-line"]')?.textContent?.startsWith("Capture Stalled"));
      await until(() => backend.program.state.tray?.summary === "Capture Stalled \u00b7 Signed Out", { what: "tray state sent" });
      assert.equal(backend.program.state.tray.visualState, "syncing");
    }
    await shot(page, "agent-live-snapshot");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("the wrapped summary plays its sound once inside its interval, and the sound is a real one", async () => {
    const backend = await startBackend();
    const context = await browser.newContext();
    // Every play request is recorded instead of sounding: the page asks, the test counts.
    await context.addInitScript(() => {
      window.__plays = [];
      HTMLMediaElement.prototype.play = function () {
        window.__plays.push({ src: new URL(this.src).pathname, volume: this.volume });
        return Promise.resolve();
      };
    });
    const page = await context.newPage();
    const errors = [];
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    await page.goto(`${backend.url}/?uiToken=${backend.token}&window=main#/coach/wrapped`);
    await page.waitForSelector('[data-testid="cloud-route"]');
    await until(() => page.evaluate(() => window.__plays.length === 1), { what: "wrapped sound" });
    await page.evaluate(() => (window.location.hash = "#/coach"));
    await page.evaluate(() => (window.location.hash = "#/coach/wrapped"));
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.__plays), [{ src: "/sounds/vesperly-wrapped.mp3", volume: 0.82 }]);
    // Both files decode to sound that is not silence.
    for (const file of ["vesperly-wrapped.mp3", "vesperly-alert.mp3"]) {
      const peak = await page.evaluate(async (url) => {
        const data = await (await fetch(url)).arrayBuffer();
        const audio = await new OfflineAudioContext(1, 1, 22050).decodeAudioData(data);
        return audio.getChannelData(0).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      }, `/sounds/${file}`);
      assert.ok(peak > 0.3, `${file} peaks at ${peak}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("the stored boot cache is painted before the interface's own script has run", async () => {
    const backend = await startBackend();
    const first = await openWindow(browser, backend);
    await first.page.waitForSelector('[data-testid="active-time"]');
    const painted = cachedActiveText(await first.page.evaluate(() => localStorage.getItem("vesperly.desktop.boot-cache.v1")));
    const storage = await first.context.storageState();
    await first.context.close();
    const context = await browser.newContext({ storageState: storage });
    const page = await context.newPage();
    // The interface's main script never arrives: whatever shows came from the boot paint alone.
    const main = (await (await fetch(`${backend.url}/`)).text()).match(/src="\.\/(assets\/index-[^"]+\.js)"/)[1];
    await page.route(`**/${main}`, (route) => route.abort());
    await page.goto(`${backend.url}/?uiToken=${backend.token}`);
    await page.waitForSelector('[data-boot-paint="active-time"]');
    assert.equal(await page.locator('[data-boot-paint="active-time"]').textContent(), painted);
    await page.waitForFunction(() => performance.getEntriesByName("vesperly:boot-data-painted").length > 0);
    await shot(page, "main-boot-paint-only");
    await context.close();
    await backend.close();
  });

  it("a window whose transport fails to reach the program shows the error and keeps the cached boot data", { skip: external }, async () => {
    const backend = await startBackend();
    const first = await openWindow(browser, backend);
    await first.page.waitForSelector('[data-testid="active-time"]');
    // Without the day's blocks the page shows the cached summary's own figure.
    const painted = cachedActiveText(await first.page.evaluate(() => localStorage.getItem("vesperly.desktop.boot-cache.v1")));
    const storage = await first.context.storageState();
    await first.context.close();
    backend.program.invoke = async (cmd) => {
      if (cmd === "get_boot_snapshot" || cmd === "get_agent_bootstrap") throw "DB read connection not initialized";
      throw `Command ${cmd} not found`;
    };
    const context = await browser.newContext({ storageState: storage });
    const page = await context.newPage();
    await page.goto(`${backend.url}/?uiToken=${backend.token}`);
    await page.waitForSelector('[data-testid="error-text"]');
    assert.equal(await page.locator('[data-testid="active-time"]').textContent(), painted);
    assert.match(await page.locator('[data-testid="error-text"]').textContent(), /DB read connection not initialized/);
    await shot(page, "main-boot-failed-cached");
    await context.close();
    await backend.close();
  });
});
