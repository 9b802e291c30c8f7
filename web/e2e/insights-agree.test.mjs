// Insights over the real program on the seeded home, first thing after its start: two short
// days (yesterday's and today's few seconds each), for which the program's own figures rate the
// window's consistency 100 and today's focus strong, while the page, counting the seconds, has
// no focus figure yet. Nothing on the screen may contradict another thing on it.
// Runs only against a running `vesperly-dev ui` (VESPERLY_UI_URL), seeded by scripts/web-test.sh.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { external, openWindow, sharedBrowserAndBackend, shot } from "./harness.mjs";

const FOCUS_WORDS = [
  [/^Strong focus performance today/, (s) => s > 69],
  [/^Moderate focus today/, (s) => s > 39 && s <= 69],
  [/^Focus time is low/, (s) => s <= 39],
];

describe("insights that agree with themselves on two short days", { skip: !external }, () => {
  const shared = sharedBrowserAndBackend();

  it("consistency is of the active days, and the focus advice follows the focus figure", async (t) => {
    const program = await shared.backend.invoke("get_local_weekly_insights", { args: { days: 30 } });
    t.diagnostic(`program: consistency ${program.consistency.score} (${program.consistency.whyChanged.join("; ")}); advice ${program.insights.join("; ")}`);
    const { page, context, errors } = await openWindow(shared.browser, shared.backend, { route: "/insights/analysis" });
    await page.waitForSelector('[data-testid="consistency"]');
    await page.waitForSelector('[data-testid="advice"] li');
    // One read of the whole screen, so capture moving on cannot split it.
    const screen = await page.evaluate(() => {
      const q = (sel) => document.querySelector(sel)?.textContent?.trim() ?? null;
      return {
        focus: q('[data-testid="focus-quality-score"]'),
        consistency: q('[data-testid="consistency-score"]'),
        consistencyCard: q('[data-testid="consistency"]'),
        activeDays: q('[data-testid="active-days"]'),
        advice: [...document.querySelectorAll('[data-testid="advice"] li')].map((l) => l.textContent.trim()),
        all: document.querySelector(".page").textContent,
      };
    });
    t.diagnostic(JSON.stringify(screen));
    await shot(page, "insights-two-short-days");

    // The seeded home has yesterday and today; the window is thirty days.
    assert.equal(screen.activeDays, "Active days: 2 of the last 30");
    assert.match(screen.consistencyCard, /^Consistency of active days/);
    assert.match(screen.consistencyCard, /over those 2 days/);
    assert.doesNotMatch(screen.all, /Only \d+ of \d+ days had tracked activity/);

    const focusTexts = screen.advice.filter((a) => FOCUS_WORDS.some(([re]) => re.test(a)));
    if (screen.focus === "—") {
      assert.deepEqual(focusTexts, [], "no word on today's focus beside no focus figure");
    } else {
      const score = Number(screen.focus);
      assert.equal(focusTexts.length, 1, `one word on today's focus beside its figure ${score}`);
      const [, fits] = FOCUS_WORDS.find(([re]) => re.test(focusTexts[0]));
      assert.ok(fits(score), `"${focusTexts[0]}" beside focus quality ${score}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
