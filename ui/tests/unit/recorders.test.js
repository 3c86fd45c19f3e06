import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WavRecorder, BlockAverager } from '../../src/features/recordings/wav-recorder.js';
import { CapturonRecorder, isHeldSession } from '../../src/features/recordings/capturon-recorder.js';

// An audio context whose script-processing node the test drives by hand.
function standInContext(sampleRate) {
  const links = [];
  const node = {
    connect: (to) => links.push(['node', to]),
    disconnect: (to) => links.push(['node-off', to]),
  };
  const context = {
    sampleRate,
    createScriptProcessor: (frames, inputs, outputs) => {
      node.shape = [frames, inputs, outputs];
      return node;
    },
  };
  const source = { connect: (to) => links.push(['source', to]), disconnect: (to) => links.push(['source-off', to]) };
  const monitor = { name: 'monitor' };
  const feed = (samples) => {
    const output = new Float32Array(samples.length).fill(0.5);
    node.onaudioprocess({
      inputBuffer: { getChannelData: () => Float32Array.from(samples) },
      outputBuffer: { numberOfChannels: 1, getChannelData: () => output },
    });
    return output;
  };
  return { context, node, source, monitor, links, feed };
}

async function record(rate, blocks) {
  const graph = standInContext(rate);
  const recorder = new WavRecorder(graph.context, graph.source, graph.monitor);
  const delivered = [];
  recorder.ondataavailable = ({ data }) => delivered.push(data);
  recorder.onstop = () => delivered.push('stopped');
  recorder.start();
  for (const block of blocks) graph.feed(block);
  recorder.stop();
  assert.equal(delivered.length, 2);
  assert.equal(delivered[1], 'stopped');
  assert.equal(delivered[0].type, 'audio/wav');
  const bytes = new Uint8Array(await delivered[0].arrayBuffer());
  return { bytes, graph, recorder };
}

function samplesOf(bytes) {
  const view = new DataView(bytes.buffer);
  const out = [];
  for (let offset = 44; offset < bytes.length; offset += 2) out.push(view.getInt16(offset, true));
  return out;
}

test('the WAV header describes 16 kHz mono 16-bit PCM with the sample count', async () => {
  const { bytes, graph } = await record(48000, [[0.1, 0.1, 0.1, 0.2, 0.2, 0.2]]);
  const ascii = (from, to) => String.fromCharCode(...bytes.subarray(from, to));
  const view = new DataView(bytes.buffer);
  assert.equal(bytes.length, 48);
  assert.equal(ascii(0, 4), 'RIFF');
  assert.equal(view.getUint32(4, true), 40);
  assert.equal(ascii(8, 16), 'WAVEfmt ');
  assert.deepEqual(
    [view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true)],
    [16, 1, 1, 16000],
  );
  assert.deepEqual([view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)], [32000, 2, 16]);
  assert.equal(ascii(36, 40), 'data');
  assert.equal(view.getUint32(40, true), 4);
  assert.deepEqual(graph.node.shape, [4096, 1, 1]);
  assert.deepEqual(
    graph.links.map(([kind, to]) => [kind, to === graph.monitor ? 'monitor' : to === graph.node ? 'node' : '?']),
    [
      ['source', 'node'],
      ['node', 'monitor'],
      ['node-off', 'monitor'],
      ['source-off', 'node'],
    ],
  );
});

