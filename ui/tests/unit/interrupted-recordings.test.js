// Session recordings cut off by the program's end, brought back after an unlock: stored and
// offered first, their working folders removed only after the workspace holding them is saved,
// and a recording that cannot be brought back left alone with a word to the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createJobTracker } from '../../src/core/job-tracker.js';
import { EngineClient } from '../../src/engine/engine-client.js';
import { CapturonRecorder } from '../../src/features/recordings/capturon-recorder.js';
import { createInterruptedRecovery, recordingStamp } from '../../src/features/recordings/interrupted-recordings.js';

// 14 Dec 2026, 20:31:07 local time.
const STARTED = new Date(2026, 11, 14, 20, 31, 7).getTime();
const ID = `${STARTED}000042`;
const SIZE = 600000;

function setUp(overrides = {}) {
  const state = createAppState('');
  const calls = [];
  const notices = [];
  const answers = {
    interrupted_recordings: () => [{ id: ID, startedAt: STARTED }],
    recover_capturon: () => ({ size: SIZE, seconds: 65.4 }),
    read_recovered_capturon: ({ offset }) => new Uint8Array(Math.min(262144, SIZE - offset)).fill(7),
    store_audio: ({ filename }) => `/data/audio/1-${filename}.vault`,
    remove_recovered_capturon: () => null,
    ...overrides.answers,
  };
  const invoke = async (command, args) => {
    calls.push(command);
    return answers[command](args);
  };
  const recovery = createInterruptedRecovery({
    state,
    render: () => {},
    invoke,
    engine: new EngineClient({ invoke, jobs: createJobTracker() }),
    saveNow: async () => {
      calls.push(`save with ${state.pendingUploads.length} waiting`);
      if (overrides.saveFails) throw new Error('Speicher voll');
      return true;
    },
    durationOf: async (file) => (file.size === SIZE ? '00:05' : ''),
    notify: (text) => notices.push(text),
    message: (error) => error.message,
  });
  return { state, calls, notices, recovery };
}

test('a cut-off recording is stored, offered and saved before its working folder goes', async () => {
  const { state, calls, notices, recovery } = setUp();
  await recovery.runOnce();
  assert.deepEqual(calls, [
    'interrupted_recordings',
    'recover_capturon',
    'read_recovered_capturon',
    'read_recovered_capturon',
    'read_recovered_capturon',
    'store_audio',
    'save with 1 waiting',
    'remove_recovered_capturon',
  ]);
  const name = 'Videositzung 14-12-2026--20-31-07.m4a';
  assert.deepEqual(state.pendingUploads, [
    { name, size: SIZE, type: 'audio/mp4', duration: '01:05', audioPath: `/data/audio/1-${name}.vault` },
  ]);
  assert.deepEqual(notices, [
    'Eine unterbrochene Aufnahme vom 14.12.2026, 20:31 wurde wiederhergestellt und wartet auf die Verarbeitung.',
  ]);
  assert.equal(recovery.runOnce(), null, 'once per page, that is once per unlock');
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
        return { size: SIZE, seconds: 65.4 };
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

test('without a length from the back end the length of the file is taken', async () => {
  const { state, recovery } = setUp({ answers: { recover_capturon: () => ({ size: SIZE }) } });
  await recovery.runOnce();
  assert.equal(state.pendingUploads[0].duration, '00:05');
});

test('a recording that cannot be brought back keeps its working folder and says so', async () => {
  const cases = [
    {
      why: 'damaged sources',
      answers: {
        recover_capturon: () => {
          throw new Error('Supported file format but file is malformed.');
        },
      },
      message: 'Supported file format but file is malformed.',
      waiting: 0,
    },
    { why: 'short read', answers: { read_recovered_capturon: () => new Uint8Array(0) }, message: 'Native Aufnahme konnte nicht vollständig gelesen werden.', waiting: 0 },
    {
      why: 'store refused',
      answers: {
        store_audio: () => {
          throw new Error('Tresor ist gesperrt.');
        },
      },
      message: 'Tresor ist gesperrt.',
      waiting: 0,
    },
    // Stored and offered in this page; the workspace did not take it, so the folder stays.
    { why: 'workspace not saved', saveFails: true, message: 'Speicher voll', waiting: 1 },
  ];
  for (const c of cases) {
    const { state, calls, notices, recovery } = setUp(c);
    await recovery.runOnce();
    assert.equal(calls.includes('remove_recovered_capturon'), false, c.why);
    assert.equal(state.pendingUploads.length, c.waiting, c.why);
    assert.deepEqual(
      notices,
      [
        `Eine unterbrochene Aufnahme vom 14.12.2026, 20:31 konnte nicht wiederhergestellt werden: ${c.message} ` +
          'Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.',
      ],
      c.why,
    );
  }
});

test('a folder in which nothing was recorded is neither offered nor told', async () => {
  const { state, calls, notices, recovery } = setUp({ answers: { recover_capturon: () => null } });
  await recovery.runOnce();
  assert.deepEqual(calls, ['interrupted_recordings', 'recover_capturon']);
  assert.deepEqual(state.pendingUploads, []);
  assert.deepEqual(notices, []);
});

test('the stamp is the local start in German notation', () => {
  assert.equal(recordingStamp(new Date(2026, 0, 2, 3, 4, 59).getTime()), '02.01.2026, 03:04');
});
