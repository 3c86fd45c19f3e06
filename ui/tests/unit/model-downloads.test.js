import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import {
  acceptsProgress,
  amountText,
  mergeProgress,
  percentOf,
  recordFromProgress,
  sizeText,
} from '../../src/features/models/download-record.js';
import { createRowPainter } from '../../src/features/models/row-painter.js';
import { ModelDownloadController } from '../../src/features/models/download-controller.js';
import { MODEL_TEXTS } from '../../src/texts/model-texts.js';

const SPEECH = 'parakeet-tdt-0-6b-v3';
const DOCS = 'lfm2-5-24b-a2b-ud-iq3-xxs';

const progress = (phase, downloaded = 0, total = null, file = 'f.gguf') => ({
  model_id: SPEECH,
  phase,
  file,
  downloaded_bytes: downloaded,
  total_bytes: total,
});

// [name, stored record, incoming report, expected downloaded_bytes, expected phase]
const MERGES = [
  ['no record takes the report', null, progress('downloading', 10, 100), 10, 'downloading'],
  ['downloading never goes back', progress('downloading', 50, 100), progress('downloading', 40, 100), 50, 'downloading'],
  ['downloading moves forward', progress('downloading', 50, 100), progress('downloading', 60, 100), 60, 'downloading'],
  ['verifying replaces a larger amount', progress('downloading', 90, 100), progress('verifying', 0, 40), 0, 'verifying'],
  ['resolving to downloading takes the smaller amount', progress('resolving', 70, 100), progress('downloading', 5, 100), 5, 'downloading'],
];

for (const [name, stored, incoming, bytes, phase] of MERGES) {
  test(`merge: ${name}`, () => {
    const merged = mergeProgress(stored, incoming);
    assert.equal(merged.downloaded_bytes, bytes);
    assert.equal(merged.phase, phase);
    assert.equal('model_id' in merged, false);
  });
}

// [stored phase or null, incoming phase, accepted]
const ACCEPTANCE = [
  [null, 'downloading', true],
  ['resolving', 'downloading', true],
  ['downloading', 'complete', true],
  ['complete', 'downloading', false],
  ['complete', 'complete', true],
  ['pausing', 'downloading', false],
  ['paused', 'downloading', false],
  ['stopping', 'downloading', false],
  ['cancelled', 'downloading', false],
  ['error', 'verifying', false],
];

for (const [stored, incoming, accepted] of ACCEPTANCE) {
  test(`back-end report ${incoming} over ${stored ?? 'no record'}: ${accepted ? 'taken' : 'dropped'}`, () => {
    assert.equal(acceptsProgress(stored && progress(stored), progress(incoming)), accepted);
  });
}

// [bytes, size text]
const SIZES = [
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [9620000000, '9174.3 MB'],
];

for (const [bytes, text] of SIZES) {
  test(`size text of ${bytes} bytes is ${text}`, () => assert.equal(sizeText(bytes), text));
}

// [downloaded, total, percent, amount]
const AMOUNTS = [
  [0, null, null, 'Wird vorbereitet'],
  [5, 0, null, 'Wird vorbereitet'],
  [512, 2048, 25, '512 B von 2.0 KB · 25%'],
  [2049, 2048, 100, '2.0 KB von 2.0 KB · 100%'],
  [1, 3, 33, '1 B von 3 B · 33%'],
];

for (const [downloaded, total, percent, amount] of AMOUNTS) {
  test(`amount of ${downloaded} of ${total}: ${amount}`, () => {
    const record = progress('downloading', downloaded, total);
    assert.equal(percentOf(record), percent);
    assert.equal(amountText(record), amount);
  });
}

