// Session recordings cut off by the program's end, brought back after an unlock: stored and
// offered first, exactly once whatever moment an earlier run ended, their working folders
// removed only after the workspace holding them is saved, and a recording that cannot be
// brought back left alone with a word to the user that says what is true.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { CapturonRecorder } from '../../src/features/recordings/capturon-recorder.js';
import { createInterruptedRecovery, recordingStamp, sessionStart } from '../../src/features/recordings/interrupted-recordings.js';

// 14 Dec 2026, 20:31:07 local time.
const STARTED = new Date(2026, 11, 14, 20, 31, 7).getTime();
const ID = `${STARTED}000042`;
const SIZE = 600000;
const NAME = 'Videositzung 14-12-2026--20-31-07.m4a';
const STORED = { audioPath: `/data/audio/1-${NAME}.vault`, size: SIZE, seconds: 65.4 };
const WAITING = { name: NAME, size: SIZE, type: 'audio/mp4', duration: '01:05', audioPath: STORED.audioPath };
const RECOVERED = 'Eine unterbrochene Aufnahme vom 14.12.2026, 20:31 wurde wiederhergestellt und wartet auf die Verarbeitung.';

// saveFails: true (every save fails) or the number of saves that fail first. The pauses between
// retries wait until the test lets them go (next()).
function setUp(overrides = {}) {
  const state = createAppState('');
  const calls = [];
  const notices = [];
  const pauses = [];
  let failing = overrides.saveFails === true ? Infinity : (overrides.saveFails ?? 0);
  const answers = {
    interrupted_recordings: () => [{ id: ID, startedAt: STARTED }],
    recover_capturon: () => ({ size: SIZE, seconds: 65.4, skipped: [] }),
    store_recovered_capturon: () => STORED,
    remove_recovered_capturon: () => null,
    ...overrides.answers,
  };
  const invoke = async (command, args) => {
    calls.push(command === 'store_recovered_capturon' ? `${command} ${args.id} ${args.filename}` : command);
    return answers[command](args);
  };
  const recovery = createInterruptedRecovery({
    state,
    render: () => calls.push(`render${state.recoveringRecordings?.length ? ' while recovering' : ''}`),
    invoke,
    saveNow: async () => {
      calls.push(`save with ${state.pendingUploads.length} waiting`);
      if (failing > 0) {
        failing -= 1;
        throw new Error('Speicher voll');
      }
      return true;
    },
    notify: (text, kind) => notices.push(kind ? `${kind}: ${text}` : text),
    message: (error) => error.message,
    wait: (ms) =>
      new Promise((resolve) => {
        calls.push(`pause ${ms}`);
        pauses.push(resolve);
      }),
  });
  const next = async () => {
    pauses.shift()?.();
    for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setImmediate(resolve));
  };
  return { state, calls, notices, recovery, next };
}

const commands = (calls) => calls.filter((call) => !call.startsWith('render'));

test('a cut-off recording is exported, stored by the back end, offered and saved before its working folder goes', async () => {
  const { state, calls, notices, recovery } = setUp();
  await recovery.runOnce();
  assert.deepEqual(commands(calls), [
    'interrupted_recordings',
    'recover_capturon',
    `store_recovered_capturon ${ID} ${NAME}`,
    'save with 1 waiting',
    'remove_recovered_capturon',
  ]);
  assert.deepEqual(state.pendingUploads, [WAITING]);
  assert.deepEqual(notices, [RECOVERED]);
  assert.equal(calls[0 + calls.indexOf('interrupted_recordings') + 1], 'render while recovering', 'shown while it runs');
  assert.deepEqual(state.recoveringRecordings, []);
  assert.equal(recovery.runOnce(), null, 'once per page, that is once per unlock');
});

// An earlier run ended after the back end had stored the recording: it is offered once, never
// stored again, whether or not that run's save had listed it.
test('a recording stored before the program ended is offered exactly once and not stored again', async () => {
  const cases = [
    { why: 'ended after the store, before the save', listed: [], waiting: [WAITING] },
    { why: 'ended after the save, before the folder went', listed: [WAITING], waiting: [WAITING] },
    {
      why: 'already processed into an entry',
      listed: [],
      entries: [{ id: 1, title: 'x', audioPath: STORED.audioPath }],
      waiting: [],
    },
  ];
  for (const c of cases) {
    const run = setUp({ answers: { interrupted_recordings: () => [{ id: ID, startedAt: STARTED, stored: STORED }] } });
    run.state.pendingUploads = c.listed.map((item) => ({ ...item }));
    run.state.recordings = c.entries ?? [];
    await run.recovery.runOnce();
    assert.deepEqual(commands(run.calls), ['interrupted_recordings', `save with ${c.waiting.length} waiting`, 'remove_recovered_capturon'], c.why);
    assert.deepEqual(run.state.pendingUploads, c.waiting, c.why);
    assert.deepEqual(run.notices, [RECOVERED], c.why);
  }
});

