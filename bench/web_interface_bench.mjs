// Measures the web interface as the program embeds it: the Brotli-compressed size of web/dist
// (quality 11, file by file) and, in Debian's chromium, the time from navigation to the first
// painted boot data (the "vesperly:boot-data-painted" mark), cold and with the boot cache.
// Run after `npm run build` in web/:  node bench/web_interface_bench.mjs [runs]
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const root = fileURLToPath(new URL("../", import.meta.url));
const dist = join(root, "web", "dist");
const runs = Number(process.argv[2] ?? 15);

function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

let raw = 0;
let compressed = 0;
const rows = [];
for (const f of files(dist)) {
  const data = readFileSync(f);
  const br = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length } });
  raw += data.length;
  compressed += br.length;
  rows.push([relative(dist, f), data.length, br.length]);
}
for (const [name, r, c] of rows) console.log(`asset ${name.padEnd(36)} ${String(r).padStart(8)} B  brotli ${String(c).padStart(7)} B`);
console.log(`assets total: ${rows.length} files, ${raw} B raw, ${compressed} B brotli (${(compressed / 1024).toFixed(1)} KiB)`);

const { launchBrowser, startBackend } = await import(join(root, "web", "e2e", "harness.mjs"));
const browser = await launchBrowser();
const backend = await startBackend();
const measure = async (context) => {
  const page = await context.newPage();
  await page.goto(`${backend.url}/?uiToken=${backend.token}`);
  await page.waitForFunction(() => performance.getEntriesByName("vesperly:boot-data-painted").length > 0);
  const t = await page.evaluate(() => performance.getEntriesByName("vesperly:boot-data-painted")[0].startTime);
  await page.close();
  return t;
};
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The machine's floor: first paint of a page without any script, in the same browser.
const floor = async (context) => {
  const page = await context.newPage();
  await page.goto("data:text/html,<p>baseline</p>");
  await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0);
  const t = await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0].startTime);
  await page.close();
  return t;
};
const base = [];
const cold = [];
const warm = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext();
  base.push(await floor(context));
  cold.push(await measure(context)); // first start: nothing cached
  warm.push(await measure(context)); // next start: painted from the stored boot cache
  await context.close();
}
console.log(`first paint of a script-free page (machine floor), ${runs} runs: median ${median(base).toFixed(1)} ms`);
console.log(`navigation to first painted boot data, ${runs} runs: cold median ${median(cold).toFixed(1)} ms (max ${Math.max(...cold).toFixed(1)}), with boot cache median ${median(warm).toFixed(1)} ms (max ${Math.max(...warm).toFixed(1)})`);
await backend.close();
await browser.close();