// A back end whose answers the test releases one by one.
function fakeClient() {
  const calls = [];
  const waiting = new Map();
  const answer = (cmd) =>
    new Promise((resolve, reject) => {
      const queue = waiting.get(cmd) ?? [];
      queue.push({ resolve, reject });
      waiting.set(cmd, queue);
    });
  const installed = { list: [] };
  const client = {
    installedModels: () => Promise.resolve(installed.list),
    hardwareProfile: () => Promise.resolve(null),
    download: (...args) => (calls.push(['download', ...args]), answer('download')),
    progress: (id) => (calls.push(['progress', id]), answer('progress')),
    pause: (id) => (calls.push(['pause', id]), answer('pause')),
    cancel: (id) => (calls.push(['cancel', id]), answer('cancel')),
    uninstall: (id) => (calls.push(['uninstall', id]), answer('uninstall')),
  };
  const settle = async (cmd, how, value) => {
    const entry = waiting.get(cmd)?.shift();
    assert.ok(entry, `a ${cmd} call is waiting`);
    if (how === 'ok') entry.resolve(value);
    else entry.reject(value);
    await flush();
  };
  return { client, calls, settle, installed, pending: (cmd) => waiting.get(cmd)?.length ?? 0 };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

function setUp(t, { store = null } = {}) {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = createAppState('');
  const backEnd = fakeClient();
  const painted = [];
  let renders = 0;
  let confirmAnswer = true;
  const controller = new ModelDownloadController({
    state,
    client: backEnd.client,
    render: () => {
      renders += 1;
    },
    paintRow: (id) => painted.push([id, state.modelDownloads.get(id).downloaded_bytes]),
    confirm: async () => confirmAnswer,
    store,
  });
  return {
    state,
    controller,
    backEnd,
    painted,
    renders: () => renders,
    refuseConfirmation: () => {
      confirmAnswer = false;
    },
    record: (id = SPEECH) => state.modelDownloads.get(id),
    tick: async (ms) => {
      t.mock.timers.tick(ms);
      await flush();
    },
  };
}

test('events repaint a model at most once per 125 ms, with the latest merged amount', async (t) => {
  const s = setUp(t);
  s.state.modelDownloads.set(SPEECH, recordFromProgress(progress('downloading', 0, 100)));
  s.state.modelDownloads.set(DOCS, recordFromProgress(progress('downloading', 0, 50)));
  s.controller.applyProgress(progress('downloading', 10, 100));
  s.controller.applyProgress(progress('downloading', 30, 100));
  s.controller.applyProgress(progress('downloading', 20, 100));
  s.controller.applyProgress({ ...progress('downloading', 5, 50), model_id: DOCS });
  await s.tick(124);
  assert.deepEqual(s.painted, []);
  await s.tick(1);
  assert.deepEqual(s.painted, [
    [SPEECH, 30],
    [DOCS, 5],
  ]);
  s.controller.applyProgress(progress('downloading', 40, 100));
  await s.tick(125);
  assert.deepEqual(s.painted.at(-1), [SPEECH, 40]);
  assert.equal(s.painted.length, 3);
  assert.equal(s.renders(), 0, 'progress within a phase never renders the page');
});

test('a complete event renders at once and drops the pending paint', async (t) => {
  const s = setUp(t);
  s.state.modelDownloads.set(SPEECH, recordFromProgress(progress('downloading', 0, 100)));
  s.controller.applyProgress(progress('downloading', 10, 100));
  s.controller.applyProgress(progress('complete', 0, null, ''));
  assert.equal(s.renders(), 1);
  await s.tick(200);
  assert.deepEqual(s.painted, []);
  assert.equal(s.record().phase, 'complete');
});

test('download: polls every second while it runs, never two at once, none after the end', async (t) => {
  const s = setUp(t);
  const done = s.controller.downloadModel(SPEECH);
  assert.deepEqual(s.record(), {
    phase: 'resolving',
    file: MODEL_TEXTS.resolvingCaption,
    downloaded_bytes: 0,
    total_bytes: null,
  });
  assert.deepEqual(s.backEnd.calls[0], [
    'download',
    SPEECH,
    'handy-computer/parakeet-tdt-0.6b-v3-gguf',
    'parakeet-tdt-0.6b-v3-Q4_K_M.gguf',
  ]);
  await s.tick(1000);
  await s.tick(1000);
  await s.tick(1000);
  assert.equal(s.backEnd.calls.filter(([cmd]) => cmd === 'progress').length, 1, 'a waiting poll skips the next ones');
  await s.backEnd.settle('progress', 'ok', progress('downloading', 64, 128));
  assert.equal(s.record().downloaded_bytes, 64);
  assert.deepEqual(s.painted, [[SPEECH, 64]], 'a poll answer is painted at once');
  await s.tick(1000);
  assert.equal(s.backEnd.pending('progress'), 1);
  await s.backEnd.settle('download', 'ok', null);
  assert.equal(await done, true);
  assert.deepEqual(s.record(), { phase: 'complete', file: '', downloaded_bytes: 0, total_bytes: null });
  // The poll that was still waiting answers late: the finished download's record stays.
  await s.backEnd.settle('progress', 'ok', progress('downloading', 100, 128));
  assert.equal(s.record().phase, 'complete');
  await s.tick(5000);
  assert.equal(s.backEnd.pending('progress'), 0, 'no polls after the download ended');
});

test('a poll answering an earlier download\'s "complete" does not end the running one', async (t) => {
  const s = setUp(t);
  s.controller.downloadModel(SPEECH);
  await s.tick(1000);
  await s.backEnd.settle('progress', 'ok', progress('complete', 0, null, ''));
  assert.equal(s.record().phase, 'resolving');
  s.controller.applyProgress(progress('downloading', 8, 16));
  assert.equal(s.record().downloaded_bytes, 8);
});

test('a second start of a model already downloading is refused, from any button', async (t) => {
  const s = setUp(t);
  s.controller.downloadModel(SPEECH);
  assert.equal(await s.controller.downloadModel(SPEECH), false);
  assert.equal(s.backEnd.calls.filter(([cmd]) => cmd === 'download').length, 1);
  assert.equal(s.controller.isDownloading(SPEECH), true);
  s.controller.downloadModel(DOCS);
  assert.equal(s.backEnd.calls.filter(([cmd]) => cmd === 'download').length, 2, 'another model may download alongside');
  assert.equal(await s.controller.downloadModel('no-such-model'), false);
});

test('pause keeps the byte count; resume starts from it; late reports do not undo the pause', async (t) => {
  const s = setUp(t);
  const first = s.controller.downloadModel(SPEECH);
  s.controller.applyProgress(progress('downloading', 300, 1000));
  const paused = s.controller.pauseDownload(SPEECH);
  assert.equal(s.record().phase, 'pausing');
  assert.equal(s.record().file, MODEL_TEXTS.pausingCaption);
  s.controller.applyProgress(progress('downloading', 320, 1000));
  assert.equal(s.record().phase, 'pausing', 'an event during pausing keeps the pausing state');
  await s.backEnd.settle('pause', 'ok', null);
  assert.equal(await paused, true);
  await s.backEnd.settle('download', 'err', 'DOWNLOAD_PAUSED');
  assert.equal(await first, false);
  assert.deepEqual(s.record(), {
    phase: 'paused',
    file: MODEL_TEXTS.pausedCaption,
    downloaded_bytes: 300,
    total_bytes: 1000,
  });
  assert.equal(s.state.toast, '', 'a pause shows no notice');
  s.controller.applyProgress(progress('downloading', 330, 1000));
  assert.equal(s.record().phase, 'paused');

  s.controller.downloadModel(SPEECH);
  assert.equal(s.record().phase, 'resolving');
  assert.equal(s.record().downloaded_bytes, 300);
  assert.equal(s.record().total_bytes, 1000);
});

test('stopping a paused download sets "cancelled" at once; a running one waits for its call', async (t) => {
  const s = setUp(t);
  const first = s.controller.downloadModel(SPEECH);
  s.controller.pauseDownload(SPEECH);
  await s.backEnd.settle('pause', 'ok', null);
  await s.backEnd.settle('download', 'err', 'DOWNLOAD_PAUSED');
  await first;
  const stop = s.controller.cancelDownload(SPEECH);
  assert.equal(s.record().phase, 'stopping');
  await s.backEnd.settle('cancel', 'ok', null);
  assert.equal(await stop, true);
  assert.deepEqual(s.record(), { phase: 'cancelled', file: '', downloaded_bytes: 0, total_bytes: null });

  const second = s.controller.downloadModel(SPEECH);
  s.controller.cancelDownload(SPEECH);
  await s.backEnd.settle('cancel', 'ok', null);
  assert.equal(s.record().phase, 'stopping');
  await s.backEnd.settle('download', 'err', 'Fehler: DOWNLOAD_CANCELLED');
  assert.equal(await second, false);
  assert.equal(s.record().phase, 'cancelled');
  assert.equal(s.state.toast, '');
});

// Session storage as the page has it: text values under keys.
function memoryStore() {
  const values = new Map();
  return { getItem: (key) => values.get(key) ?? null, setItem: (key, value) => values.set(key, String(value)) };
}

const BUSY = 'Dieses Modell wird bereits heruntergeladen oder entfernt.';
const NOT_SERVED = 'Diese Modell-Datei ist nicht freigegeben.';

// A page reloaded (by a lock) while the back end downloads SPEECH: started with its last report
// "downloading", it follows the download by polls and by asking whether the call still runs.
async function reloadedDuringADownload(t, asked, store = memoryStore()) {
  if (asked) store.setItem('tavrino-download-requests', JSON.stringify({ [SPEECH]: asked }));
  const s = setUp(t, { store });
  s.controller.start({});
  await flush();
  await s.backEnd.settle('progress', 'ok', progress('downloading', 400, 1000));
  await s.backEnd.settle('progress', 'ok', null);
  assert.equal(s.state.modelDownloads.has(DOCS), false, 'no report, no record');
  return s;
}

// One watch round: the report, then the probe's answer.
async function watchRound(s, report, probe) {
  await s.tick(1000);
  await s.backEnd.settle('progress', 'ok', report);
  const call = s.backEnd.calls.at(-1);
  assert.deepEqual(call, ['download', SPEECH, 'handy-computer/parakeet-tdt-0.6b-v3-gguf', ''], 'asked with a file never served');
  await s.backEnd.settle('download', 'err', probe);
}

// [name, asked before the reload, phase shown at start, installed at the end, phase at the end, notice]
const FOLLOWED_ENDS = [
  ['the download finishes', null, 'downloading', true, 'complete', ''],
  ['the hub fails', null, 'downloading', false, 'error', MODEL_TEXTS.downloadFailedNotice],
  ['a pause asked before the reload', 'pause', 'pausing', false, 'paused', ''],
  ['a stop asked before the reload', 'stop', 'stopping', false, 'cancelled', ''],
  ['a pause seen too late: the files are in place', 'pause', 'pausing', true, 'complete', ''],
];

for (const [name, asked, shown, installed, phase, notice] of FOLLOWED_ENDS) {
  test(`a download running when the page starts is followed to its end: ${name}`, async (t) => {
    const s = await reloadedDuringADownload(t, asked);
    assert.equal(s.record().phase, shown);
    assert.equal(s.record().downloaded_bytes, 400);
    assert.equal(s.controller.isDownloading(SPEECH), true);
    assert.equal(await s.controller.downloadModel(SPEECH), false, 'no second start while it runs');
    await watchRound(s, progress('downloading', 600, 1000), BUSY);
    assert.equal(s.record().phase, shown, 'still running');
    if (!asked) assert.deepEqual(s.painted.at(-1), [SPEECH, 600]);
    s.backEnd.installed.list = installed ? [SPEECH] : [];
    await watchRound(s, progress('downloading', 600, 1000), NOT_SERVED);
    await flush();
    assert.equal(s.record().phase, phase);
    assert.equal(s.state.toast, notice);
    if (phase === 'error') assert.equal(s.record().error, MODEL_TEXTS.downloadFailed);
    if (phase === 'paused') {
      assert.equal(s.record().downloaded_bytes, 400);
      assert.deepEqual(s.backEnd.calls.at(-1), ['pause', SPEECH], 'the pause value is put back');
    }
    const calls = s.backEnd.calls.length;
    await s.tick(5000);
    assert.equal(s.backEnd.calls.length, calls, 'no watch after the end');
  });
}

test('progress events of a download no call of the page waits for are followed like one found at start', async (t) => {
  const store = memoryStore();
  store.setItem('tavrino-download-requests', JSON.stringify({ [SPEECH]: 'pause' }));
  const s = setUp(t, { store });
  s.controller.applyProgress(progress('downloading', 700, 1000));
  assert.equal(s.record().phase, 'pausing', 'the pause asked before the reload');
  assert.equal(s.controller.isDownloading(SPEECH), true);
  assert.equal(s.renders(), 1, 'the row is drawn with its bar');
  await watchRound(s, progress('downloading', 700, 1000), NOT_SERVED);
  await flush();
  assert.equal(s.record().phase, 'paused');
});

test('a download that failed before the page started is shown failed, without a notice', async (t) => {
  const s = await reloadedDuringADownload(t, null);
  await watchRound(s, progress('downloading', 400, 1000), NOT_SERVED);
  await flush();
  assert.equal(s.record().phase, 'error');
  assert.equal(s.state.toast, '');
});

test('a pause of a followed download settles as paused once the back end has stopped it', async (t) => {
  const s = await reloadedDuringADownload(t, null);
  s.controller.pauseDownload(SPEECH);
  await s.backEnd.settle('pause', 'ok', null);
  assert.equal(s.record().phase, 'pausing');
  await watchRound(s, progress('downloading', 500, 1000), NOT_SERVED);
  await flush();
  assert.equal(s.record().phase, 'paused');
});

test('a pause asked before a reload is known to the reloaded page', async (t) => {
  const store = memoryStore();
  const s = setUp(t, { store });
  s.controller.downloadModel(SPEECH);
  s.controller.pauseDownload(SPEECH);
  await s.backEnd.settle('pause', 'ok', null);
  t.mock.timers.reset();
  const reloaded = await reloadedDuringADownload(t, null, store);
  assert.equal(reloaded.record().phase, 'pausing');
});

test('a "complete" event ends a followed download and wins over every held phase', async (t) => {
  const s = await reloadedDuringADownload(t, 'pause');
  s.controller.applyProgress(progress('complete', 0, null, ''));
  assert.equal(s.record().phase, 'complete');
  const calls = s.backEnd.calls.length;
  await s.tick(3000);
  assert.equal(s.backEnd.calls.length, calls, 'the watch ended');
  for (const held of ['error', 'cancelled', 'stopping']) {
    s.state.modelDownloads.set(SPEECH, { phase: held, file: '', downloaded_bytes: 0, total_bytes: null });
    s.controller.applyProgress(progress('complete', 0, null, ''));
    assert.equal(s.record().phase, 'complete', held);
  }
});

test('a start refused because the model\'s download still runs follows that download instead of failing', async (t) => {
  const store = memoryStore();
  const s = setUp(t, { store });
  s.state.modelDownloads.set(SPEECH, { phase: 'paused', file: MODEL_TEXTS.pausedCaption, downloaded_bytes: 300, total_bytes: 1000 });
  store.setItem('tavrino-download-requests', JSON.stringify({ [SPEECH]: 'pause' }));
  const play = s.controller.downloadModel(SPEECH);
  await s.backEnd.settle('download', 'err', BUSY);
  assert.equal(await play, false);
  assert.equal(s.record().phase, 'pausing', 'the earlier pause still holds');
  assert.equal(s.state.toast, '');
  await watchRound(s, progress('downloading', 310, 1000), NOT_SERVED);
  await flush();
  assert.equal(s.record().phase, 'paused');
  s.controller.applyProgress(progress('complete', 0, null, ''));
  assert.equal(s.record().phase, 'complete');
});

test('a phase change of the back end redraws the row: the check offers neither pause nor stop', async (t) => {
  const s = setUp(t);
  s.controller.downloadModel(SPEECH);
  s.controller.applyProgress(progress('downloading', 10, 20));
  const renders = s.renders();
  s.controller.applyProgress(progress('downloading', 20, 20));
  assert.equal(s.renders(), renders);
  s.controller.applyProgress(progress('verifying', 0, 20));
  assert.equal(s.renders(), renders + 1);
  s.controller.applyProgress(progress('verifying', 20, 20));
  assert.equal(s.renders(), renders + 2, 'the check\'s percent is its action label');
});

test('a failed download shows the mapped message and the notice', async (t) => {
  const s = setUp(t);
  const done = s.controller.downloadModel(SPEECH);
  await s.backEnd.settle('download', 'err', '<b>Server sagt nein</b>');
  assert.equal(await done, false);
  assert.equal(s.record().phase, 'error');
  assert.equal(s.record().error, '<b>Server sagt nein</b>');
  assert.equal(s.state.toast, MODEL_TEXTS.downloadFailedNotice);
});

// [operation, failure notice]
const CONTROL_FAILURES = [
  ['pauseDownload', MODEL_TEXTS.pauseFailed('kaputt')],
  ['cancelDownload', MODEL_TEXTS.stopFailed('kaputt')],
];

for (const [operation, notice] of CONTROL_FAILURES) {
  test(`${operation} failing restores the record and tells why`, async (t) => {
    const s = setUp(t);
    s.controller.downloadModel(SPEECH);
    s.controller.applyProgress(progress('downloading', 40, 100));
    const before = { ...s.record() };
    const request = s.controller[operation](SPEECH);
    await s.backEnd.settle(operation === 'pauseDownload' ? 'pause' : 'cancel', 'err', 'kaputt');
    assert.equal(await request, false);
    assert.deepEqual(s.record(), before);
    assert.equal(s.state.toast, notice);
  });
}

test('a pause that fails after the download finished leaves "complete"', async (t) => {
  const s = setUp(t);
  const done = s.controller.downloadModel(SPEECH);
  const pause = s.controller.pauseDownload(SPEECH);
  await s.backEnd.settle('download', 'ok', null);
  await done;
  await s.backEnd.settle('pause', 'err', 'kaputt');
  await pause;
  assert.equal(s.record().phase, 'complete');
});

test('uninstall asks first, removes the record, or re-enables its button on failure', async (t) => {
  const s = setUp(t);
  s.state.modelDownloads.set(DOCS, { phase: 'complete', file: '', downloaded_bytes: 0, total_bytes: null });
  const button = { disabled: false };
  const removal = s.controller.uninstall(DOCS, button);
  await flush();
  assert.equal(button.disabled, true);
  await s.backEnd.settle('uninstall', 'err', 'Modell konnte nicht entfernt werden: busy');
  assert.equal(await removal, false);
  assert.equal(button.disabled, false);
  assert.ok(s.state.toast.startsWith('Modell konnte nicht entfernt werden: '));
  assert.equal(s.record(DOCS).phase, 'complete');

  const again = s.controller.uninstall(DOCS, button);
  await flush();
  await s.backEnd.settle('uninstall', 'ok', null);
  assert.equal(await again, true);
  assert.equal(s.state.modelDownloads.has(DOCS), false);
  assert.equal(s.state.toast, MODEL_TEXTS.uninstalled);

  s.refuseConfirmation();
  s.state.modelDownloads.set(DOCS, { phase: 'complete', file: '', downloaded_bytes: 0, total_bytes: null });
  assert.equal(await s.controller.uninstall(DOCS, button), false);
  assert.equal(s.backEnd.calls.filter(([cmd]) => cmd === 'uninstall').length, 2);
});

// [profile, expected ram, expected platform]
const PROFILES = [
  [{ platform: 'linux', total_memory_gb: 32, preferred_backend: 'metal' }, 32, 'linux'],
  [{ platform: 'linux', total_memory_gb: 64, preferred_backend: 'unsupported' }, 0, 'linux'],
  [{ platform: 'linux', total_memory_gb: 0, preferred_backend: 'metal' }, 16, 'linux'],
];

for (const [profile, ram, platform] of PROFILES) {
  test(`start-up with ${profile.total_memory_gb} GB and "${profile.preferred_backend}" uses ${ram} GB`, async (t) => {
    const s = setUp(t);
    s.controller = new ModelDownloadController({
      state: s.state,
      client: { installedModels: async () => [DOCS, 7], hardwareProfile: async () => profile },
      render: () => {},
    });
    let listened = null;
    s.controller.start({ listen: async (event, handler) => (listened = { event, handler }) });
    await flush();
    assert.equal(s.state.ram, ram);
    assert.equal(s.state.platform, platform);
    assert.deepEqual([...s.state.modelDownloads.keys()], [DOCS]);
    assert.equal(listened.event, 'model-download-progress');
    listened.handler({ event: 'model-download-progress', payload: progress('downloading', 1, 2) });
    assert.equal(s.record().downloaded_bytes, 1);
  });
}

test('start-up failures leave the state as it was', async (t) => {
  const s = setUp(t);
  const controller = new ModelDownloadController({
    state: s.state,
    client: { installedModels: () => Promise.reject('x'), hardwareProfile: () => Promise.reject('y') },
    render: () => assert.fail('nothing to render'),
  });
  controller.start({ listen: () => Promise.reject('z') });
  await flush();
  assert.equal(s.state.ram, 16);
  assert.equal(s.state.hardware, null);
});

// A drawn row with just what the painter touches.
function fakeRow(id, { withBar = true } = {}) {
  const attributes = new Map([['aria-valuenow', '1']]);
  const bar = {
    style: { values: new Map(), setProperty: (name, value) => bar.style.values.set(name, value) },
    setAttribute: (name, value) => attributes.set(name, value),
    removeAttribute: (name) => attributes.delete(name),
    attributes,
  };
  const caption = { textContent: '' };
  const amount = { textContent: '' };
  const classes = new Set();
  const parts = { '[data-model-bar]': withBar ? bar : null, '[data-model-caption]': caption, '[data-model-amount]': amount };
  const row = { dataset: { modelRow: id }, classList: { add: (name) => classes.add(name) }, querySelector: (s) => parts[s] };
  return { row, bar, caption, amount, classes };
}

// [name, record, row has a bar, painted: [ratio, aria-valuenow, caption, amount] or null]
const PAINTS = [
  ['downloading with a total', progress('downloading', 256, 1024), true, ['0.25', '25', 'f.gguf', '256 B von 1.0 KB · 25%']],
  ['resolving without a total', progress('resolving', 0, null, ''), true, ['0.04', undefined, 'Download wird vorbereitet', 'Wird vorbereitet']],
  ['a row drawn without its bar', progress('downloading', 1, 2), false, null],
  ['paused is left to the render', progress('paused', 1, 2), true, null],
  ['verifying keeps the bar full', progress('verifying', 0, 4096), true, ['1', '100', 'f.gguf', '4.0 KB von 4.0 KB · 100%']],
];

for (const [name, record, withBar, painted] of PAINTS) {
  test(`row painter: ${name}`, () => {
    const state = createAppState('');
    state.modelDownloads.set(SPEECH, recordFromProgress(record));
    const drawn = fakeRow(SPEECH, { withBar });
    const other = fakeRow(DOCS);
    const document = { querySelectorAll: () => [other.row, drawn.row] };
    createRowPainter({ document, state })(SPEECH);
    if (!painted) {
      assert.equal(drawn.amount.textContent, '');
      return;
    }
    const [ratio, value, caption, amount] = painted;
    assert.equal(drawn.bar.style.values.get('--download-ratio'), ratio);
    assert.equal(drawn.bar.attributes.get('aria-valuenow'), value);
    assert.equal(drawn.caption.textContent, caption);
    assert.equal(drawn.amount.textContent, amount);
    assert.ok(drawn.classes.has('is-downloading'));
    assert.equal(other.amount.textContent, '', 'other rows untouched');
  });
}
