// Listening in the page: the browser's audio input plays a recording in real time (chromium's fake
// capture), and every program must be listed, byte for byte as tapegrab gives it, while the
// recording still plays; once stopped, the T64 archive is the one tapegrab -t writes.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  link_bytes, open_page, p00_file, program_file, random_bytes, resample, run_job, run_program, scratch_folder,
  screenshot_folder, wav16, wav8_samples, write_file,
} from './support.mjs';

// An 8-bit mono WAV file (the encoder's 44-byte header) with seconds of silence added at its end.
function with_silence(wav, seconds) {
  const extra = Math.round(seconds * 44100);
  const bytes = new Uint8Array(wav.length + extra);
  bytes.set(wav);
  bytes.fill(128, wav.length);
  const view = new DataView(bytes.buffer);
  view.setUint32(4, bytes.length - 8, true);
  view.setUint32(40, bytes.length - 44, true);
  return bytes;
}

// The bits of a Turbo Tape recording in 8-bit samples, pulse by pulse: each pulse of the encoder
// starts where the waveform rises through the zero line, and lasts 9 samples for a 0, 15 for a 1.
function pulses_of(wav) {
  const pulses = [];
  for (let i = 45, start = -1; i < wav.length; i += 1) {
    if (wav[i - 1] < 128 && wav[i] > 128) {
      if (start >= 0) pulses.push({ start, length: i - start });
      start = i;
    }
  }
  return pulses;
}

// A copy of the recording with two neighbouring pulses of one data byte of a file swapped: the
// same length of sound, one byte different, so the file reads whole with a checksum error.
function swap_pulses_in_data(wav, file_number, byte_number) {
  const pulses = pulses_of(wav);
  const bits = pulses.map(({ length }) => (length > 12 ? '1' : '0')).join('');
  // Each block starts with its pilot's last byte and the countdown; a file's second block is its data.
  const block_start = [2, 9, 8, 7, 6, 5, 4, 3, 2, 1].map((byte) => byte.toString(2).padStart(8, '0')).join('');
  let at = -1;
  for (let block = 0; block <= 2 * file_number + 1; block += 1) at = bits.indexOf(block_start, at + 1);
  assert.ok(at >= 0, 'the data block was not found');
  const first = at + block_start.length + 8 * (1 + byte_number);  // past the block type
  let pulse = first;
  while (bits[pulse] === bits[pulse + 1]) pulse += 1;
  assert.ok(pulse < first + 7, 'a data byte of eight equal bits');
  const copy = Uint8Array.from(wav);
  const [one, two] = [pulses[pulse], pulses[pulse + 1]];
  copy.set(wav.subarray(two.start, two.start + two.length), one.start);
  copy.set(wav.subarray(one.start, one.start + one.length), one.start + two.length);
  return copy;
}

// A copy of a ROM-format recording with the two pulses of one bit swapped in the first copy of a
// block: its byte's check bit fails there, so the byte is taken from the second copy. The copies
// are told by their leaders (runs of short pulses; bytes hold two at most), each byte after the
// countdown is a marker and nine bit pairs.
function flip_rom_bit(wav, copy_number, byte_number) {
  const pulses = pulses_of(wav);
  const short = (pulse) => pulse.length < 20;  // 16 samples short, 24 medium, 30 long
  let copy = -1;
  let at = 0;
  while (copy < copy_number && at < pulses.length) {
    if (!short(pulses[at])) {
      at += 1;
      continue;
    }
    let end = at;
    while (end < pulses.length && short(pulses[end])) end += 1;
    if (end - at >= 50) copy += 1;
    at = end;
  }
  assert.equal(copy, copy_number, 'the copy was not found');
  const countdown = 9;
  const pulse = at + 20 * (countdown + byte_number) + 2;  // the byte's first bit pair, behind its marker
  const [one, two] = [pulses[pulse], pulses[pulse + 1]];
  assert.notEqual(one.length, two.length, 'a bit pair of two equal pulses');
  const copied = Uint8Array.from(wav);
  copied.set(wav.subarray(two.start, two.start + two.length), one.start);
  copied.set(wav.subarray(one.start, one.start + one.length), one.start + two.length);
  return copied;
}

