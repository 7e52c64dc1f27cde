// What listening holds in memory: 30 minutes of a recording through the page's block feed (the
// module's PulseListener, fed as the page's audio thread hands blocks over), with the module's
// heap every five minutes. Not a timed test: it prints the figures. Run from web/ after build.sh:
//   node bench/listen_memory.mjs [minutes]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const module_path = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist', 'turbotape.js');
const minutes = Number(process.argv[2] || 30);
const frames_per_block = 2048;   // as the page's audio thread gathers them
const picture_interval_s = 0.5;  // as often as the page draws the histogram
const channels = 2;              // an input as a sound card gives it: the tape on both channels
const rate = 44100;

// A fresh instance of the module, loaded as the page's script would be.
async function load_module() {
  const loader = { exports: {} };
  new Function('module', 'exports', 'require', '__filename', '__dirname', readFileSync(module_path, 'utf8'))(
    loader, loader.exports, createRequire(module_path), module_path, dirname(module_path));
  return loader.exports();
}

// Pseudo-random program bytes (xorshift32), loaded at $0801.
function program(size, seed) {
  const bytes = new Uint8Array(size + 2);
  bytes.set([0x01, 0x08]);
  let state = seed;
  for (let i = 2; i < bytes.length; i += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[i] = state & 0xFF;
  }
  return bytes;
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

// The recording comes from an instance of its own, so that its making leaves nothing in the heap
// that is measured.
const recorder = await load_module();
const programs = [];
for (let seconds = 0, seed = 1; seconds < minutes * 60; seed += 1) {
  programs.push({ bytes: program(55000, seed), entries: [1] });
  const made = recorder.record(programs, false, false);
  if (made.error) throw new Error(made.error);
  seconds = made.samples / made.sample_rate;
}
const wav = recorder.record(programs, false, false).wav;
const samples = wav.subarray(44, 44 + Math.min(wav.length - 44, minutes * 60 * rate));
console.log(`recording: ${programs.length} programs of 55000 bytes, ${(samples.length / rate / 60).toFixed(1)} minutes at ${rate} Hz, ` +
            `${channels} channels (${mb(samples.length * channels * 4)} as the page's float samples)`);

const turbotape = await load_module();
const before = turbotape.heap();
const listener = new turbotape.PulseListener(rate, channels, 'auto');
const block = new Float32Array(frames_per_block);
let files = 0;
let broken = 0;
let next_picture = 0;
let next_report = 5 * 60 * rate;
const began = performance.now();
for (let start = 0; start < samples.length; start += frames_per_block) {
  const count = Math.min(frames_per_block, samples.length - start);
  for (let i = 0; i < count; i += 1) block[i] = (samples[start + i] - 128) / 128;
  for (let channel = 0; channel < channels; channel += 1) {
    listener.block(count).set(block.subarray(0, count));
    listener.measure(channel, count);
  }
  const heard = listener.heard();
  files += heard.files.length;
  broken += heard.files.filter((found) => found.verdict !== 'ok').length;
  if (start >= next_picture) {
    next_picture += picture_interval_s * rate;
    listener.picture();
  }
  if (start + count >= next_report) {
    next_report += 5 * 60 * rate;
    const heap = turbotape.heap();
    console.log(`  after ${((start + count) / rate / 60).toFixed(0).padStart(2)} minutes: heap ${mb(heap.obtained)} obtained, ` +
                `${mb(heap.in_use)} in use; ${files} files listed`);
  }
}
const result = listener.finish();
if (result.error) throw new Error(result.error);
const took = (performance.now() - began) / 1000;
const after = turbotape.heap();
console.log(`listened: ${files} files listed while playing (${broken} not ok), ${result.files.length} in all; ` +
            `TAP data ${mb(result.tap.length)}, T64 ${mb(result.t64?.length || 0)}`);
console.log(`module heap: ${mb(before.obtained)} before, peak ${mb(after.obtained)} ` +
            `(${mb(after.in_use)} in use at the end); its memory ${mb(turbotape.HEAPU8.length)}`);
console.log(`fed in ${took.toFixed(1)} s, ${(samples.length / rate / took).toFixed(0)} times real time`);
listener.delete();
