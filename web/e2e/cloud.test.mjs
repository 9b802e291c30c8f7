// Sign-in and the upload of blocks through the page: the fake backend's native_http_json really
// sends each request, over HTTPS checked against a test CA, to the fake cloud service.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { GATEWAY_HOST, makeToken, startFakeCloud, WEB_DOMAIN } from "./fake-cloud.mjs";
import { external, launchBrowser, openWindow, shot, startBackend, until } from "./harness.mjs";
import { makeRelay } from "./relay.mjs";

describe("cloud sign-in and upload through the page", { skip: external && "needs the fake program's internals" }, () => {
  let browser;
  let cloud;
  let relay;
  before(async () => {
    browser = await launchBrowser();
    cloud = await startFakeCloud();
    relay = makeRelay({ ca: cloud.tls.ca, webDomain: WEB_DOMAIN, gatewayHosts: [GATEWAY_HOST], port: cloud.port });
  });
  after(async () => {
    await cloud.close();
    await browser.close();
  });
  const reset = () => {
    cloud.state.received.length = 0;
    cloud.clearFailures();
  };
  const logs = (backend) => backend.program.state.syncLogs.map((l) => l.message);

  it("130 pending blocks: one run of 5 batches of 25 at least 2,000 ms apart, then the rest", async () => {
    reset();
    const token = makeToken("page-user", Math.floor(Date.now() / 1000) + 86400 * 30);
    cloud.issue(token);
    const backend = await startBackend({ pending: 130, token, relay });
    const { page, context, errors } = await openWindow(browser, backend);
    await until(() => logs(backend).includes("Synced 125 activity blocks"), { timeout: 30_000, what: "first run" });
    const ingests = cloud.requests("/api/desktop/ingest");
    assert.deepEqual(ingests.slice(0, 5).map((r) => r.body.blocks.length), [25, 25, 25, 25, 25]);
    for (let i = 1; i < 5; i++) assert.ok(ingests[i].at - ingests[i - 1].at >= 2000, `pause before batch ${i + 1}`);
    assert.ok(cloud.requests("/api/desktop/heartbeat").length >= 1);
    assert.ok(cloud.requests("/api/desktop/ingest-signature").length >= 5);
    await until(() => logs(backend).includes("Synced 5 activity blocks"), { timeout: 30_000, what: "second run" });
    assert.equal(backend.program.pending().length, 0);
    assert.deepEqual(cloud.requests("/api/desktop/ingest").map((r) => r.body.blocks.length), [25, 25, 25, 25, 25, 5]);
    await page.waitForFunction(() => document.querySelector('[data-testid="notice"]')?.textContent?.includes("Uploaded"));
    await shot(page, "cloud-uploaded");
    assert.ok(cloud.state.received.length > 0);
    assert.ok(!JSON.stringify(backend.program.state.syncLogs).includes(token), "no sync log holds the token");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("browser sign-in stores the token, opens the main window and runs the first upload", async () => {
    reset();
    let approved = null;
    const backend = await startBackend({
      pending: 3,
      relay,
      onOpenUrl: (url) => {
        const session = new URL(url).searchParams.get("session");
        if (session) approved = cloud.approve(session);
      },
    });
    const { page, context, errors } = await openWindow(browser, backend);
    await page.getByRole("button", { name: "Sign in" }).first().click();
    await until(() => approved, { what: "sign-in page opened" });
    await until(() => backend.program.state.token === approved.token, { timeout: 8000, what: "token stored" });
    await until(() => backend.program.state.opened.includes("main"), { what: "main window opened" });
    await until(() => logs(backend).includes("Initial sync: drained 3 blocks"), { timeout: 15_000, what: "first upload" });
    await page.waitForSelector("text=Sign out");
    await shot(page, "cloud-signed-in");
    await page.getByRole("button", { name: "Sign out" }).click();
    await until(() => backend.program.state.token === null, { what: "token cleared" });
    assert.deepEqual(backend.program.state.flushReasons, ["sign_out"]);
    await page.waitForSelector("text=Sign in");
    assert.equal(await page.evaluate(() => localStorage.getItem("vesperly.desktop.force-signed-out.v1")), "true");
    await shot(page, "cloud-signed-out");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });

  it("deep-link sign-in stores the token and opens the main window", async () => {
    reset();
    let backend;
    let emittedAt = 0;
    backend = await startBackend({
      relay,
      onOpenUrl: (url) => {
        const session = new URL(url).searchParams.get("session");
        if (!session) return;
        const { secret } = cloud.approve(session);
        emittedAt = Date.now();
        backend.emit("vesperly:deep-link", [`vesperly-desktop://auth-complete/?sessionId=${session}&secret=${secret}`]);
      },
    });
    const { page, context, errors } = await openWindow(browser, backend, { window: "agent-status" });
    await page.getByRole("button", { name: "Sign in" }).first().click();
    await until(() => backend.program.state.token, { timeout: 8000, what: "token stored" });
    assert.ok(Date.now() - emittedAt < 2500, "the deep link completed the sign-in before the regular poll");
    await until(() => backend.program.state.opened.includes("main"), { what: "main window opened" });
    await shot(page, "cloud-deep-link-signed-in");
    assert.deepEqual(errors, []);
    await context.close();
    await backend.close();
  });
});
