// The pages over the real program while the simulator plays its working session: they follow
// capture while open, agree with each other, and reclassify past days through a rule's offer.
// Runs only against a running `vesperly-dev ui` (VESPERLY_UI_URL), seeded by scripts/web-test.sh:
// yesterday's editor and chat blocks captured under a clock set one day back, then the working
// session started just before this file runs.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { external, openWindow, sharedBrowserAndBackend, shot, until } from "./harness.mjs";

const DAY = 86_400_000;

function dayStart(ms, offset = 0) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() + offset);
  return d.getTime();
}

function dayKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

async function dayBlocks(backend, offset = 0) {
  const from = dayStart(Date.now(), offset);
  return backend.invoke("list_local_activity_blocks", { args: { startMs: from, endMs: dayStart(from, 1) - 1 } });
}

const text = async (page, testId) => (await page.locator(`[data-testid="${testId}"]`).first().textContent())?.trim();

describe("pages over the real program during the working session", { skip: !external }, () => {
  const shared = sharedBrowserAndBackend();

  it("Today changes while it stays open", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend);
    await page.waitForSelector('[data-testid="breakdown"] li');
    // The day's figures as the page shows them (a minute reads "1m" for all of its seconds, so
    // the breakdown's and the meeting card's finer figures count too).
    const figures = async () => (await page.locator(".cards, [data-testid='breakdown']").allTextContents()).join(" | ");
    const first = await figures();
    await until(async () => (await figures()) !== first, { timeout: 90_000, interval: 500, what: `Today's figures to move on from ${first}` });
    // No reload happened: the same document is still open.
    assert.equal(await page.evaluate(() => performance.getEntriesByType("navigation").length), 1);
    await shot(page, "live-today-changed");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("the timeline shows its lanes, zooms to an hour and moves to yesterday", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend, { route: "/timeline" });
    await page.waitForSelector('svg.lanes');
    const lanes = await page.locator("svg.lanes g[data-lane]").evaluateAll((gs) => gs.map((g) => g.getAttribute("data-lane")));
    assert.deepEqual(lanes, ["apps", "meetings", "away", "gaps"]);
    await until(async () => (await page.locator('rect[data-lane="apps"]').count()) > 0, { what: "today's application blocks" });
    await page.getByRole("button", { name: "1 hour", exact: true }).click();
    await shot(page, "live-timeline-hour");
    await page.getByRole("button", { name: "Earlier day" }).click();
    await until(async () => (await page.locator('[data-testid="timeline-day"]').getAttribute("data-day")) === dayKey(Date.now() - DAY), { what: "yesterday" });
    await page.getByRole("button", { name: "Day", exact: true }).click();
    await until(async () => (await page.locator(".block-item").filter({ hasText: "Chat" }).count()) > 0, { what: "yesterday's chat block" });
    await shot(page, "live-timeline-yesterday");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("Today's active time equals Insights' tracked time, and no shares of one whole pass 100 %", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend);
    const read = async () => {
      await page.evaluate(() => (window.location.hash = "#/"));
      await page.waitForSelector('[data-testid="breakdown"] li');
      const today = await text(page, "active-time");
      const breakdown = await page.locator('[data-testid="breakdown"] li').evaluateAll((ls) => ls.map((l) => Number(l.getAttribute("data-pct"))));
      const allocation = await page.locator('[data-testid="allocation"] .bar-row').evaluateAll((rs) => rs.map((r) => Number(r.getAttribute("data-pct"))));
      await page.evaluate(() => (window.location.hash = "#/insights"));
      await page.waitForSelector('[data-testid="tracked-today"]');
      const insights = await text(page, "tracked-today");
      return { today, insights, breakdown, allocation };
    };
    // Capture moves on between the two reads; the same moment gives the same figure.
    const seen = await until(async () => {
      const r = await read();
      return r.today === r.insights ? r : null;
    }, { timeout: 60_000, interval: 200, what: "Today and Insights to agree" });
    const sum = (xs) => xs.reduce((a, b) => a + b, 0);
    assert.ok([0, 100].includes(sum(seen.breakdown)), `breakdown shares ${seen.breakdown} sum to ${sum(seen.breakdown)}`);
    assert.ok(sum(seen.allocation) <= 100, `allocation shares ${seen.allocation} sum past 100`);
    await shot(page, "live-insights-agree");
    await page.evaluate(() => (window.location.hash = "#/"));
    await page.waitForSelector('[data-testid="breakdown"] li');
    await shot(page, "live-today-shares");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("Apps & domains names every captured application, and the coffee break reads as away", async () => {
    const { page, context, errors } = await openWindow(shared.browser, shared.backend, { route: "/insights/app-domain" });
    // The session has reached its call and its break once a "system" observation is stored.
    const blocks = await until(async () => {
      const list = await dayBlocks(shared.backend);
      return list.some((b) => b.sourceType === "system" && b.idleSeconds >= 90) && list.some((b) => /zoom/i.test(b.appName ?? "")) ? list : null;
    }, { timeout: 150_000, interval: 1000, what: "the working session's call and coffee break" });
    const apps = [...new Set(blocks.filter((b) => b.sourceType !== "system" && b.endedAtMs > b.startedAtMs).map((b) => b.appName).filter(Boolean))];
    await until(async () => {
      const shown = await page.locator('[data-testid="top-apps"] li').evaluateAll((ls) => ls.map((l) => l.getAttribute("data-name")));
      return apps.every((a) => shown.includes(a));
    }, { timeout: 20_000, what: `Apps & domains to list ${apps.join(", ")}` });
    assert.ok((await page.locator('[data-testid="top-domains"] li').count()) > 0, "the browser's domains are listed");
    await shot(page, "live-apps-and-domains");
    await page.evaluate(() => (window.location.hash = "#/timeline"));
    const away = blocks.find((b) => b.sourceType === "system" && b.idleSeconds >= 90);
    const item = page.locator(`[data-testid="block-${away.localBlockId}"]`);
    await item.waitFor();
    assert.match(await item.textContent(), /Away/);
    assert.doesNotMatch(await item.textContent(), /Deep work/);
    assert.equal(await page.locator(`rect[data-block="${away.localBlockId}"]`).getAttribute("data-lane"), "away");
    await item.click();
    assert.equal(await text(page, "block-category"), "Away");
    await shot(page, "live-timeline-coffee-break");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("a new rule reclassifies yesterday's blocks after the page's offer, and so does its edit", async () => {
    // Yesterday's seeded editor and chat blocks; the earlier suites may have given one of them a
    // category already, so the rule is made for one still without.
    const open = (await dayBlocks(shared.backend, -1)).filter((b) => b.targetCategory === null && b.appName);
    assert.ok(open.length > 0, "yesterday holds a seeded block without a category");
    const app = open.find((b) => b.appName === "Chat")?.appName ?? open[0].appName;
    const target = open.some((b) => b.appName === app && b.workflowClass === "personal_other") ? "knowledge_synthesis" : "personal_other";
    const targetWords = target === "personal_other" ? "Personal" : "Research";
    const { page, context, errors } = await openWindow(shared.browser, shared.backend, { route: "/allocation/mapping" });
    const rules = page.locator('[data-testid="mapping-rules"]');
    await rules.getByLabel("Pattern").fill(app);
    await rules.getByLabel("Category").selectOption(target);
    const offered = await rules.getByLabel("Category").locator("option").allTextContents();
    assert.ok(offered.some((o) => /meetings/i.test(o)), `the categories name meetings: ${offered}`);
    await rules.getByRole("button", { name: "Add rule" }).click();
    const offer = page.locator('[data-testid="rule-offer"]');
    await offer.waitFor();
    await shot(page, "live-rule-offer");
    await offer.getByRole("button", { name: /^Apply/ }).click();
    await offer.waitFor({ state: "detached" });
    const ids = new Set(open.filter((b) => b.appName === app).map((b) => b.localBlockId));
    await until(async () => (await dayBlocks(shared.backend, -1)).filter((b) => ids.has(b.localBlockId)).every((b) => b.targetCategory === target), { what: `yesterday's ${app} blocks reclassified` });
    await page.evaluate(() => (window.location.hash = "#/timeline"));
    await page.getByRole("button", { name: "Earlier day" }).click();
    await until(async () => (await page.locator(".block-item").filter({ hasText: app }).filter({ hasText: targetWords }).count()) > 0, { what: `yesterday's timeline to show ${app} as ${targetWords}` });
    await shot(page, "live-rule-applied-yesterday");

    // The rule edited to another category: its offer moves the blocks its first version gave.
    const next = target === "personal_other" ? "knowledge_synthesis" : "personal_other";
    const nextWords = next === "personal_other" ? "Personal" : "Research";
    await page.evaluate(() => (window.location.hash = "#/allocation/mapping"));
    await rules.getByTestId("rule-row").filter({ hasText: app }).getByRole("button", { name: "Edit", exact: true }).click();
    const form = rules.locator("tr .rule-form");
    await form.getByLabel("Category").selectOption(next);
    await form.getByRole("button", { name: "Save rule" }).click();
    await offer.waitFor();
    await shot(page, "live-rule-edit-offer");
    await offer.getByRole("button", { name: /^Apply/ }).click();
    await offer.waitFor({ state: "detached" });
    await until(async () => (await dayBlocks(shared.backend, -1)).filter((b) => ids.has(b.localBlockId)).every((b) => b.targetCategory === next), { what: `yesterday's ${app} blocks moved to the edited rule's category` });
    await page.evaluate(() => (window.location.hash = "#/timeline"));
    await page.getByRole("button", { name: "Earlier day" }).click();
    await until(async () => (await page.locator(".block-item").filter({ hasText: app }).filter({ hasText: nextWords }).count()) > 0, { what: `yesterday's timeline to show ${app} as ${nextWords}` });
    await shot(page, "live-rule-edited-yesterday");
    assert.deepEqual(errors, []);
    await context.close();
  });
});
