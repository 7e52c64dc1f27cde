// What the browser tests share: the page served on 127.0.0.1, chromium driven headless, the
// native programs that give the reference bytes, and the inputs the tests build for themselves.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, writeFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const web_folder = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(web_folder, 'dist');
const programs_folder = process.env.TURBOTAPE_BIN;
export const screenshot_folder = process.env.SCREENSHOT_DIR || join(web_folder, 'dist', 'screenshots');

const content_types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves web/dist as a plain static host does, on a free port of 127.0.0.1.
function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': content_types[extname(file)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve_server) => {
    server.listen(0, '127.0.0.1', () => resolve_server(server));
  });
}

// A fresh browser on the served page; close() ends both. Every request the page makes is kept,
// so that a test can show the page needs nothing but its own files. With capture (a WAV file),
// the browser's audio input plays that file once, in real time, from the moment the page asks for
// the input, and the page is granted the input without a question.
export async function open_page({ width = 1280, height = 900, capture } = {}) {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const args = capture === undefined ? [] : [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${capture}%noloop`,
    '--autoplay-policy=no-user-gesture-required',
  ];
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || 'chromium', headless: true, args });
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(origin + '/');
  await wait_for_job(page, 0);
  return {
    page, origin, requests, errors,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// The number of the job the page ran last.
export async function current_job(page) {
  return Number(await page.getAttribute('#status', 'data-job'));
}

// Waits until a job later than after has ended; gives the status's state and text.
export async function wait_for_job(page, after, timeout = 30000) {
  await page.waitForFunction((previous) => {
    const status = document.getElementById('status');
    return Number(status.dataset.job) > previous && status.dataset.state !== 'busy'
      || previous === 0 && status.dataset.state === 'done';
  }, after, { timeout, polling: 50 });
  return {
    state: await page.getAttribute('#status', 'data-state'),
    text: (await page.textContent('#status')).trim(),
  };
}

// Runs an action that starts a job on the page and waits for that job's end.
export async function run_job(page, action, timeout) {
  const before = await current_job(page);
  await action();
  return wait_for_job(page, before, timeout);
}

// The bytes behind a download link of the page and the name it offers, read in the page itself
// (chromium holds back a page's downloads after a score of them).
export async function link_bytes(page, selector) {
  const { name, data_url } = await page.$eval(selector, async (link) => {
    const blob = await (await fetch(link.href)).blob();
    const reader = new FileReader();
    const read = new Promise((done) => { reader.onload = () => done(reader.result); });
    reader.readAsDataURL(blob);
    return { name: link.getAttribute('download'), data_url: await read };
  });
  return { name, bytes: Buffer.from(data_url.slice(data_url.indexOf(',') + 1), 'base64') };
}

// The bytes behind a download link of the page, as the browser saves them, with the name it offers.
export async function download(page, selector) {
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: saved.suggestedFilename(), bytes: readFileSync(await saved.path()) };
}

export function scratch_folder(label) {
  const folder = mkdtempSync(join(tmpdir(), `turbotape-web-${label}-`));
  return { folder, path: (name) => join(folder, name), remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// Runs one of the native programs in folder; gives its status and output.
export function run_program(name, args, { cwd, input = '' } = {}) {
  assert.ok(programs_folder, 'TURBOTAPE_BIN must name the folder of the native programs');
  const run = spawnSync(join(programs_folder, name), args, { cwd, input, maxBuffer: 1 << 26 });
  assert.ok(run.error === undefined, `${name} could not be run: ${run.error}`);
  return { status: run.status, stdout: run.stdout.toString('latin1') };
}

// Pseudo-random bytes from a seed (xorshift32), so that every run builds the same inputs.
export function random_bytes(count, seed) {
  const bytes = new Uint8Array(count);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < count; i += 1) {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    bytes[i] = state & 0xFF;
  }
  return bytes;
}

// A program file: the start address, low byte first, then the data.
export function program_file(start, data) {
  const bytes = new Uint8Array(2 + data.length);
  bytes[0] = start & 0xFF;
  bytes[1] = start >> 8;
  bytes.set(data, 2);
  return bytes;
}

// A P00 file: signature, the name padded with spaces to 16 bytes, two zero bytes, then the program file.
export function p00_file(name, start, data) {
  const program = program_file(start, data);
  const bytes = new Uint8Array(26 + program.length);
  bytes.set([...'C64File'].map((c) => c.charCodeAt(0)));
  bytes.fill(0x20, 8, 24);
  bytes.set([...name].map((c) => c.charCodeAt(0)), 8);
  bytes.set(program, 26);
  return bytes;
}

export function write_file(path, bytes) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

// ---- Audio in other forms than the 8-bit mono 44100 Hz WAV the encoder writes ----

// The samples of an 8-bit mono WAV file as values from -1 to 1 (the encoder's 44-byte header).
export function wav8_samples(wav) {
  const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  assert.equal(String.fromCharCode(...wav.subarray(36, 40)), 'data');
  const length = view.getUint32(40, true);
  const samples = new Float64Array(length);
  for (let i = 0; i < length; i += 1) samples[i] = (wav[44 + i] - 128) / 128;
  return samples;
}

// Linear interpolation to another sample rate.
export function resample(samples, from_rate, to_rate) {
  const out = new Float64Array(Math.floor(samples.length * to_rate / from_rate));
  for (let i = 0; i < out.length; i += 1) {
    const position = i * from_rate / to_rate;
    const left = Math.floor(position);
    const right = Math.min(left + 1, samples.length - 1);
    out[i] = samples[left] + (samples[right] - samples[left]) * (position - left);
  }
  return out;
}

const to_int16 = (value) => Math.max(-32768, Math.min(32767, Math.round(value * 32767)));

// A 16-bit PCM WAV file from one array of samples per channel.
export function wav16(channels, rate) {
  const frames = channels[0].length;
  const block = 2 * channels.length;
  const bytes = new Uint8Array(44 + frames * block);
  const view = new DataView(bytes.buffer);
  const text = (offset, value) => [...value].forEach((c, i) => { bytes[offset + i] = c.charCodeAt(0); });
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames * block, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels.length, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * block, true);
  view.setUint16(32, block, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, frames * block, true);
  for (let i = 0; i < frames; i += 1) {
    channels.forEach((samples, c) => view.setInt16(44 + i * block + 2 * c, to_int16(samples[i]), true));
  }
  return bytes;
}

// CRC-8 (polynomial 0x07) and CRC-16 (polynomial 0x8005), both from zero, as FLAC frames use them.
function crc(bytes, width, polynomial) {
  const top = 1 << (width - 1);
  const mask = (1 << width) - 1;
  let value = 0;
  for (const byte of bytes) {
    value ^= byte << (width - 8);
    for (let bit = 0; bit < 8; bit += 1) value = (value & top ? (value << 1) ^ polynomial : value << 1) & mask;
  }
  return value;
}

// The frame number of a FLAC frame header: coded like a UTF-8 character.
function utf8_number(value) {
  if (value < 0x80) return [value];
  const tail = [];
  let lead = 0xC0;
  let room = 0x20;  // the lead byte of a two-byte form holds 5 bits, each longer form one fewer
  for (;;) {
    tail.unshift(0x80 | (value & 0x3F));
    value >>>= 6;
    if (value < room) return [lead | value, ...tail];
    lead = 0x80 | (lead >>> 1);
    room >>>= 1;
  }
}

// A 16-bit mono FLAC file whose frames hold their samples verbatim (no prediction), 4096 a frame.
export function flac16_mono(samples, rate) {
  const block_size = 4096;
  const parts = [];
  const streaminfo = new Uint8Array(42);
  const info = new DataView(streaminfo.buffer);
  streaminfo.set([0x66, 0x4C, 0x61, 0x43]);           // "fLaC"
  info.setUint32(4, 0x80000000 | 34);                 // the last metadata block: stream information, 34 bytes
  info.setUint16(8, block_size);
  info.setUint16(10, block_size);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 36 bits of sample count
  const total = samples.length;
  info.setUint32(18, (rate << 12) | (0 << 9) | (15 << 4) | Math.floor(total / 2 ** 32));
  info.setUint32(22, total >>> 0);
  parts.push(streaminfo);
  for (let start = 0, number = 0; start < total; start += block_size, number += 1) {
    const count = Math.min(block_size, total - start);
    // Fixed block size; the size as 16 bits after the number, the rate from the stream information;
    // one channel of 16-bit samples.
    const header = [0xFF, 0xF8, 0x70, 0x08, ...utf8_number(number), (count - 1) >> 8, (count - 1) & 0xFF];
    header.push(crc(header, 8, 0x07));
    const frame = new Uint8Array(header.length + 1 + 2 * count + 2);
    const view = new DataView(frame.buffer);
    frame.set(header);
    frame[header.length] = 0x02;                        // a verbatim subframe
    for (let i = 0; i < count; i += 1) view.setInt16(header.length + 1 + 2 * i, to_int16(samples[start + i]));
    view.setUint16(frame.length - 2, crc(frame.subarray(0, frame.length - 2), 16, 0x8005));
    parts.push(frame);
  }
  return Buffer.concat(parts);
}

// ---- TAP and T64 files ----

// The pulse lengths of a version 1 TAP file, in C64 cycles: a byte counts units of 8 cycles, a zero
// byte is followed by the length in three bytes.
export function tap_pulses(tap) {
  const pulses = [];
  for (let at = 20; at < tap.length;) {
    const unit = tap[at++];
    if (unit !== 0) {
      pulses.push(unit * 8);
    } else {
      pulses.push(tap[at] | (tap[at + 1] << 8) | (tap[at + 2] << 16));
      at += 3;
    }
  }
  return pulses;
}

// The directory of a T64 archive: per used record its addresses and the data it holds.
export function t64_entries(archive) {
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  const entries = [];
  for (let record = 0; record < view.getUint16(34, true); record += 1) {
    const at = 64 + 32 * record;
    const start = view.getUint16(at + 2, true);
    const end = view.getUint16(at + 4, true);
    const offset = view.getUint32(at + 8, true);
    entries.push({ start, end, data: archive.subarray(offset, offset + Math.max(0, end - start)) });
  }
  return entries;
}

// ---- ROM-format TAP files, written from the format ----
//
// Pulses of three lengths, as TAP bytes (units of 8 cycles): short $30, medium $42, long $56. A
// byte is a new-data marker (long, medium), eight data bits from bit 0 up as pulse pairs
// (short-medium 0, medium-short 1) and a check bit that makes the count of ones odd. A block is a
// leader of short pulses, the countdown ($89..$81 for the first copy, $09..$01 for the repeat),
// its bytes, their XOR and the end-of-data marker (long, short); every block is recorded twice.

const rom_short = 0x30;
const rom_medium = 0x42;
const rom_long = 0x56;

function rom_byte_pulses(out, byte, flip_bit = false) {
  out.push(rom_long, rom_medium);
  let ones = 0;
  for (let bit = 0; bit < 9; bit += 1) {
    let value = bit < 8 ? (byte >> bit) & 1 : (ones % 2 === 0 ? 1 : 0);
    ones += value;
    if (bit === 0 && flip_bit) value ^= 1;  // the check bit no longer holds
    out.push(...(value ? [rom_medium, rom_short] : [rom_short, rom_medium]));
  }
}

// One copy of a block; flip_at: the byte whose bit 0 goes wrong, if any.
function rom_copy(out, block, leader, countdown_start, flip_at = -1) {
  for (let i = 0; i < leader; i += 1) out.push(rom_short);
  for (let i = 0; i < 9; i += 1) rom_byte_pulses(out, countdown_start - i);
  let checkbyte = 0;
  block.forEach((byte, i) => {
    rom_byte_pulses(out, byte, i === flip_at);
    checkbyte ^= byte;
  });
  rom_byte_pulses(out, checkbyte);
  out.push(rom_long, rom_short);
}

// The 192-byte header block: type, start, end (exclusive), the name padded with spaces, 171 spaces.
function rom_header(type, start, end, name) {
  const block = new Array(192).fill(0x20);
  block.splice(0, 5, type, start & 0xFF, start >> 8, end & 0xFF, (end >> 8) & 0xFF);
  [...name].forEach((c, i) => { block[5 + i] = c.charCodeAt(0); });
  return block;
}

// The blocks of a file as the ROM saves it: a program (type 1 or 3) as its header and its data; a
// data file (type 4) as its header, a block of type 2 for every 191 bytes begun (the last filled
// with zeros) and the end-of-tape marker (type 5).
function rom_blocks({ type, name, start = 0x033C, data }) {
  if (type !== 4) return [rom_header(type, start, start + data.length, name), [...data]];
  const blocks = [rom_header(4, 0x033C, 0x03FC, name)];
  for (let at = 0; at < data.length; at += 191) {
    const block = [2, ...data.subarray(at, at + 191)];
    while (block.length < 192) block.push(0);
    blocks.push(block);
  }
  blocks.push(rom_header(5, 0x033C, 0x03FC, ''));
  return blocks;
}

// The TAP pulse bytes of a ROM-format file, each block recorded twice with a shorter leader in
// front of the repeat. flip: { block, byte } spoils one byte's check bit in that block's first copy.
export function rom_tap_pulses(file, { flip } = {}) {
  const out = [];
  rom_blocks(file).forEach((block, index) => {
    rom_copy(out, block, index === 0 ? 3000 : 1500, 0x89, flip?.block === index ? flip.byte : -1);
    rom_copy(out, block, 300, 0x09);
  });
  for (let i = 0; i < 200; i += 1) out.push(rom_short);
  return Uint8Array.from(out);
}

// A version 1 TAP file of pulse bytes (a TAP file's pulses with their header cut off, say), with
// half a second without a signal in front of each part.
export function tap_file(parts) {
  const gap = [0, ...[0, 8, 16].map((shift) => (492624 >> shift) & 0xFF)];
  const pulses = Buffer.concat(parts.flatMap((part) => [Uint8Array.from(gap), part]));
  const header = Buffer.alloc(20);
  header.write('C64-TAPE-RAW', 0, 'latin1');
  header[12] = 1;
  header.writeUInt32LE(pulses.length, 16);
  return Buffer.concat([header, pulses]);
}