// The back end offers every stopped recording not yet released; one this page stopped and
// still holds (its store has not succeeded) is this page's to store, not the recovery's.
test('a session this page still holds is not offered again', async () => {
  const HELD = '1765551045000000001';
  const { state, calls, recovery } = setUp({
    answers: {
      interrupted_recordings: () => [
        { id: HELD, startedAt: STARTED },
        { id: ID, startedAt: STARTED },
      ],
      recover_capturon: ({ id }) => {
        assert.equal(id, ID);
        return { size: SIZE, seconds: 65.4, skipped: [] };
      },
    },
  });
  const held = new CapturonRecorder(async () => null, HELD);
  await recovery.runOnce();
  assert.equal(calls.filter((command) => command === 'recover_capturon').length, 1);
  assert.equal(state.pendingUploads.length, 1);
  await held.release();
  const again = setUp({ answers: { interrupted_recordings: () => [{ id: HELD, startedAt: STARTED }] } });
  await again.recovery.runOnce();
  assert.equal(again.state.pendingUploads.length, 1, 'no longer held once released');
});

test('the notice names the sources a recovery left out', async () => {
  const cases = [
    { skipped: ['microphone.caf'], says: ' Die Tonspur „Mikrofon“ war leer oder beschädigt und fehlt in der Aufnahme.' },
    { skipped: ['system.caf'], says: ' Die Tonspur „Systemton“ war leer oder beschädigt und fehlt in der Aufnahme.' },
    { skipped: [], says: '' },
  ];
  for (const c of cases) {
    const { notices, recovery } = setUp({ answers: { recover_capturon: () => ({ size: SIZE, seconds: 65.4, skipped: c.skipped }) } });
    await recovery.runOnce();
    assert.deepEqual(notices, [RECOVERED + c.says], c.skipped.join());
  }
});

test('a recording that cannot be brought back keeps its working folder and says so', async () => {
  const kept = (message) =>
    `failure: Eine unterbrochene Aufnahme vom 14.12.2026, 20:31 konnte nicht wiederhergestellt werden: ${message} ` +
    'Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.';
  const fails = (text) => () => {
    throw new Error(text);
  };
  const cases = [
    { why: 'damaged sources', answers: { recover_capturon: fails('Format not recognised.') }, notice: kept('Format not recognised.'), waiting: 0 },
    { why: 'store refused', answers: { store_recovered_capturon: fails('Tresor ist gesperrt.') }, notice: kept('Tresor ist gesperrt.'), waiting: 0 },
    // Stored and offered in this page; the workspace did not take it, so the folder stays, and
    // the notice does not claim the recording was lost.
    {
      why: 'workspace not saved',
      saveFails: true,
      notice:
        'failure: Eine unterbrochene Aufnahme vom 14.12.2026, 20:31 wurde wiederhergestellt und verschlüsselt gespeichert und wartet auf die Verarbeitung. ' +
        'Der Arbeitsbereich konnte noch nicht gespeichert werden: Speicher voll Bis dahin bleiben auch Ihre Aufnahmedateien erhalten.',
      waiting: 1,
    },
  ];
  for (const c of cases) {
    const { state, calls, notices, recovery } = setUp(c);
    await recovery.runOnce();
    assert.equal(calls.includes('remove_recovered_capturon'), false, c.why);
    assert.equal(state.pendingUploads.length, c.waiting, c.why);
    assert.deepEqual(notices, [c.notice], c.why);
    assert.deepEqual(state.recoveringRecordings, [], c.why);
  }
});

// The workspace that offers the recording is saved at a later try: only then does the folder go.
test('a folder whose first save failed goes once a later save has the recording', async () => {
  const { calls, recovery, next } = setUp({ saveFails: 2 });
  await recovery.runOnce();
  await next();
  assert.equal(calls.includes('remove_recovered_capturon'), false, 'the second save failed too');
  await next();
  assert.deepEqual(commands(calls).slice(3), [
    'save with 1 waiting',
    'pause 1000',
    'save with 1 waiting',
    'pause 2000',
    'save with 1 waiting',
    'remove_recovered_capturon',
  ]);
});

test('a folder in which nothing was recorded is neither offered nor told', async () => {
  const { state, calls, notices, recovery } = setUp({ answers: { recover_capturon: () => null } });
  await recovery.runOnce();
  assert.deepEqual(commands(calls), ['interrupted_recordings', 'recover_capturon']);
  assert.deepEqual(state.pendingUploads, []);
  assert.deepEqual(notices, []);
});

test('a session of this page is recovered at once, named by its start', async () => {
  const { state, calls, recovery } = setUp();
  const outcome = await recovery.recoverNow({ id: ID });
  assert.deepEqual(outcome, { skipped: [], saveError: '' });
  assert.deepEqual(commands(calls), ['recover_capturon', `store_recovered_capturon ${ID} ${NAME}`, 'save with 1 waiting', 'remove_recovered_capturon']);
  assert.deepEqual(state.pendingUploads, [WAITING]);
  assert.equal(sessionStart(ID), STARTED);
});

test('the stamp is the local start in German notation', () => {
  assert.equal(recordingStamp(new Date(2026, 0, 2, 3, 4, 59).getTime()), '02.01.2026, 03:04');
});
