// Writes the interface's two sounds, synthesised here so no outside recording ships: the
// notification alert (two soft bell tones) and the "wrapped" summary (a rising four-note
// arpeggio). Output is deterministic; a file is rewritten only when its bytes change, so the
// build does not see fresh sources on every run.  Usage: node scripts/make-sounds.mjs
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The sounds are committed; a checkout whose node_modules predate the encoder keeps them as they
// are instead of failing the build.
let Mp3Encoder;
try {
  ({ Mp3Encoder } = await import("@breezystack/lamejs"));
} catch {
  console.log("make-sounds: the MP3 encoder is not installed (npm ci adds it); keeping the committed sounds");
  process.exit(0);
}

const RATE = 22_050;
const out = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "sounds");

/** A bell-like note: a sine with two soft overtones under a fast attack and exponential decay. */
function note(buf, startS, freq, lengthS, gain) {
  const start = Math.round(startS * RATE);
  const n = Math.round(lengthS * RATE);
  for (let i = 0; i < n && start + i < buf.length; i++) {
    const t = i / RATE;
    const env = Math.min(1, t / 0.006) * Math.exp(-t * (4.2 / lengthS));
    const w = 2 * Math.PI * freq * t;
    buf[start + i] += gain * env * (Math.sin(w) + 0.28 * Math.sin(2 * w) + 0.08 * Math.sin(3.01 * w));
  }
}

function render(lengthS, notes) {
  const buf = new Float32Array(Math.round(lengthS * RATE));
  for (const [at, freq, len, gain] of notes) note(buf, at, freq, len, gain);
  const peak = buf.reduce((m, v) => Math.max(m, Math.abs(v)), 0) || 1;
  const pcm = new Int16Array(buf.length);
  for (let i = 0; i < buf.length; i++) pcm[i] = Math.round((buf[i] / peak) * 0.8 * 32767);
  return pcm;
}

function mp3(pcm) {
  const encoder = new Mp3Encoder(1, RATE, 64);
  const parts = [];
  for (let i = 0; i < pcm.length; i += 1152) parts.push(encoder.encodeBuffer(pcm.subarray(i, i + 1152)));
  parts.push(encoder.flush());
  return Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));
}

const SOUNDS = {
  // E6 then B5: short and unobtrusive, for a notification.
  "vesperly-alert.mp3": render(0.6, [
    [0, 1318.5, 0.35, 1],
    [0.12, 987.8, 0.45, 0.85],
  ]),
  // C5 E5 G5 C6 rising, the last one held: a small fanfare for a summary.
  "vesperly-wrapped.mp3": render(1.3, [
    [0, 523.25, 0.5, 0.8],
    [0.13, 659.25, 0.5, 0.8],
    [0.26, 783.99, 0.55, 0.85],
    [0.39, 1046.5, 0.9, 1],
  ]),
};

mkdirSync(out, { recursive: true });
for (const [name, pcm] of Object.entries(SOUNDS)) {
  const file = join(out, name);
  const bytes = mp3(pcm);
  if (existsSync(file) && readFileSync(file).equals(bytes)) continue;
  writeFileSync(file, bytes);
  console.log(`wrote ${file} (${bytes.length} B)`);
}
