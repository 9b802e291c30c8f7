// A real browser drives the native messaging host: Debian's Chromium loads the unpacked test
// extension (its fixed key gives it a known id) in a persistent profile whose own
// NativeMessagingHosts folder holds the manifest, and the extension's connectNative exchange gets
// an "auth-token" answer from the host and a "status" answer relayed from a running bridge.
// Usage: node host_e2e.mjs PROFILE_DIR EXTENSION_DIR EXPECTED_TOKEN EXPECTED_SECRET
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';

const [profile, extension, token, secret] = process.argv.slice(2);

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  // Running as root, Chromium needs the no-sandbox switch, which Playwright passes for this.
  chromiumSandbox: false,
  args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`],
  env: process.env,
});
try {
  let [worker] = context.serviceWorkers();
  if (!worker) worker = await context.waitForEvent('serviceworker', { timeout: 30000 });
  assert.equal(new URL(worker.url()).host, 'dnbedlhikipclgfpkgjppaocogjbjjah');

  const replies = await worker.evaluate(
    (messages) => self.exchange(messages),
    [
      { type: 'auth-token', requestId: 'a1' },
      { type: 'status', requestId: 's1' },
    ],
  );
  assert.deepEqual(replies[0], { requestId: 'a1', token });
  assert.deepEqual(replies[1], {
    bridgeSecret: secret,
    connected: true,
    deviceId: 'IOPlatformUUID" = "8A1B2C3D-0000-4000-8000-00000000E2E0',
    hasAuthToken: true,
    platform: 'macos',
    requestId: 's1',
    version: '1.0.14',
  });
  console.log('native messaging end to end: auth-token and relayed status answered');
} finally {
  await context.close();
}
