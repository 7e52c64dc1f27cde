// Recording in the page: the WAV it offers must hold tapecast's bytes for the same inputs,
// entries and options.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  download, open_page, p00_file, program_file, random_bytes, run_job, run_program, scratch_folder, write_file,
} from './support.mjs';

describe('recording in the page', () => {
  let session;
  let page;
  const scratch = scratch_folder('encode');
  const inputs = {};
  let references = 0;

  before(async () => {
    inputs.program = write_file(scratch.path('basic.prg'), program_file(0x0801, random_bytes(1500, 1)));
    // A T64 archive of three named programs, as tapegrab -t writes it from a recording of them.
    const parts = [['alpha.p00', 'ALPHA', 0x1000, 700], ['beta.p00', 'BETA', 0x2000, 1200], ['gamma.p00', 'GAMMA', 0xC000, 900]]
      .map(([file, name, start, size], i) => write_file(scratch.path(file), p00_file(name, start, random_bytes(size, 10 + i))));
    assert.equal(run_program('tapecast', ['-o', 'parts.wav', ...parts], { cwd: scratch.folder }).status, 0);
    assert.equal(run_program('tapegrab', ['-t', 'games.t64', '-n', 'three games', 'parts.wav'], { cwd: scratch.folder }).status, 0);
    inputs.archive = scratch.path('games.t64');
    inputs.p00 = parts[0];
    inputs.junk = write_file(scratch.path('junk.bin'), Uint8Array.of(7));
    session = await open_page();
    page = session.page;
  });

  after(async () => {
    await session?.close();
    scratch.remove();
  });

  // Records in the page and checks the offered WAV and the player against tapecast's output.
  async function record_and_compare(reference_args, stdin = '') {
    const outcome = await run_job(page, () => page.click('#record'));
    assert.equal(outcome.state, 'done', outcome.text);
    const offered = await download(page, '#recording-link');
    references += 1;
    const reference = `reference${references}.wav`;
    run_program('tapecast', ['-o', reference, ...reference_args], { cwd: scratch.folder, input: stdin });
    const expected = readFileSync(scratch.path(reference));
    assert.ok(offered.bytes.equals(expected), `the page's WAV differs from tapecast ${reference_args.join(' ')}`);
    assert.match(offered.name, /\.wav$/);
    const player = await page.evaluate(async () => {
      const audio = document.getElementById('player');
      if (audio.readyState < 1) await new Promise((loaded) => audio.addEventListener('loadedmetadata', loaded, { once: true }));
      return { src: audio.src, duration: audio.duration, link: document.getElementById('recording-link').href };
    });
    assert.equal(player.src, player.link);
    assert.ok(Math.abs(player.duration - (expected.length - 44) / 44100) < 0.01, `the player gives ${player.duration} s`);
  }

  test('a T64 archive with several used entries shows them as checkboxes, all chosen', async () => {
    const outcome = await run_job(page, () => page.setInputFiles('#programs', [inputs.program, inputs.archive]));
    assert.equal(outcome.state, 'done', outcome.text);
    const boxes = await page.$$eval('input[data-entry]', (all) => all.map((box) => [box.dataset.entry, box.checked]));
    assert.deepEqual(boxes, [['1:1', true], ['1:2', true], ['1:3', true]]);
  });

  const option_cases = [
    { label: 'no options', boxes: [], args: [] },
    { label: 'inverted', boxes: ['#inverted'], args: ['-i'] },
    { label: 'stand-alone', boxes: ['#stand-alone'], args: ['-s'] },
    { label: 'inverted and stand-alone', boxes: ['#inverted', '#stand-alone'], args: ['-i', '-s'] },
  ];
  for (const { label, boxes, args } of option_cases) {
    test(`a program and a T64 with its second entry left out, ${label}, give tapecast's bytes`, async () => {
      await run_job(page, () => page.setInputFiles('#programs', [inputs.program, inputs.archive]));
      await page.uncheck('input[data-entry="1:2"]');
      for (const box of ['#inverted', '#stand-alone']) await page.setChecked(box, boxes.includes(box));
      await record_and_compare([...args, inputs.program, inputs.archive], '1,3\n');
    });
  }

  test('a file that is no program gets a message naming it; the others and the next choice still record', async () => {
    for (const box of ['#inverted', '#stand-alone']) await page.setChecked(box, false);
    const outcome = await run_job(page, () => page.setInputFiles('#programs', [inputs.junk, inputs.p00]));
    assert.equal(outcome.state, 'error');
    assert.match(outcome.text, /junk\.bin/);
    await record_and_compare([inputs.junk, inputs.p00]);

    const next = await run_job(page, () => page.setInputFiles('#programs', [inputs.p00]));
    assert.equal(next.state, 'done', next.text);
    await record_and_compare([inputs.p00]);
  });

  test('the page fetches nothing but its own files and raises no script error', () => {
    const foreign = session.requests.filter((url) => !url.startsWith(session.origin) && !/^(blob|data):/.test(url));
    assert.deepEqual(foreign, []);
    assert.deepEqual(session.errors, []);
  });
});