test('samples are the means of the input samples each output sample stands for', async () => {
  const cases = [
    // 48 kHz: one sample per three inputs, each the mean of those three.
    { rate: 48000, blocks: [[0.3, 0.6, 0.9, -0.3, -0.3, -0.6, 0.5]], expected: [19660, -13107] },
    // Blocks do not cut a group: the running sum is carried over.
    { rate: 48000, blocks: [[0.3, 0.6], [0.9, 1, 1], [1]], expected: [19660, 32767] },
    // 44.1 kHz: the carried phase (16000/44100 ≈ 0.363 per input) makes groups of three, three,
    // three, three and then two inputs.
    {
      rate: 44100,
      blocks: [[0.05, 0.1, 0.15, 0.2, 0.25], [0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7]],
      expected: [0.1, 0.25, 0.4, 0.55, 0.675].map((mean) => Math.round(mean * 32767)),
    },
    // Full scale and beyond are clamped.
    { rate: 16000, blocks: [[1.5, -1.5, 0]], expected: [32767, -32768, 0] },
    // 8 kHz: every input sample stands for two output samples.
    { rate: 8000, blocks: [[0.5, -0.25]], expected: [16384, 16384, -8192, -8192] },
  ];
  for (const { rate, blocks, expected } of cases) {
    const { bytes } = await record(rate, blocks);
    assert.deepEqual(samplesOf(bytes), expected, `${rate} Hz`);
  }
});

test('one second of input gives one second of output at every context rate', () => {
  for (const rate of [8000, 11025, 12000, 16000, 22050, 44100, 48000, 96000]) {
    const averager = new BlockAverager(rate);
    let emitted = 0;
    // Ten seconds in blocks of 4,096 frames.
    for (let left = rate * 10; left > 0; left -= 4096) {
      emitted += averager.push(new Float32Array(Math.min(4096, left))).length;
    }
    assert.equal(emitted, 160000, `${rate} Hz`);
  }
});

test('blocks outside a recording are ignored and every output block is silent', async () => {
  const graph = standInContext(16000);
  const recorder = new WavRecorder(graph.context, graph.source, graph.monitor);
  const delivered = [];
  recorder.ondataavailable = ({ data }) => delivered.push(data);
  assert.deepEqual([...graph.feed([0.5, 0.5])], [0, 0]);
  recorder.start();
  assert.throws(() => recorder.start(), /Die Aufnahme läuft bereits\./);
  assert.deepEqual([...graph.feed([0.25])], [0]);
  recorder.stop();
  recorder.stop();
  graph.feed([0.75]);
  assert.equal(delivered.length, 1);
  assert.deepEqual(samplesOf(new Uint8Array(await delivered[0].arrayBuffer())), [8192]);
});

test('a context without a script-processing node cannot record', () => {
  assert.throws(
    () => new WavRecorder({ sampleRate: 48000 }, {}, {}),
    /Die lokale Mikrofonaufnahme wird von dieser Webview nicht unterstützt\./,
  );
});

// A back end holding one native recording of `size` bytes, exported into its working folder at
// the stop and stored from there.
function standInBridge({ size = 600000, fail = {} } = {}) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    if (fail[command]) throw new Error(fail[command]);
    switch (command) {
      case 'start_capturon':
        return '1765551045000000000';
      case 'capturon_level':
        return 0.5;
      case 'stop_capturon':
        return { size };
      case 'store_recovered_capturon':
        return { audioPath: `/data/audio/1-${args.filename}.vault`, size, seconds: 0 };
      default:
        return null;
    }
  };
  return { calls, invoke };
}

async function stopNative(bridge) {
  const recorder = await CapturonRecorder.create(bridge.invoke);
  const events = [];
  recorder.ondataavailable = ({ data }) => events.push(['data', data]);
  recorder.onstop = () => events.push(['stop']);
  recorder.onerror = (error) => events.push(['error', error.message]);
  recorder.start();
  await recorder.stop();
  return { recorder, events };
}

const INCOMPLETE = 'Native Aufnahme konnte nicht vollständig gelesen werden.';
const commandsOf = (calls, name) => calls.filter(([command]) => command === name).map(([, args]) => args);

