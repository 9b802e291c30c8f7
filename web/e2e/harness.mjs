// Page-test harness: Debian's chromium through playwright-core (never a downloaded browser), a
// test backend per test, console-error collection and screenshots under the build folder.
//
// The backend is the in-process fake (server.mjs) unless VESPERLY_UI_URL and VESPERLY_UI_TOKEN
// name a running `vesperly-dev ui`; tests that look inside the fake program skip then.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { createFakeProgram } from "./fake-program.mjs";
import { startTestBackend } from "./server.mjs";

const REPO = fileURLToPath(new URL("../../", import.meta.url));
export const SCREENSHOT_DIR = process.env.VESPERLY_SCREENSHOT_DIR ?? join(REPO, "build", "web-screenshots");
mkdirSync(SCREENSHOT_DIR, { recursive: true });

export const external = !!(process.env.VESPERLY_UI_URL && process.env.VESPERLY_UI_TOKEN);

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.VESPERLY_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// One browser and one backend for the cases of a describe block: opened before them, closed after.
// Call it inside the describe callback; the fields are set once the cases run.
export function sharedBrowserAndBackend() {
  const shared = { browser: null, backend: null };
  before(async () => {
    shared.browser = await launchBrowser();
    shared.backend = await startBackend();
  });
  after(async () => {
    await shared.backend?.close();
    await shared.browser?.close();
  });
  return shared;
}

export async function startBackend(programOpts = {}) {
  if (external) {
    const url = process.env.VESPERLY_UI_URL;
    const token = process.env.VESPERLY_UI_TOKEN;
    return {
      url,
      token,
      program: null,
      emit: null,
      async invoke(cmd, args = {}) {
        const r = await fetch(`${url}/invoke`, { method: "POST", headers: { "content-type": "application/json", "x-vesperly-ui-token": token }, body: JSON.stringify({ cmd, args }) });
        const body = await r.json();
        if (r.status !== 200) throw body.error;
        return body;
      },
      /** What the console's stand-in shell was asked: {tray, windowCalls}. */
      async shell() {
        const r = await fetch(`${url}/shell`, { headers: { "x-vesperly-ui-token": token } });
        return r.json();
      },
      close: async () => undefined,
    };
  }
  const backend = await startTestBackend(createFakeProgram(programOpts));
  backend.shell = async () => ({ tray: backend.program.state.tray, windowCalls: [] });
  return backend;
}

/** Opens the interface as one window would; collects console errors and page errors. */
export async function openWindow(browser, backend, { window = "main", route, colorScheme = "light", viewport = { width: 1180, height: 820 }, onboarded = true } = {}) {
  const context = await browser.newContext({ colorScheme, viewport });
  // A first start opens the set-up; tests of other pages start as an onboarded user.
  if (onboarded) await context.addInitScript(() => localStorage.setItem("vesperly.desktop.onboarding-complete.v1", "true"));
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(`${m.text()} ${m.location()?.url ?? ""}`.trim());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  const hash = route ? `#${route}` : "";
  await page.goto(`${backend.url}/?uiToken=${backend.token}&window=${window}${hash}`);
  return { page, context, errors };
}

export async function shot(page, name) {
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name.replace(/[^a-z0-9-]+/gi, "_")}.png`), fullPage: true });
}

export async function until(fn, { timeout = 10_000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
