// Reading in the page: every program must come back byte for byte from every form of recording,
// with the verdicts and the T64 archive that the programs give for the same recording; files in
// the ROM's own format come back in their place among the Turbo Tape ones.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  download, flac16_mono, link_bytes, open_page, p00_file, program_file, random_bytes, resample, rom_tap_pulses, run_job,
  run_program, scratch_folder, screenshot_folder, t64_entries, tap_file, tap_pulses, wav16, wav8_samples, write_file,
} from './support.mjs';

describe('reading in the page', () => {
  let session;
  let page;
  const scratch = scratch_folder('decode');
  const programs = [
    { name: 'FIRST', start: 0x0801, data: random_bytes(3000, 21) },
    { name: 'SECOND GAME', start: 0x4000, data: random_bytes(5000, 22) },
  ];
  const files = {};
  let own_recording;

  // Chooses a recording with a polarity; gives the status and what the page shows of each file.
  async function read(path, polarity = 'auto', timeout = undefined) {
    await page.selectOption('#polarity', polarity);
    const outcome = await run_job(page, () => page.setInputFiles('#recording', path), timeout);
    const shown = await page.$$eval('#files [data-file]', (all) => all.map((node) => ({
      name: node.dataset.name, start: Number(node.dataset.start), end: Number(node.dataset.end), verdict: node.dataset.verdict,
      format: node.dataset.format, type: node.dataset.type,
    })));
    return { ...outcome, shown };
  }

  // The .prg (or .seq) files and the T64 archive the page offers after a read, and the names it
  // offers the files under; no archive when its link is not shown.
  async function offered_downloads() {
    const count = await page.locator('#files [data-file]').count();
    const prgs = [];
    const names = [];
    for (let i = 0; i < count; i += 1) {
      const offered = await link_bytes(page, `#files [data-file]:nth-child(${i + 1}) a[download]`);
      prgs.push(offered.bytes);
      names.push(offered.name);
    }
    const archive = await page.isVisible('#t64-link') ? (await link_bytes(page, '#t64-link')).bytes : null;
    return { prgs, names, archive };
  }

  // The archive tapegrab -t writes for a recording; null when it leaves none.
  function tapegrab_archive(recording, name) {
    const run = run_program('tapegrab', ['-t', name, recording], { cwd: scratch.folder });
    assert.ok(run.status === 0 || run.status === 8, run.stdout);
    return existsSync(scratch.path(name)) ? readFileSync(scratch.path(name)) : null;
  }

  before(async () => {
    const inputs = programs.map((program, i) =>
      write_file(scratch.path(`in${i}.p00`), p00_file(program.name, program.start, program.data)));
    session = await open_page();
    page = session.page;

    // The page's own recording of the two programs.
    await run_job(page, () => page.setInputFiles('#programs', inputs));
    await run_job(page, () => page.click('#record'));
    own_recording = (await download(page, '#recording-link')).bytes;
    files.own = write_file(scratch.path('own.wav'), own_recording);

    const samples = wav8_samples(own_recording);
    const at_48k = resample(samples, 44100, 48000);
    // The tape signal on the right channel only; the left one carries faint noise.
    const noise = random_bytes(at_48k.length, 5);
    files.stereo = write_file(scratch.path('stereo48k.wav'),
      wav16([Float64Array.from(noise, (byte) => (byte - 128) / 4096), at_48k], 48000));
    files.flac = write_file(scratch.path('own.flac'), flac16_mono(samples, 44100));
    assert.equal(run_program('tapecast', ['-i', '-o', 'inverted.wav', ...inputs], { cwd: scratch.folder }).status, 0);
    files.inverted = scratch.path('inverted.wav');
    assert.equal(run_program('tapecast', ['-s', '-o', 'stand-alone.wav', ...inputs], { cwd: scratch.folder }).status, 0);
    files.stand_alone = scratch.path('stand-alone.wav');
    assert.equal(run_program('tapescan', ['-q', '-o', 'own.tap', files.own], { cwd: scratch.folder }).status, 0);
    files.tap = scratch.path('own.tap');
    files.reference_archive = tapegrab_archive(files.own, 'own.t64');
  });

  after(async () => {
    await session?.close();
    scratch.remove();
  });

  test("the page's recording equals tapecast's", () => {
    run_program('tapecast', ['-o', 'reference.wav', scratch.path('in0.p00'), scratch.path('in1.p00')], { cwd: scratch.folder });
    assert.ok(own_recording.equals(readFileSync(scratch.path('reference.wav'))));
  });

  const clean_cases = [  // the page measures audio as tapescan does, to the same TAP bytes
    { label: "the page's own recording", file: 'own', polarity: 'auto', chosen: 'normal' },
    { label: 'a 16-bit 48 kHz stereo copy', file: 'stereo', polarity: 'auto', chosen: 'normal', channel: 2 },
    { label: 'a FLAC copy', file: 'flac', polarity: 'auto', chosen: 'normal' },
    { label: 'an inverted recording, polarity auto', file: 'inverted', polarity: 'auto', chosen: 'inverted' },
    { label: 'an inverted recording, polarity inverted', file: 'inverted', polarity: 'inverted', chosen: 'inverted' },
    // Each program behind its loader, a ROM-format program named after it.
    { label: 'a stand-alone recording, polarity auto', file: 'stand_alone', polarity: 'auto', chosen: 'normal', loaders: true },
    { label: 'a TAP file', file: 'tap', polarity: 'auto' },
  ];
  for (const { label, file, polarity, chosen, channel, loaders } of clean_cases) {
    test(`${label} gives every program back and ${loaders ? 'every program in' : "tapegrab -t's"} archive`, async () => {
      const outcome = await read(files[file], polarity);
      assert.equal(outcome.state, 'done', outcome.text);
      const loader = (name) => ({ name, start: 0x0801, end: 0x0892, verdict: 'ok', format: 'rom', type: 'program' });
      assert.deepEqual(outcome.shown, programs.flatMap(({ name, start, data }) => [
        ...(loaders ? [loader(name)] : []),
        { name, start, end: start + data.length, verdict: 'ok', format: 'turbo', type: 'program' },
      ]));
      const { prgs, archive } = await offered_downloads();
      const turbo_prgs = loaders ? prgs.filter((_, i) => i % 2 === 1) : prgs;
      turbo_prgs.forEach((bytes, i) => assert.ok(bytes.equals(program_file(programs[i].start, programs[i].data)), `program ${i + 1}`));
      if (loaders) {
        // tapegrab -t reads no ROM-format file: the archive holds the loaders too, as listed.
        const entries = t64_entries(archive);
        assert.equal(entries.length, prgs.length);
        entries.forEach((entry, i) => assert.ok(prgs[i].equals(program_file(entry.start, entry.data)), `entry ${i + 1}`));
      } else {
        assert.ok(archive?.equals(files.reference_archive), 'the T64 archive differs from tapegrab -t');
      }
      if (file !== 'tap') {
        // The same measuring as tapescan's, on samples that differ in their last bits: chromium
        // scales the positive half of integer samples by 1/127 (8 bits) or 1/32767 (16 bits)
        // where libsndfile takes 1/128 and 1/32768. So the pulses must be the same ones, a few
        // of them rounded into the neighbouring unit of 8 cycles.
        const tap = `scanned-${file}-${polarity}.tap`;
        assert.equal(run_program('tapescan', ['-q', '--polarity', polarity, '-o', tap, files[file]], { cwd: scratch.folder }).status, 0);
        const page_pulses = tap_pulses((await link_bytes(page, '#tap-link')).bytes);
        const scanned = tap_pulses(readFileSync(scratch.path(tap)));
        assert.equal(page_pulses.length, scanned.length, "the number of pulses differs from tapescan's");
        const off_by = (limit) => page_pulses.filter((cycles, i) => Math.abs(cycles - scanned[i]) > Math.max(limit, cycles / 1000)).length;
        assert.equal(off_by(8), 0, "pulses further than 8 cycles from tapescan's");
        assert.ok(off_by(0) < page_pulses.length / 50, `${off_by(0)} of ${page_pulses.length} pulses 8 cycles off tapescan's`);
      }
      const measurement = await page.textContent('#measurement');
      if (chosen) assert.match(measurement, new RegExp(`polarity ${chosen}`));
      if (channel) assert.match(measurement, new RegExp(`channel ${channel} used`));
    });
  }

  // A TAP file with one pulse of the second program's data turned from short to long or back, and
  // ones that end inside a program's data; tapegrab decodes the same files to compare with.
  const damaged_cases = [
    {
      label: 'a corrupted recording shows the checksum error',
      verdicts: ['ok', 'checksum-error'],
      damage(tap) {
        const copy = Buffer.from(tap);
        const pulse = copy.length - 20000;
        copy[pulse] = copy[pulse] < 33 ? 42 : 26;
        return copy;
      },
    },
    {
      label: 'a recording cut off inside a program shows it as broken',
      verdicts: ['ok', 'broken'],
      damage(tap) {
        const copy = Buffer.from(tap.subarray(0, tap.length - 20000));
        copy.writeUInt32LE(copy.length - 20, 16);
        return copy;
      },
    },
    {
      label: 'a recording cut off inside its first program offers no archive',
      verdicts: ['broken'],
      damage(tap) {
        const copy = Buffer.from(tap.subarray(0, 20 + 15000));  // a pilot and a header take some 5300 pulses
        copy.writeUInt32LE(copy.length - 20, 16);
        return copy;
      },
    },
  ];
  for (const [index, { label, verdicts, damage }] of damaged_cases.entries()) {
    test(label, async () => {
      const path = write_file(scratch.path(`damaged${index}.tap`), damage(readFileSync(files.tap)));
      const outcome = await read(path);
      assert.equal(outcome.state, 'done', outcome.text);
      assert.deepEqual(outcome.shown.map((shown) => shown.verdict), verdicts);
      const { prgs, archive } = await offered_downloads();
      const reference = tapegrab_archive(path, `damaged${index}.t64`);
      if (reference === null) {
        assert.equal(archive, null, 'an archive where tapegrab -t leaves none');
        return;
      }
      assert.ok(archive?.equals(reference), 'the T64 archive differs from tapegrab -t');
      t64_entries(reference).forEach((entry, i) =>
        assert.ok(prgs[i].equals(program_file(entry.start, entry.data)), `program ${i + 1} differs from the archive's`));
    });
  }

  test('a TAP file mixing ROM-format and Turbo Tape files lists each in its place, a repaired one and a data file too', async () => {
    const rom_files = [
      { type: 1, name: 'BASIC PART', start: 0x0801, data: random_bytes(700, 31) },
      { type: 4, name: 'SCORES', data: random_bytes(450, 32) },
      { type: 3, name: 'MENDED', start: 0xC000, data: random_bytes(500, 33) },
    ];
    // The Turbo Tape files as tapescan measured them from tapecast's recording.
    const turbo_pulses = readFileSync(files.tap).subarray(20);
    const mixed = write_file(scratch.path('mixed.tap'), tap_file([
      rom_tap_pulses(rom_files[0]),
      turbo_pulses,
      rom_tap_pulses(rom_files[1]),
      rom_tap_pulses(rom_files[2], { flip: { block: 1, byte: 123 } }),  // the data block's first copy
    ]));
    const outcome = await read(mixed);
    assert.equal(outcome.state, 'done', outcome.text);
    assert.match(outcome.text, /^5 files found in mixed\.tap \(/);
    const rom = ({ name, start, data }, type, verdict = 'ok') =>
      ({ name, start, end: start + data.length, verdict, format: 'rom', type });
    assert.deepEqual(outcome.shown, [
      rom(rom_files[0], 'relocatable-program'),
      ...programs.map(({ name, start, data }) =>
        ({ name, start, end: start + data.length, verdict: 'ok', format: 'turbo', type: 'program' })),
      { name: 'SCORES', start: 0x033C, end: 0x03FC, verdict: 'ok', format: 'rom', type: 'data' },
      rom(rom_files[2], 'program', 'repaired'),
    ]);
    assert.match(await page.textContent('#files [data-verdict="repaired"]'), /repaired from the second copy: 1 data byte/);

    const { prgs, names, archive } = await offered_downloads();
    const seq = new Uint8Array(3 * 191);  // the data file's bytes, its last block filled with zeros
    seq.set(rom_files[1].data);
    assert.equal(names[3], 'scores.seq');
    assert.ok(prgs[3].equals(seq), 'the data file');
    const listed_programs = [rom_files[0], ...programs, rom_files[2]];
    [0, 1, 2, 4].forEach((shown, i) => {
      const { start, data } = listed_programs[i];
      assert.ok(prgs[shown].equals(program_file(start, data)), `program ${shown + 1}`);
    });
    // The archive tapegrab -t writes for the same programs recorded in the same order as Turbo
    // Tape files: every program, the data file not among them.
    const inputs = listed_programs.map(({ name, start, data }, i) =>
      write_file(scratch.path(`mixed${i}.p00`), p00_file(name, start, data)));
    assert.equal(run_program('tapecast', ['-o', 'mixed-programs.wav', ...inputs], { cwd: scratch.folder }).status, 0);
    const expected = tapegrab_archive(scratch.path('mixed-programs.wav'), 'mixed-programs.t64');
    assert.ok(archive?.equals(expected), 'the T64 archive differs from the expected one');
  });

  test('a file that is neither audio nor TAP gets a message naming it, and the next recording still reads', async () => {
    const junk = write_file(scratch.path('notes.txt'), new TextEncoder().encode('no tape in here\n'));
    const outcome = await read(junk);
    assert.equal(outcome.state, 'error');
    assert.match(outcome.text, /notes\.txt/);
    const next = await read(files.tap);
    assert.equal(next.state, 'done', next.text);
    assert.equal(next.shown.length, programs.length);
  });

  for (const file of ['tap', 'own']) {
    test(`the histogram of ${file === 'tap' ? 'a TAP file' : 'a recording'} shows both clusters apart from the threshold, and the tape speed`, async () => {
      await read(files[file]);
      const picture = await page.evaluate(() => {
        const svg = document.getElementById('histogram');
        const line = svg.querySelector('line.threshold');
        const bars = (selector) => [...svg.querySelectorAll(selector)].map((bar) => [bar.x.baseVal.value, bar.x.baseVal.value + bar.width.baseVal.value]);
        return { threshold: line && line.x1.baseVal.value, short: bars('rect.bar:not(.long)'), long: bars('rect.bar.long') };
      });
      assert.ok(picture.short.length > 0 && picture.long.length > 0, 'bars on both sides');
      assert.ok(Math.max(...picture.short.map(([, right]) => right)) <= picture.threshold + 1, 'short bars left of the threshold');
      assert.ok(Math.min(...picture.long.map(([left]) => left)) >= picture.threshold - 1, 'long bars right of the threshold');
      const speed = Number(/tape speed ([\d.]+) %/.exec(await page.textContent('#measurement'))?.[1]);
      assert.ok(speed > 97 && speed < 103, `tape speed ${speed} %`);
    });
  }

  test('a recording made after the readings equals the first one', async () => {
    await run_job(page, () => page.setInputFiles('#programs', [scratch.path('in0.p00'), scratch.path('in1.p00')]));
    await run_job(page, () => page.click('#record'));
    assert.ok((await download(page, '#recording-link')).bytes.equals(own_recording));
  });

  test('screenshots on a desktop and on a phone', async () => {
    await page.screenshot({ path: join(screenshot_folder, 'desktop.png'), fullPage: true });
    const phone = await open_page({ width: 390, height: 844 });
    try {
      await run_job(phone.page, () => phone.page.setInputFiles('#programs', [scratch.path('own.t64')]));
      await run_job(phone.page, () => phone.page.setInputFiles('#recording', files.own));
      await phone.page.screenshot({ path: join(screenshot_folder, 'phone.png'), fullPage: true });
      const overflow = await phone.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
    } finally {
      await phone.close();
    }
    console.log(`screenshots in ${screenshot_folder}`);
  });

  test('a 10-minute recording', async () => {
    const long = [];
    for (let i = 0; i < 5; i += 1) {
      long.push({ start: 0x0801, data: random_bytes(55000, 100 + i) });
      write_file(scratch.path(`long${i}.prg`), program_file(0x0801, long[i].data));
    }
    assert.equal(run_program('tapecast', ['-o', 'long.wav', ...long.map((_, i) => `long${i}.prg`)], { cwd: scratch.folder }).status, 0);
    const seconds = (readFileSync(scratch.path('long.wav')).length - 44) / 44100;
    assert.ok(seconds >= 600, `the recording lasts ${seconds} s`);
    const began = performance.now();
    const outcome = await read(scratch.path('long.wav'), 'auto', 120000);
    const took = (performance.now() - began) / 1000;
    assert.equal(outcome.state, 'done', outcome.text);
    assert.deepEqual(outcome.shown.map((shown) => shown.verdict), long.map(() => 'ok'));
    console.log(`reading a ${(seconds / 60).toFixed(1)}-minute recording in the page took ${took.toFixed(2)} s, choosing it included (status: ${outcome.text})`);
  });
});
