// The page: moves bytes between the file inputs, the turbotape module and the download links, and
// draws. All the work on tape formats happens in the module.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const progress = $('progress');

  // Samples handed to the module per call while measuring, and how many calls pass between two
  // looks at the progress bar.
  const samples_per_block = 1 << 16;
  const blocks_per_update = 24;

  let turbotape = null;
  let job = 0;

  // A failure whose message the page shows as it stands.
  class PageError extends Error {}

  function begin(message) {
    job += 1;
    status.dataset.job = String(job);
    report('busy', message);
    return job;
  }

  function report(state, message) {
    status.dataset.state = state;
    status.textContent = message;
    document.body.classList.toggle('busy', state === 'busy');
    if (state !== 'busy') progress.hidden = true;
  }

  function show_progress(fraction) {
    progress.hidden = false;
    progress.value = fraction;
  }

  function fail(error) {
    if (!(error instanceof PageError)) console.error(error);
    report('error', error.message || String(error));
  }

  // Lets the browser draw the status before the next long step.
  const next_frame = () => new Promise((resolve) => setTimeout(resolve, 0));

  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else node.setAttribute(key, value);
    }
    for (const child of children) node.append(child);
    return node;
  }

  const hex = (value) => '$' + value.toString(16).toUpperCase().padStart(4, '0');
  const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

  function address_range(start, end) {
    return `${hex(start)}–${hex(end)} · ${plural(Math.max(0, end - start), 'byte', 'bytes')}`;
  }

  // A name a PC file system takes: the C64 name's letters, digits and a few marks, the rest as _.
  function pc_file_name(c64_name, extension) {
    const base = c64_name.trim().toLowerCase().replace(/[^a-z0-9 ._+-]/g, '_').replace(/^\.+/, '');
    return (base || 'program') + extension;
  }

  const base_name = (file_name) => file_name.replace(/\.[^.]*$/, '') || file_name;

  function object_url(bytes, type, previous) {
    if (previous) URL.revokeObjectURL(previous);
    return URL.createObjectURL(new Blob([bytes], { type }));
  }

  // The module's result, or its failure as a message, naming the file it concerns.
  function check(result, file_name) {
    if (result.error !== undefined) throw new PageError(file_name ? `${file_name}: ${result.error}` : result.error);
    return result;
  }

  // ---- Recording: program files in, a WAV out ----

  const programs = $('programs');
  const inputs_list = $('inputs');
  const record_button = $('record');
  const recording_result = $('recording-result');
  let chosen_inputs = [];  // per chosen file: its name, bytes and what the module read from it
  let recording_url = null;

  async function choose_programs() {
    const files = Array.from(programs.files);
    programs.value = '';  // so that choosing the same files again reads them again
    recording_result.hidden = true;
    chosen_inputs = [];
    inputs_list.replaceChildren();
    record_button.disabled = true;
    if (files.length === 0) return;
    const this_job = begin(`Reading ${plural(files.length, 'file', 'files')}…`);
    try {
      const problems = [];
      for (const [index, file] of files.entries()) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (this_job !== job) return;
        const input = check(turbotape.read_input(bytes));
        if (input.kind === 'none') problems.push(`${file.name} is not a program file, a P00 file or a T64 archive`);
        chosen_inputs.push({ name: file.name, bytes, input });
        inputs_list.append(input_card(index, file.name, input));
      }
      update_record_button();
      if (problems.length > 0) report('error', problems.join('; '));
      else report('done', `${plural(files.length, 'file', 'files')} ready to record`);
    } catch (error) {
      fail(error);
    }
  }

  function input_card(index, file_name, input) {
    const card = element('li', { class: 'card', 'data-kind': input.kind });
    const head = element('div', { class: 'card-head' });
    card.append(head);
    if (input.kind === 'none') {
      card.classList.add('invalid');
      head.append(element('span', { class: 'badge invalid', text: '?' }),
                  element('span', { class: 'file-name', text: file_name }),
                  element('span', { class: 'detail', text: 'not a program file, a P00 file or a T64 archive' }));
      return card;
    }
    head.append(element('span', { class: 'badge', text: input.kind.toUpperCase() }),
                element('span', { class: 'file-name', text: file_name }));
    const entries = input.entries;
    if (input.kind !== 't64') {
      const entry = entries[0];
      if (input.kind === 'p00') head.append(element('span', { class: 'c64-name', text: entry.name }));
      head.append(element('span', { class: 'addresses', text: address_range(entry.start, entry.end) }));
      return card;
    }
    head.append(element('span', { class: 'c64-name', text: input.tape_name.trimEnd() }),
                element('span', { class: 'detail', text: `${plural(entries.length, 'used entry', 'used entries')}` }));
    if (entries.length > 1) {
      const list = element('ul', { class: 'entries' });
      for (const entry of entries) {
        const box = element('input', { type: 'checkbox', 'data-entry': `${index}:${entry.number}` });
        box.checked = true;
        box.addEventListener('change', update_record_button);
        list.append(element('li', {}, element('label', {}, box,
          element('span', { class: 'number', text: String(entry.number) }),
          element('span', { class: 'c64-name', text: entry.name }),
          element('span', { class: 'addresses', text: address_range(entry.start, entry.end) }))));
      }
      card.append(list);
    } else if (entries.length === 1) {
      head.append(element('span', { class: 'c64-name', text: entries[0].name }),
                  element('span', { class: 'addresses', text: address_range(entries[0].start, entries[0].end) }));
    }
    return card;
  }

  // What goes on tape: each usable input with the entry numbers chosen from it.
  function selection() {
    const chosen = [];
    chosen_inputs.forEach(({ name, bytes, input }, index) => {
      if (input.kind === 'none') return;
      let numbers = input.entries.map((entry) => entry.number);
      if (input.kind === 't64' && numbers.length > 1) {
        numbers = numbers.filter((number) => document.querySelector(`input[data-entry="${index}:${number}"]`).checked);
      }
      if (numbers.length > 0) chosen.push({ name, bytes, entries: numbers });
    });
    return chosen;
  }

  function update_record_button() {
    record_button.disabled = selection().length === 0;
  }

  async function record() {
    const chosen = selection();
    if (chosen.length === 0) return;
    begin('Recording…');
    await next_frame();
    try {
      const inverted = $('inverted').checked;
      const stand_alone = $('stand-alone').checked;
      const result = check(turbotape.record(chosen.map(({ bytes, entries }) => ({ bytes, entries })), inverted, stand_alone));
      recording_url = object_url(result.wav, 'audio/wav', recording_url);
      const link = $('recording-link');
      link.href = recording_url;
      link.download = base_name(chosen[0].name) + '.wav';
      $('player').src = recording_url;
      const seconds = result.samples / result.sample_rate;
      const length = `${Math.floor(seconds / 60)}:${String(Math.round(seconds % 60)).padStart(2, '0')}`;
      $('recording-summary').textContent =
        `${plural(result.programs, 'program', 'programs')} · ${length} · ${(result.wav.length / 1048576).toFixed(1)} MB`;
      recording_result.hidden = false;
      report('done', `Recorded ${plural(result.programs, 'program', 'programs')} (${length} of sound)`);
    } catch (error) {
      fail(error);
    }
  }

  // ---- Reading: a recording in, its files out ----

  const recording = $('recording');
  const polarity = $('polarity');
  const analysis = $('analysis');
  let download_urls = [];

  const tap_signature = new TextEncoder().encode('C64-TAPE-RAW');

  function is_tap(bytes) {
    return bytes.length >= tap_signature.length && tap_signature.every((byte, i) => bytes[i] === byte);
  }

  const ascii = (bytes, offset, length) => String.fromCharCode(...bytes.subarray(offset, offset + length));

  // The sample rate a recording was made at, read from its header where the format is a common
  // one, so that the browser's decoder need not resample it; 48000 for anything else.
  function recorded_sample_rate(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.length >= 12 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WAVE') {
      for (let chunk = 12; chunk + 16 <= bytes.length; chunk += 8 + view.getUint32(chunk + 4, true) + (view.getUint32(chunk + 4, true) & 1)) {
        if (ascii(bytes, chunk, 4) === 'fmt ') return view.getUint32(chunk + 12, true);
      }
    }
    if (bytes.length >= 21 && ascii(bytes, 0, 4) === 'fLaC') {
      return (view.getUint32(18) >>> 12);  // 20 bits at the start of byte 10 of the stream information
    }
    const vorbis = bytes.length >= 64 ? ascii(bytes, 28, 7) : '';
    if (vorbis === '\x01vorbis') return view.getUint32(40, true);
    return 48000;
  }

  async function decode_audio(bytes, file_name) {
    const rate = Math.min(384000, Math.max(8000, recorded_sample_rate(bytes) || 48000));
    const context = new OfflineAudioContext(1, 1, rate);
    try {
      return await context.decodeAudioData(bytes.slice().buffer);
    } catch (error) {
      throw new PageError(`${file_name} is neither a recording this browser can decode nor a C64 TAP file`);
    }
  }

  // Feeds every channel through the module's pulse measuring in blocks, with the progress shown;
  // the module keeps the channel and edge direction with the clearest tape signal.
  async function measure(audio, polarity_choice, this_job, file_name) {
    const channels = [];
    for (let channel = 0; channel < audio.numberOfChannels; channel += 1) channels.push(audio.getChannelData(channel));
    const length = audio.length;
    const scanner = new turbotape.PulseScanner(audio.sampleRate, channels.length, polarity_choice);
    try {
      check(scanner.refused(), file_name);
      for (let start = 0, blocks = 0; start < length; start += samples_per_block, blocks += 1) {
        if (blocks % blocks_per_update === 0) {
          show_progress(start / length);
          await next_frame();
          if (this_job !== job) throw new PageError('superseded');
        }
        const count = Math.min(samples_per_block, length - start);
        channels.forEach((samples, channel) => {
          scanner.block(count).set(samples.subarray(start, start + count));
          scanner.measure(channel, count);
        });
      }
      show_progress(1);
      return check(scanner.finish(), file_name);
    } finally {
      scanner.delete();
    }
  }

  let chosen_recording = null;
  let drawn_measurement = null;  // what the histogram shows, to draw it anew at another width

  function choose_recording() {
    chosen_recording = recording.files[0] || chosen_recording;
    recording.value = '';  // so that choosing the same file again reads it again
    read_recording();
  }

  async function read_recording() {
    const file = chosen_recording;
    if (!file) return;
    const this_job = begin(`Reading ${file.name}…`);
    const began = performance.now();
    analysis.hidden = true;
    for (const url of download_urls) URL.revokeObjectURL(url);
    download_urls = [];
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (this_job !== job) return;
      let tap;
      let measured;
      if (is_tap(bytes)) {
        tap = bytes;
        measured = check(turbotape.measure_tap(tap), file.name);
      } else {
        const audio = await decode_audio(bytes, file.name);
        if (this_job !== job) return;
        report('busy', `Measuring the pulses of ${file.name}…`);
        measured = await measure(audio, polarity.value, this_job, file.name);
        measured.audio = { rate: audio.sampleRate, channels: audio.numberOfChannels, seconds: audio.duration };
        tap = measured.tap;
      }
      if (this_job !== job) return;
      const decoded = check(turbotape.decode_tap(tap), file.name);
      show_analysis(file.name, measured, decoded);
      const problems = decoded.files.filter((found) => found.verdict !== 'ok' && found.verdict !== 'repaired').length;
      const summary = decoded.files.length === 0
        ? `No file found in ${file.name}`
        : `${plural(decoded.files.length, 'file', 'files')} found in ${file.name}` +
          (problems > 0 ? `, ${plural(problems, 'with a problem', 'with problems')}` : '');
      report('done', `${summary} (${((performance.now() - began) / 1000).toFixed(1)} s)`);
    } catch (error) {
      if (this_job === job) fail(error);
    }
  }

  function show_analysis(file_name, measured, decoded) {
    const parts = [];
    if (measured.audio) {
      const audio = measured.audio;
      parts.push(`${audio.rate} Hz, ${plural(audio.channels, 'channel', 'channels')}` +
                 (audio.channels > 1 ? ` (channel ${measured.channel + 1} used)` : '') +
                 `, ${audio.seconds.toFixed(1)} s`);
      parts.push(`polarity ${measured.polarity}`);
    } else {
      parts.push('C64 TAP file');
    }
    parts.push(plural(measured.pulses, 'pulse', 'pulses'));
    if (measured.short_us > 0 && measured.long_us > 0) {
      parts.push(`short ${measured.short_us.toFixed(0)} µs, long ${measured.long_us.toFixed(0)} µs`);
      parts.push(`tape speed ${measured.speed_percent.toFixed(1)} %`);
    }
    $('measurement').textContent = parts.join(' · ');
    analysis.hidden = false;
    drawn_measurement = measured;
    draw_histogram($('histogram'), measured);

    const list = $('files');
    list.replaceChildren();
    for (const found of decoded.files) list.append(file_card(found));
    if (decoded.files.length === 0) {
      list.append(element('li', { class: 'card detail', text: 'No Turbo Tape or ROM-format file on this recording.' }));
    }
    offer($('tap-link'), measured.tap, base_name(file_name) + '.tap');
    offer($('t64-link'), decoded.t64, base_name(file_name) + '.t64');
  }

  // Points a download link at bytes, or hides it when there are none.
  function offer(link, bytes, name) {
    link.hidden = !bytes;
    if (!bytes) {
      link.removeAttribute('href');
      return;
    }
    const url = object_url(bytes, 'application/octet-stream');
    download_urls.push(url);
    link.href = url;
    link.download = name;
  }

  const verdict_text = { ok: 'complete', repaired: 'repaired', 'checksum-error': 'checksum error', broken: 'cut off' };
  const format_text = { turbo: 'Turbo Tape', rom: 'ROM' };

  // What the second copies of a ROM-format file's blocks gave.
  function repair_text(found) {
    const parts = [];
    const data = found.repaired_positions.length;
    const header = found.repaired_header_positions.length;
    if (data > 0) parts.push(plural(data, 'data byte', 'data bytes'));
    if (header > 0) parts.push(plural(header, 'header byte', 'header bytes'));
    return `repaired from the second copy: ${parts.length > 0 ? parts.join(', ') : 'the checkbyte'}`;
  }

  function file_card(found) {
    const name = found.name.trimEnd();
    const data_file = found.type === 'data';
    const extension = data_file ? '.seq' : '.prg';
    const url = object_url(found.bytes, 'application/octet-stream');
    download_urls.push(url);
    const card = element('li', {
      class: 'card', 'data-file': '', 'data-name': name, 'data-format': found.format, 'data-type': found.type,
      'data-start': String(found.start), 'data-end': String(found.end), 'data-verdict': found.verdict,
    });
    const head = element('div', { class: 'card-head' },
      element('span', { class: `badge ${found.verdict}`, text: verdict_text[found.verdict] }),
      element('span', { class: 'badge format', text: format_text[found.format] }),
      element('span', { class: 'c64-name', text: name || ' ' }));
    if (found.type !== 'program') {
      head.append(element('span', { class: 'detail', text: data_file ? 'data file' : 'relocatable' }));
    }
    card.append(head, element('div', {
      class: 'addresses',
      text: data_file ? plural(found.bytes.length, 'byte', 'bytes') : address_range(found.start, found.end),
    }));
    if (found.verdict === 'repaired') card.append(element('div', { class: 'detail', text: repair_text(found) }));
    card.append(element('a', { class: 'download small', href: url, download: pc_file_name(name, extension), text: extension }));
    return card;
  }

  // ---- Listening: the audio input read as the tape plays ----

  const listen_button = $('listen');
  const stop_button = $('stop-listening');
  const level = $('level');
  const level_meter = $('level-meter');
  const level_warning = $('level-warning');
  const listen_clock = $('listen-clock');

  // Frames the audio thread gathers before it hands them over: about 43 ms at 48 kHz, soon enough
  // for a file to be listed as its data ends, seldom enough to keep the calls into the module few.
  const frames_per_block = 2048;
  // Seconds of input between two drawings of the histogram while listening.
  const picture_interval_s = 0.5;
  // Levels relative to full scale: a sample this close to it has probably been clipped...
  const clipping_level = 0.99;
  // ...and an input whose peaks stay below this one (40 dB below full scale) is too quiet for a
  // tape to be read well.
  const quiet_level = 0.01;
  const clipping_shown_s = 2;  // a clipped sample is warned about for this long
  const quiet_after_s = 3;     // the input must stay quiet this long to be warned about
  const meter_range_db = 60;   // the meter spans this much below full scale

  let live = null;  // the listening session while there is one

  // Runs on the audio thread: gathers the input's samples, channel by channel, into blocks of the
  // given number of frames and hands each block over to the page.
  function block_gatherer(frames) {
    class BlockGatherer extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = [];
        this.filled = 0;
      }

      process(inputs) {
        const input = inputs[0];
        if (input.length === 0) return true;
        if (this.blocks.length !== input.length) {
          this.blocks = input.map(() => new Float32Array(frames));
          this.filled = 0;
        }
        for (let offset = 0; offset < input[0].length;) {
          const count = Math.min(input[0].length - offset, frames - this.filled);
          input.forEach((samples, channel) => this.blocks[channel].set(samples.subarray(offset, offset + count), this.filled));
          this.filled += count;
          offset += count;
          if (this.filled === frames) {
            this.port.postMessage(this.blocks, this.blocks.map((block) => block.buffer));
            this.blocks = input.map(() => new Float32Array(frames));
            this.filled = 0;
          }
        }
        return true;
      }
    }
    registerProcessor('block-gatherer', BlockGatherer);
  }

  // The audio thread's module from the function's own text, so that the page needs no other file
  // (a browser refuses to load a module from disk).
  const gatherer_url = URL.createObjectURL(new Blob([`(${block_gatherer})(${frames_per_block});`], { type: 'text/javascript' }));

  const clock_text = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;

  async function start_listening() {
    if (live || !turbotape || listen_button.disabled) return;
    listen_button.disabled = true;  // until the input is there or refused
    const this_job = begin('Asking for the audio input…');
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: { ideal: 2 } },
      });
    } catch (error) {
      listen_button.disabled = false;
      if (this_job === job) fail(new PageError(`There is no audio input to listen to: ${error.message || error.name}`));
      return;
    }
    listen_button.disabled = false;
    if (this_job !== job) {
      stream.getTracks().forEach((track) => track.stop());
      return;
    }
    try {
      // At the input's own rate, so that the samples reach the scan as the sound card made them.
      const track = stream.getAudioTracks()[0];
      const input_rate = track && track.getSettings().sampleRate;
      const context = input_rate ? new AudioContext({ sampleRate: input_rate }) : new AudioContext();
      live = {
        stream, context, node: null, listener: null, channels: 0, polarity: polarity.value,
        frames: 0, next_picture: 0, clipped_at: -Infinity, loud_at: 0, files: 0, problems: 0,
      };
      show_listening();
      await context.audioWorklet.addModule(gatherer_url);
      const node = new AudioWorkletNode(context, 'block-gatherer');
      live.node = node;
      node.port.onmessage = (event) => hear(event.data);
      context.createMediaStreamSource(stream).connect(node);
      node.connect(context.destination);  // its output stays silent; connected, the node is run
      track?.addEventListener('ended', stop_listening);
      await context.resume();
    } catch (error) {
      if (live) await end_input();
      else stream.getTracks().forEach((track) => track.stop());
      fail(error);
    }
  }

  function show_listening() {
    for (const url of download_urls) URL.revokeObjectURL(url);
    download_urls = [];
    listen_button.hidden = true;
    stop_button.hidden = false;
    level.hidden = false;
    recording.disabled = true;
    polarity.disabled = true;
    document.body.classList.add('listening');
    analysis.hidden = false;
    $('measurement').textContent = 'Listening…';
    $('histogram').replaceChildren();
    drawn_measurement = null;
    $('files').replaceChildren();
    offer($('tap-link'), null);
    offer($('t64-link'), null);
    show_level(0);
    report_listening();
  }

  function report_listening() {
    const heard = live.files === 0 ? 'play the tape' :
      `${plural(live.files, 'file', 'files')} so far` + (live.problems > 0 ? `, ${plural(live.problems, 'with a problem', 'with problems')}` : '');
    report('listening', `Listening: ${heard}`);
  }

  // One block of the input, channel by channel, through the module: the files it ends are listed.
  function hear(channels) {
    const session = live;
    if (!session || !session.node || channels.length === 0) return;
    try {
      if (!session.listener) {
        session.channels = channels.length;
        session.listener = new turbotape.PulseListener(session.context.sampleRate, session.channels, session.polarity);
        check(session.listener.refused(), 'The audio input');
      }
      const listener = session.listener;
      const count = channels[0].length;
      let peak = 0;
      for (let channel = 0; channel < session.channels; channel += 1) {
        const samples = channels[Math.min(channel, channels.length - 1)];
        for (let i = 0; i < count; i += 1) peak = Math.max(peak, Math.abs(samples[i]));
        listener.block(count).set(samples);
        listener.measure(channel, count);
      }
      session.frames += count;
      const heard = listener.heard();
      const list = $('files');
      for (const found of heard.files) {
        list.append(file_card(found));
        session.files += 1;
        if (found.verdict !== 'ok' && found.verdict !== 'repaired') session.problems += 1;
      }
      if (session.frames >= session.next_picture) {
        session.next_picture = session.frames + picture_interval_s * session.context.sampleRate;
        show_reading(listener.picture());
      }
      show_level(peak);
      if (heard.files.length > 0) report_listening();
    } catch (error) {
      end_input().then((ended) => {
        ended?.listener?.delete();
        fail(error);
      });
    }
  }

  // The level meter, and its warning when the input clips or stays too quiet.
  function show_level(peak) {
    const session = live;
    const rate = session.context.sampleRate;
    if (peak >= clipping_level) session.clipped_at = session.frames;
    if (peak >= quiet_level) session.loud_at = session.frames;
    level_meter.value = Math.max(0, 1 + (20 * Math.log10(Math.max(peak, 1e-9))) / meter_range_db);
    const warning = session.frames - session.clipped_at < clipping_shown_s * rate ? 'clipping'
      : session.frames - session.loud_at >= quiet_after_s * rate ? 'quiet' : '';
    if (level.dataset.warning !== warning) {
      level.dataset.warning = warning;
      level_warning.textContent = warning === 'clipping' ? 'The input clips: turn its level down.'
        : warning === 'quiet' ? 'The input is very quiet: start the tape, or turn its level up.' : '';
    }
    const seconds = session.frames / rate;
    listen_clock.dataset.seconds = seconds.toFixed(3);
    listen_clock.textContent = clock_text(seconds);
  }

  // The histogram and the measurement of the reading that leads so far.
  function show_reading(reading) {
    const session = live;
    const parts = [`${session.context.sampleRate} Hz, ${plural(session.channels, 'channel', 'channels')}` +
                   (session.channels > 1 ? ` (channel ${reading.channel + 1} used)` : '')];
    parts.push(reading.taken ? `polarity ${reading.polarity}` : 'polarity not yet clear');
    parts.push(plural(reading.pulses, 'pulse', 'pulses'));
    if (reading.short_us > 0 && reading.long_us > 0) {
      parts.push(`short ${reading.short_us.toFixed(0)} µs, long ${reading.long_us.toFixed(0)} µs`);
      parts.push(`tape speed ${reading.speed_percent.toFixed(1)} %`);
    }
    $('measurement').textContent = parts.join(' · ');
    drawn_measurement = reading;
    draw_histogram($('histogram'), reading);
  }

  // Lets go of the audio input; the listener, if any, stays with the caller.
  async function end_input() {
    const session = live;
    live = null;
    if (!session) return null;
    if (session.node) session.node.port.onmessage = null;
    session.stream.getTracks().forEach((track) => track.stop());
    await session.context.close().catch(() => {});
    listen_button.hidden = false;
    stop_button.hidden = true;
    level.hidden = true;
    recording.disabled = false;
    polarity.disabled = false;
    document.body.classList.remove('listening');
    return session;
  }

  // Ends the listening: the files the end cuts off are listed, and the downloads hold the session.
  async function stop_listening() {
    const session = await end_input();
    if (!session) return;
    begin('Reading the last pulses…');
    const listener = session.listener;
    try {
      if (!listener) throw new PageError('Nothing was heard from the audio input');
      const result = listener.finish();
      if (result.error === 'no tape signal found') throw new PageError('No tape signal was heard');
      check(result, 'The audio input');
      result.audio = { rate: session.context.sampleRate, channels: session.channels, seconds: session.frames / session.context.sampleRate };
      show_analysis('tape', result, result);
      const problems = result.files.filter((found) => found.verdict !== 'ok' && found.verdict !== 'repaired').length;
      report('done', `${plural(result.files.length, 'file', 'files')} heard in ${clock_text(result.audio.seconds)}` +
        (problems > 0 ? `, ${plural(problems, 'with a problem', 'with problems')}` : ''));
    } catch (error) {
      fail(error);
    } finally {
      listener?.delete();
    }
  }

  // ---- The histogram as an SVG picture ----

  const svg_namespace = 'http://www.w3.org/2000/svg';

  function svg(tag, attributes, text) {
    const node = document.createElementNS(svg_namespace, tag);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Bars of pulse counts over pulse length, both on square-root and logarithmic scales: the few
  // stray pulses between the clusters stay visible beside the two tall ones, and a cluster is
  // as wide at any tape speed. The view spans the bins that hold pulses, the threshold included.
  function draw_histogram(picture, measured) {
    // Drawn at the size it is shown, so that its labels keep their size on a phone.
    const width = Math.max(300, Math.round(picture.clientWidth || 640));
    const height = width < 480 ? 220 : 250;
    const margin = { left: 46, right: 16, top: 34, bottom: 34 };
    const { edges_us: edges, counts } = measured;
    picture.setAttribute('viewBox', `0 0 ${width} ${height}`);
    picture.replaceChildren();

    const largest = Math.max(1, ...counts);
    const shown = counts.map((count, bin) => (count * 2000 >= largest && count > 0 ? bin : -1)).filter((bin) => bin >= 0);
    const low = Math.max(edges[0], Math.min(edges[shown[0] ?? 0], measured.threshold_us) / 1.25);
    const high = Math.min(edges[edges.length - 1], Math.max(edges[(shown[shown.length - 1] ?? 0) + 1], measured.threshold_us) * 1.25);
    const plot_width = width - margin.left - margin.right;
    const plot_height = height - margin.top - margin.bottom;
    const bottom = margin.top + plot_height;
    const x_of = (us) => margin.left + (Math.log(us / low) / Math.log(high / low)) * plot_width;
    const y_of = (count) => margin.top + plot_height * (1 - Math.sqrt(count / largest));

    counts.forEach((count, bin) => {
      if (count === 0 || edges[bin + 1] <= low || edges[bin] >= high) return;
      const left = x_of(Math.max(low, edges[bin]));
      const right = x_of(Math.min(high, edges[bin + 1]));
      const top = y_of(count);
      picture.append(svg('rect', {
        class: Math.sqrt(edges[bin] * edges[bin + 1]) > measured.threshold_us ? 'bar long' : 'bar',
        x: left.toFixed(2), y: top.toFixed(2),
        width: Math.max(1, right - left - 0.5).toFixed(2), height: (bottom - top).toFixed(2),
      }));
    });

    picture.append(svg('line', { class: 'axis', x1: margin.left, y1: bottom, x2: width - margin.right, y2: bottom }));
    picture.append(svg('line', { class: 'axis', x1: margin.left, y1: margin.top, x2: margin.left, y2: bottom }));
    for (const us of [50, 100, 150, 200, 300, 400, 500, 700, 1000, 1500, 2000]) {
      if (us < low || us > high) continue;
      const x = x_of(us);
      picture.append(svg('line', { class: 'axis', x1: x, y1: bottom, x2: x, y2: bottom + 4 }));
      picture.append(svg('text', { x, y: bottom + 16, 'text-anchor': 'middle' }, String(us)));
    }
    picture.append(svg('text', { x: width - margin.right, y: height - 3, 'text-anchor': 'end' }, 'µs'));
    picture.append(svg('text', { x: margin.left - 6, y: margin.top + 4, 'text-anchor': 'end' }, String(largest)));
    picture.append(svg('text', { x: margin.left - 6, y: bottom, 'text-anchor': 'end' }, '0'));

    const threshold = x_of(measured.threshold_us);
    picture.append(svg('line', { class: 'threshold', x1: threshold, y1: margin.top - 20, x2: threshold, y2: bottom }));
    picture.append(svg('text', { class: 'label', x: threshold - 6, y: margin.top + 10, 'text-anchor': 'end' }, '0 ◀'));
    picture.append(svg('text', { class: 'label', x: threshold + 6, y: margin.top + 10 }, '▶ 1'));
    for (const [us, side] of [[measured.short_us, 'short'], [measured.long_us, 'long']]) {
      if (!(us > low && us < high)) continue;
      // Above the cluster, kept inside the picture.
      const text = `${side} ${us.toFixed(0)} µs`;
      const half = text.length * 3.6;
      const x = Math.min(width - margin.right - half, Math.max(margin.left + half, x_of(us)));
      picture.append(svg('text', { class: 'label', x, y: margin.top - 6, 'text-anchor': 'middle' }, text));
    }
  }

  // ---- Start ----

  function drop_target(input) {
    const area = input.closest('.file-drop');
    area.addEventListener('dragover', (event) => { event.preventDefault(); area.classList.add('dragging'); });
    area.addEventListener('dragleave', () => area.classList.remove('dragging'));
    area.addEventListener('drop', () => area.classList.remove('dragging'));
  }

  programs.addEventListener('change', choose_programs);
  record_button.addEventListener('click', record);
  recording.addEventListener('change', choose_recording);
  polarity.addEventListener('change', read_recording);
  listen_button.addEventListener('click', start_listening);
  stop_button.addEventListener('click', stop_listening);
  let resize_pending = false;
  window.addEventListener('resize', () => {
    if (resize_pending || !drawn_measurement) return;
    resize_pending = true;
    requestAnimationFrame(() => {
      resize_pending = false;
      draw_histogram($('histogram'), drawn_measurement);
    });
  });
  drop_target(programs);
  drop_target(recording);

  create_turbotape().then((module) => {
    turbotape = module;
    programs.disabled = false;
    recording.disabled = false;
    // The audio input is offered to secure pages only: served over https, from this device or from disk.
    listen_button.disabled = !(navigator.mediaDevices && window.AudioWorkletNode);
    if (listen_button.disabled) listen_button.title = 'Listening needs the page served over https or from this device';
    $('version').textContent = module.version();
    report('done', 'Ready: choose programs to record, or a recording to read');
  }, (error) => fail(new PageError(`The converter could not be loaded: ${error.message || error}`)));
})();
