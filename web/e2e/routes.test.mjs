import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openWindow, sharedBrowserAndBackend, shot } from "./harness.mjs";

const MAIN_ROUTES = [
  "/", "/timeline", "/allocation", "/allocation/mapping", "/allocation/reports",
  "/insights", "/insights/activity", "/insights/analysis", "/insights/app-domain", "/insights/focus", "/insights/weekly",
  "/focus", "/coach", "/coach/sessions", "/coach/wrapped", "/coach/patterns", "/coach/health", "/coach/alerts", "/coach/wellness",
  "/coach/review", "/coach/recovery", "/coach/health-index", "/coach/sessions-schedule", "/coach/sessions-active", "/coach/metrics-catalog",
  "/settings", "/settings/privacy", "/settings/personalization", "/settings/system-model", "/settings/notifications", "/settings/billing",
  "/notifications", "/tasks", "/timetable", "/tracking", "/reports", "/setup",
];
const AGENT_ROUTES = [
  "/desktop-agent", "/desktop-agent/live-timeline", "/desktop-agent/activity-insights", "/desktop-agent/review-assign",
  "/desktop-agent/focus-block", "/desktop-agent/privacy-controls", "/desktop-agent/device-settings",
];

describe("every route of both windows", () => {
  const shared = sharedBrowserAndBackend();

  for (const [window, routes] of [["main", MAIN_ROUTES], ["agent-status", AGENT_ROUTES]]) {
    it(`${window}: renders every route without a console error`, async () => {
      // The agent window is 392 px wide: its pages are checked at that size.
      const viewport = window === "agent-status" ? { width: 392, height: 560 } : undefined;
      const { page, context, errors } = await openWindow(shared.browser, shared.backend, { window, route: routes[0], ...(viewport ? { viewport } : {}) });
      for (const route of routes) {
        await page.evaluate((r) => (window.location.hash = `#${r}`), route);
        await page.waitForSelector(".page");
        await page.waitForLoadState("networkidle");
        const heading = await page.locator(".page").first().textContent();
        assert.ok(heading && heading.length > 0, `${route} shows content`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 1, `${route} fits the window's width (${overflow} px over)`);
        await shot(page, `${window}${route === "/" ? "-home" : route.replace(/\//g, "-")}`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it("the main window's navigation moves between routes", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend);
    await page.getByRole("navigation", { name: "Main" }).getByText("Timeline").click();
    await page.waitForSelector('[data-testid="timeline"]');
    assert.equal(new URL(page.url()).hash, "#/timeline");
    assert.ok(!page.url().includes("uiToken"), "the token is taken from the address once and removed from it");
    // The editor block: b-01 of the fake program, the seeded editor block of the real one.
    await page.locator(".block-item").filter({ hasText: "engine.cc" }).first().click();
    assert.equal(await page.locator('[data-testid="sig-shape"]').getAttribute("data-value"), "write_heavy");
    assert.equal(await page.locator('[data-testid="sig-mode"]').getAttribute("data-value"), "desktop.code_editing");
    // The details say it in words; no stored identifier shows.
    const details = await page.locator('[data-testid="block-details"]').textContent();
    assert.match(details, /Mostly typing/);
    assert.match(details, /Code editing/);
    assert.doesNotMatch(details, /write_heavy|native_coarse|scrollBurst|desktop\.code_editing|_/);
    await shot(page, "main-timeline-block-details");
    await page.getByRole("navigation", { name: "Main" }).getByText("Today").click();
    await page.waitForSelector('[data-testid="home"]');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("dark appearance follows the system", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend, { colorScheme: "dark" });
    await page.waitForSelector('[data-testid="home"]');
    const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
    assert.equal(bg, "#14171d");
    await shot(page, "main-home-dark");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("without a transport the page says the bridge is unavailable", async () => {
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${shared.backend.url}/`);
    await page.waitForSelector('[data-testid="error-text"]');
    assert.match(await page.locator('[data-testid="error-text"]').textContent(), /Native bridge unavailable/);
    await shot(page, "main-no-transport");
    await context.close();
  });
});