describe('listening in the page', { concurrency: true }, () => {
  const scratch = scratch_folder('listen');
  const programs = [
    { name: 'FIRST', start: 0x0801, data: random_bytes(300, 41) },
    { name: 'SECOND', start: 0xC000, data: random_bytes(500, 42) },
  ];
  const inputs = programs.map((program, i) =>
    write_file(scratch.path(`in${i}.p00`), p00_file(program.name, program.start, program.data)));
  const recordings = {};

  // tapecast's recording with options, two seconds of silence after it so that the page has heard
  // the end of the last file before the recording ends.
  function recording(name, options = []) {
    assert.equal(run_program('tapecast', [...options, '-o', 'cast.wav', ...inputs], { cwd: scratch.folder }).status, 0);
    return write_file(scratch.path(name), with_silence(readFileSync(scratch.path('cast.wav')), 2));
  }

  // What tapegrab gives for a recording: each program file (named in its dialogue) and the archive.
  function tapegrab(path, options = []) {
    const folder = scratch.path(`grab-${recordings_made++}`);
    write_file(`${folder}/.keep`, new Uint8Array());
    const names = programs.map((_, i) => `p${i}`);
    const run = run_program('tapegrab', [...options, path], { cwd: folder, input: names.join('\n') + '\n' });
    assert.ok(run.status === 0 || run.status === 8, run.stdout);
    assert.ok([0, 8].includes(run_program('tapegrab', [...options, '-t', 'all.t64', path], { cwd: folder }).status));
    return {
      prgs: names.map((name) => readFileSync(`${folder}/${name}.prg`)),
      archive: readFileSync(`${folder}/all.t64`),
    };
  }
  let recordings_made = 0;

  before(() => {
    recordings.normal = recording('normal.wav');
    recordings.inverted = recording('inverted.wav', ['-i']);
    const samples = wav8_samples(readFileSync(recordings.normal));
    const at_48k = resample(samples, 44100, 48000);
    // The tape on the right channel only; the left one carries faint noise.
    const noise = random_bytes(at_48k.length, 6);
    recordings.stereo = write_file(scratch.path('stereo48k.wav'),
      wav16([Float64Array.from(noise, (byte) => (byte - 128) / 8192), at_48k], 48000));
    recordings.damaged = write_file(scratch.path('damaged.wav'),
      swap_pulses_in_data(readFileSync(recordings.normal), 0, 100));
    // Eight times too loud for the input, then silence: clipped while the tape plays, quiet after.
    recordings.loud = write_file(scratch.path('loud.wav'),
      wav16([Float64Array.from(samples, (sample) => Math.max(-1, Math.min(1, 8 * sample)))], 44100));
  });

  after(() => scratch.remove());

  const seconds_of = (path) => {
    const wav = readFileSync(path);
    const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
    return view.getUint32(40, true) / view.getUint32(28, true);
  };

  // Presses Listen on a page whose input plays the recording; gives the page once it listens.
  async function listen_to(path) {
    const session = await open_page({ capture: path });
    const outcome = await run_job(session.page, () => session.page.click('#listen'));
    assert.equal(outcome.state, 'listening', outcome.text);
    return session;
  }

  // Waits for the page to list file number (from 1); gives what the entry shows, checking that
  // the recording was still playing and the page still listening then.
  async function wait_for_entry(page, number, seconds) {
    const entry = `#files [data-file]:nth-child(${number})`;
    await page.waitForSelector(entry, { timeout: (seconds + 20) * 1000 });
    const heard = Number(await page.getAttribute('#listen-clock', 'data-seconds'));
    assert.ok(heard < seconds, `file ${number} was listed after ${heard} s of a ${seconds.toFixed(1)}-second recording`);
    assert.equal(await page.getAttribute('#status', 'data-state'), 'listening');
    return page.$eval(entry, (node) => ({
      name: node.dataset.name, start: Number(node.dataset.start), end: Number(node.dataset.end), verdict: node.dataset.verdict,
    }));
  }

  // Stops the listening; gives the status, and the T64 archive offered (null when none is).
  async function stop(page) {
    const outcome = await run_job(page, () => page.click('#stop-listening'));
    const archive = await page.isVisible('#t64-link') ? (await link_bytes(page, '#t64-link')).bytes : null;
    return { ...outcome, archive };
  }

  const clean_cases = [
    { label: "tapecast's recording", file: 'normal', polarity: 'normal' },
    { label: 'an inverted recording, polarity auto', file: 'inverted', polarity: 'inverted', options: ['-i'] },
    // Chromium's capture hands it over at its own rate (44100 Hz here), resampled.
    { label: 'a 16-bit 48 kHz stereo copy with the tape on the right', file: 'stereo', polarity: 'normal', channel: 2, reference: 'normal' },
  ];
  for (const { label, file, polarity, channel, options, reference } of clean_cases) {
    test(`${label}: every program listed while it plays, then tapegrab -t's archive`, async () => {
      const expected = tapegrab(recordings[reference || file], options);
      const seconds = seconds_of(recordings[file]);
      const session = await listen_to(recordings[file]);
      const { page } = session;
      try {
        for (const [i, { name, start, data }] of programs.entries()) {
          assert.deepEqual(await wait_for_entry(page, i + 1, seconds), { name, start, end: start + data.length, verdict: 'ok' });
          const prg = (await link_bytes(page, `#files [data-file]:nth-child(${i + 1}) a[download]`)).bytes;
          assert.ok(prg.equals(expected.prgs[i]), `program ${i + 1} differs from tapegrab's`);
          assert.ok(prg.equals(program_file(start, data)), `program ${i + 1} differs from the one recorded`);
        }
        assert.equal(await page.getAttribute('#level', 'data-warning'), '', 'a level warning on a clean recording');
        if (file === 'normal') await page.screenshot({ path: join(screenshot_folder, 'listening.png'), fullPage: true });
        const measurement = await page.textContent('#measurement');
        assert.match(measurement, new RegExp(`polarity ${polarity}`));
        if (channel) assert.match(measurement, new RegExp(`channel ${channel} used`));

        const stopped = await stop(page);
        assert.equal(stopped.state, 'done', stopped.text);
        assert.match(stopped.text, /2 files heard/);
        assert.ok(stopped.archive?.equals(expected.archive), "the T64 archive differs from tapegrab -t's");
        assert.equal(await page.locator('#files [data-file]').count(), programs.length);
        assert.ok(await page.isVisible('#tap-link'), 'no TAP download');
        assert.deepEqual(session.errors, []);
      } finally {
        await session.close();
      }
    });
  }

  test('a damaged file shows its checksum error while the listening goes on', async () => {
    const expected = tapegrab(recordings.damaged);
    const seconds = seconds_of(recordings.damaged);
    const session = await listen_to(recordings.damaged);
    const { page } = session;
    try {
      assert.equal((await wait_for_entry(page, 1, seconds)).verdict, 'checksum-error');
      assert.match(await page.textContent('#status'), /1 with a problem/);
      assert.equal((await wait_for_entry(page, 2, seconds)).verdict, 'ok');
      const stopped = await stop(page);
      assert.ok(stopped.archive?.equals(expected.archive), "the T64 archive differs from tapegrab -t's");
    } finally {
      await session.close();
    }
  });

  // One program only, and no more asked of its repair than that there is one: chromium's fake
  // capture was seen to drop about 10 ms of its input, some way into a longer recording (29 s into
  // one of two programs, every time; 13 s into a Turbo Tape one), and the shorter the recording,
  // the rarer such a gap falls on a byte that both copies would need.
  test("a ROM-format program listed as its data block's second copy ends, repaired, with tapegrab -r's bytes", async () => {
    const { name, start, data } = { name: 'LOADER', start: 0x0801, data: random_bytes(40, 43) };
    const input = write_file(scratch.path('rom.p00'), p00_file(name, start, data));
    assert.equal(run_program('tapecast', ['-r', '-o', 'rom-cast.wav', input], { cwd: scratch.folder }).status, 0);
    // Byte 7 of the data block (copy 2, after the header's two) broken in its first copy.
    const path = write_file(scratch.path('rom.wav'),
      with_silence(flip_rom_bit(readFileSync(scratch.path('rom-cast.wav')), 2, 7), 2));
    const folder = scratch.path('grab-rom');
    write_file(`${folder}/.keep`, new Uint8Array());
    const grabbed = run_program('tapegrab', ['-r', path], { cwd: folder, input: 'rom\n' });
    assert.equal(grabbed.status, 0, grabbed.stdout);
    assert.match(grabbed.stdout, /repaired/i);
    const seconds = seconds_of(path);
    const session = await listen_to(path);
    const { page } = session;
    try {
      assert.deepEqual(await wait_for_entry(page, 1, seconds), { name, start, end: start + data.length, verdict: 'repaired' });
      const entry = '#files [data-file]:nth-child(1)';
      assert.deepEqual(await page.$eval(entry, (node) => [node.dataset.format, node.dataset.type]), ['rom', 'relocatable-program']);
      assert.match(await page.textContent(entry), /repaired from the second copy: \d+ data bytes?/);
      const prg = (await link_bytes(page, `${entry} a[download]`)).bytes;
      assert.ok(prg.equals(readFileSync(`${folder}/rom.prg`)), "the program differs from tapegrab -r's");
      assert.ok(prg.equals(program_file(start, data)), 'the program differs from the one recorded');
      // A repaired file is no problem.
      assert.match(await page.textContent('#status'), /Listening: 1 file so far$/);
      const stopped = await stop(page);
      assert.equal(stopped.state, 'done', stopped.text);
      assert.match(stopped.text, /^1 file heard in [^,]*$/);
      assert.equal(await page.locator('#files [data-file]').count(), 1);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });

  test('the level meter warns of clipping while the tape plays, and of a quiet input after it', async () => {
    const seconds = seconds_of(recordings.loud);
    const session = await listen_to(recordings.loud);
    const { page } = session;
    try {
      await page.waitForSelector('#level[data-warning="clipping"]', { timeout: (seconds + 10) * 1000 });
      assert.match(await page.textContent('#level-warning'), /clips/);
      // Clipped, the tape still reads.
      for (let i = 1; i <= programs.length; i += 1) assert.equal((await wait_for_entry(page, i, seconds)).verdict, 'ok');
      await page.waitForSelector('#level[data-warning="quiet"]', { timeout: 20000 });
      assert.ok(Number(await page.getAttribute('#listen-clock', 'data-seconds')) > seconds, 'quiet before the tape ended');
      assert.match(await page.textContent('#level-warning'), /quiet/);
    } finally {
      await session.close();
    }
  });
});