// The recording never crosses into the page: it is stored from the working folder, which stays
// until the one who took the recording releases it.
test('a native recording is stored from its working folder and released once when asked', async () => {
  const bridge = standInBridge();
  const { recorder, events } = await stopNative(bridge);
  assert.deepEqual(events, [['stop']]);
  const stored = await recorder.storeOnce('Videositzung.m4a');
  assert.deepEqual(stored, { audioPath: '/data/audio/1-Videositzung.m4a.vault', size: 600000, seconds: 0 });
  assert.deepEqual(commandsOf(bridge.calls, 'store_recovered_capturon'), [{ id: '1765551045000000000', filename: 'Videositzung.m4a' }]);
  assert.deepEqual(commandsOf(bridge.calls, 'read_capturon'), []);
  assert.deepEqual(commandsOf(bridge.calls, 'release_capturon'), [], 'kept until the one who took it lets it go');
  await recorder.release();
  await recorder.release();
  assert.deepEqual(commandsOf(bridge.calls, 'release_capturon'), [{ id: '1765551045000000000' }]);
});

// Whatever failed, the back end keeps the working folder with everything recorded: the page
// stores it from there, or the recovery after the next unlock does. Nothing is released.
test('native stop failures report the failure and keep what was recorded', async () => {
  const cases = [
    { name: 'nothing exported', options: { size: 0 }, error: INCOMPLETE },
    { name: 'stop fails', options: { fail: { stop_capturon: 'Broken pipe' } }, error: 'Broken pipe' },
    {
      name: 'stop times out',
      options: { fail: { stop_capturon: 'Audioexport hat das Zeitlimit überschritten.' } },
      error: 'Audioexport hat das Zeitlimit überschritten.',
    },
  ];
  for (const { name, options, error } of cases) {
    const bridge = standInBridge(options);
    const { events } = await stopNative(bridge);
    assert.deepEqual(events, [['error', error]], name);
    assert.equal(commandsOf(bridge.calls, 'release_capturon').length, 0, name);
  }
});

test('native level, cancel and the released flag', async () => {
  const bridge = standInBridge();
  const recorder = await CapturonRecorder.create(bridge.invoke);
  const bins = new Uint8Array(recorder.analyser.frequencyBinCount);
  assert.equal(bins.length, 128);
  await recorder.updateLevel();
  assert.equal(commandsOf(bridge.calls, 'capturon_level').length, 0, 'no level request before start');
  recorder.start();
  await Promise.all([recorder.updateLevel(), recorder.updateLevel()]);
  assert.equal(commandsOf(bridge.calls, 'capturon_level').length, 1, 'a request in flight skips the next');
  recorder.analyser.getByteFrequencyData(bins);
  assert.equal(bins[0], 128);
  assert.equal(bins[127], 128);
  recorder.analyser.disconnect();
  recorder.analyser.getByteFrequencyData(bins);
  assert.equal(bins[5], 0);
  await recorder.cancel();
  await recorder.cancel();
  await recorder.stop();
  await recorder.updateLevel();
  assert.equal(commandsOf(bridge.calls, 'release_capturon').length, 1);
  assert.equal(commandsOf(bridge.calls, 'stop_capturon').length, 0);
  assert.equal(commandsOf(bridge.calls, 'capturon_level').length, 1);
});

// The back end's level fails once the capture program has ended on its own, with the cause.
test('a failed level request shows silence and tells once that the capture ended', async () => {
  const FULL = 'Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.';
  const bridge = standInBridge({ fail: { capturon_level: FULL } });
  const recorder = await CapturonRecorder.create(bridge.invoke);
  const ended = [];
  recorder.onended = (error) => ended.push(error.message);
  recorder.start();
  await recorder.updateLevel();
  await recorder.updateLevel();
  const bins = new Uint8Array(128);
  recorder.analyser.getByteFrequencyData(bins);
  assert.equal(bins[0], 0);
  assert.deepEqual(ended, [FULL]);
  assert.equal(isHeldSession('1765551045000000000'), true, 'still this page\'s to store');
  recorder.forget();
  assert.equal(isHeldSession('1765551045000000000'), false, 'left to the recovery after the next unlock');
  assert.deepEqual(commandsOf(bridge.calls, 'release_capturon'), []);
});
