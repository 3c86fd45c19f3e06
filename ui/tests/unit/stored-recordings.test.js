// Recordings stored at their hand-over: kept in the workspace document until processed, processed
// without being stored again, and the lock waiting only for processing whose entry still exists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createJobTracker } from '../../src/core/job-tracker.js';
import { EngineClient } from '../../src/engine/engine-client.js';
import { rememberStored, rememberUnstored } from '../../src/engine/persist-audio.js';
import { createRecordingProcessor } from '../../src/features/recordings/recording-processor.js';
import { openCapture } from '../../src/navigation/navigation-actions.js';
import { HeldRecordingNotStored, storeHeldRecordings } from '../../src/workspace/held-recordings.js';
import { mergeWorkspace, workspaceSnapshot } from '../../src/workspace/workspace-loader.js';

const LLM = 'lfm2-5-24b-a2b-ud-iq3-xxs';
const STORED = {
  name: 'Videositzung 12-12-2026--15-10-45.m4a',
  size: 300000,
  type: 'audio/mp4',
  duration: '50:12',
  audioPath: '/data/audio/1765551045000-Videositzung 12-12-2026--15-10-45.m4a.vault',
};

test('a stored recording waiting on the capture view is written with the workspace and offered again after a reload', () => {
  const state = createAppState('');
  assert.equal(Object.hasOwn(workspaceSnapshot(state), 'pendingRecordings'), false, 'no key while nothing waits');
  state.pendingUploads = [new File(['abc'], 'gewaehlt.mp3', { type: 'audio/mpeg' }), { ...STORED }];
  const stored = JSON.parse(JSON.stringify(workspaceSnapshot(state)));
  assert.deepEqual(stored.pendingRecordings, [STORED], 'only what is stored; a chosen file lives in the page');
  assert.deepEqual(Object.keys(stored), [...Object.keys(stored)].sort(), 'keys in the stored order');

  const reloaded = createAppState('');
  stored.pendingRecordings.push(null, { name: 'ohne Pfad.wav' }, 'kaputt');
  mergeWorkspace(reloaded, stored, 0);
  assert.deepEqual(reloaded.pendingUploads, [STORED], 'damaged records are stepped over');

  openCapture(reloaded);
  assert.deepEqual(reloaded.pendingUploads, [STORED], 'opening the capture view again lets go of chosen files only');
});

test('files chosen from the disk are named in the workspace, and the next start asks for them again', () => {
  const state = createAppState('');
  const chosen = new File(['abc'], 'Sitzung Anna.mp3', { type: 'audio/mpeg' });
  const taken = new File(['abc'], 'Sitzung Ben.mkv', { type: '' });
  const unstored = new File(['abc'], 'Aufzeichnung 12-12-2026--15-10-45.wav', { type: 'audio/wav' });
  const storedLater = new File(['abc'], 'Aufzeichnung 12-12-2026--15-20-00.wav', { type: 'audio/wav' });
  rememberUnstored(unstored, '00:03');
  rememberUnstored(storedLater, '00:04');
  rememberStored(storedLater, '/data/audio/3.vault');
  assert.equal(Object.hasOwn(workspaceSnapshot(state), 'waitingImports'), false, 'no key while nothing waits');
  // A run has taken one file; recordings of this page, stored or held, are not files to choose.
  state.queuedUploads = [taken];
  state.pendingUploads = [{ ...STORED }, chosen, unstored, storedLater];
  const stored = JSON.parse(JSON.stringify(workspaceSnapshot(state)));
  assert.deepEqual(stored.waitingImports, ['Sitzung Ben.mkv', 'Sitzung Anna.mp3']);
  assert.deepEqual(Object.keys(stored), [...Object.keys(stored)].sort(), 'keys in the stored order');

  const reloaded = createAppState('');
  mergeWorkspace(reloaded, { ...stored, waitingImports: [...stored.waitingImports, null, '', 7] }, 0);
  assert.equal(reloaded.workspace, 'capture', 'the capture view, where they are chosen again');
  assert.equal(
    reloaded.recording.error,
    'Diese Dateien warteten auf die Verarbeitung und sind nicht mehr ausgewählt: Sitzung Ben.mkv, Sitzung Anna.mp3. Ausgewählte Dateien werden erst bei der Verarbeitung gespeichert; bitte wählen Sie sie erneut aus.',
  );
  assert.equal(Object.hasOwn(workspaceSnapshot(reloaded), 'waitingImports'), false, 'said once, then let go');

  const quiet = createAppState('');
  mergeWorkspace(quiet, { waitingImports: [null, ''] }, 0);
  assert.deepEqual([quiet.workspace, quiet.recording.error], ['detail', ''], 'nothing named, nothing said');
});

// storeFails(): whether the next `store_audio` fails as on a full disk.
function processorSetUp({ engineAnswer, storeFails = () => false }) {
  const state = createAppState('');
  const calls = [];
  const jobs = createJobTracker();
  const waiting = [];
  const notices = [];
  const invoke = (command, args) => {
    calls.push([command, args]);
    if (command === 'store_audio') {
      if (storeFails()) return Promise.reject(new Error('Audiodatei konnte nicht lokal gespeichert werden: No space left on device (os error 28)'));
      return Promise.resolve(`/data/audio/1-${args.filename}.vault`);
    }
    return new Promise((resolve) => waiting.push(() => resolve(engineAnswer)));
  };
  const processor = createRecordingProcessor({
    state,
    render: () => {},
    engine: new EngineClient({ invoke, jobs }),
    models: {
      installedModels: async () => ['parakeet-tdt-0-6b-v3', LLM],
      selectedModelId: () => LLM,
    },
    documentationPrompt: () => 'prompt',
    sessionSettings: () => ({ templateValue: undefined, salutation: '' }),
    durationOf: async (file) => file.duration ?? '00:01',
    notify: (text) => notices.push(text),
    track: (job, wanted) => jobs.track(job, wanted),
  });
  return { state, calls, jobs, notices, processor, answerNext: () => waiting.shift()() };
}

const settle = async () => {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setImmediate(resolve));
};

test('a stored recording is processed from its stored path without being stored again', async () => {
  const run = processorSetUp({ engineAnswer: { transcript: 'Text', sentences: [], summary: 'Doku' } });
  run.state.pendingUploads = [{ ...STORED }];
  const processing = run.processor.processUploads();
  await settle();
  run.answerNext();
  await processing;
  assert.deepEqual(run.calls.map(([command]) => command), ['run_engine']);
  assert.equal(run.calls[0][1].request.audio_path, STORED.audioPath);
  const [entry] = run.state.recordings;
  assert.deepEqual([entry.status, entry.audioPath, entry.duration], ['COMPLETED', STORED.audioPath, '50:12']);
});

test('the lock waits for a processing job only while its entry is still there', async () => {
  const run = processorSetUp({ engineAnswer: { transcript: 'Text', sentences: [], summary: 'Doku' } });
  run.state.pendingUploads = [{ ...STORED, name: 'eins.m4a' }, { ...STORED, name: 'zwei.m4a', audioPath: '/data/audio/2.vault' }];
  const processing = run.processor.processUploads();
  await settle();
  const [first] = run.state.recordings;
  run.state.recordings = run.state.recordings.filter((entry) => entry !== first);
  assert.ok(run.jobs.running() > 0, 'a file still waits behind the deleted entry');
  run.answerNext();
  await settle();
  const [second] = run.state.recordings;
  assert.equal(second.title, 'zwei');
  assert.ok(run.jobs.running() > 0, 'the last entry is being processed');
  run.state.recordings = [];
  assert.equal(run.jobs.running(), 0, 'nothing of the run is wanted any more');
  run.answerNext();
  await processing;
  assert.equal(run.jobs.running(), 0);
});

test('the lock waits for a regeneration only while its entry is still there', async () => {
  const regenerations = [
    { name: 'Transkript neu', answer: { transcript: 'Neu', sentences: [] }, start: (processor, entry) => processor.regenerateTranscript(entry) },
    { name: 'Zusammenfassung neu', answer: { summary: 'Neu' }, start: (processor, entry) => processor.regenerateSummary(entry) },
  ];
  for (const item of regenerations) {
    const run = processorSetUp({ engineAnswer: item.answer });
    const entry = {
      id: 7,
      title: 'Sitzung',
      status: 'COMPLETED',
      audioPath: STORED.audioPath,
      transcript: 'Ein Transkript, lang genug für eine Zusammenfassung.',
      sentences: [],
      summary: 'Doku',
      documentationTemplateId: null,
    };
    run.state.recordings = [entry];
    const regenerating = item.start(run.processor, entry);
    await settle();
    assert.ok(run.jobs.running() > 0, `${item.name}: the entry is on screen`);
    run.state.recordings = [];
    assert.equal(run.jobs.running(), 0, `${item.name}: the deleted entry holds no lock`);
    run.answerNext();
    await regenerating;
  }
});

test('a recording taken by a run stays waiting in every save until the save that holds its entry', async () => {
  const run = processorSetUp({ engineAnswer: { transcript: 'Text', sentences: [], summary: 'Doku' } });
  const second = { ...STORED, name: 'zwei.m4a', audioPath: '/data/audio/2.vault' };
  run.state.pendingUploads = [{ ...STORED, name: 'eins.m4a' }, second];
  const processing = run.processor.processUploads();
  await settle();
  const saved = () => JSON.parse(JSON.stringify(workspaceSnapshot(run.state)));
  assert.deepEqual(saved().recordings.map((entry) => entry.title), ['eins']);
  assert.deepEqual(saved().pendingRecordings, [second], 'the second waits while the first is processed');
  assert.deepEqual(run.state.pendingUploads, [], 'the capture view is free for new files');

  // Interrupted here (a lock, a closed window): the reloaded page offers the second again.
  const reloaded = createAppState('');
  mergeWorkspace(reloaded, saved(), 0);
  assert.deepEqual(reloaded.pendingUploads, [second]);

  run.answerNext();
  await settle();
  assert.deepEqual(saved().recordings.map((entry) => entry.title), ['zwei', 'eins']);
  assert.equal(Object.hasOwn(saved(), 'pendingRecordings'), false, 'no longer waiting once its entry is saved');
  run.answerNext();
  await processing;
});

test('a recording whose storing fails stays with its entry, and the retry stores and processes it', async () => {
  let full = true;
  const run = processorSetUp({
    engineAnswer: { transcript: 'Text', sentences: [], summary: 'Doku' },
    storeFails: () => full,
  });
  const recorded = new File(['abc'], 'Aufnahme.wav', { type: 'audio/wav' });
  run.state.pendingUploads = [recorded];
  await run.processor.processUploads();
  const [entry] = run.state.recordings;
  assert.deepEqual([entry.status, entry.processingStage, entry.audioPath], ['FAILED', 'transcript', '']);
  assert.equal(run.state.unstoredAudio.get(entry), recorded, 'the page keeps the audio with its entry');

  await run.processor.regenerateTranscript(entry);
  assert.equal(entry.status, 'FAILED', 'still no room');
  assert.equal(run.state.unstoredAudio.get(entry), recorded);

  full = false;
  const retry = run.processor.regenerateTranscript(entry);
  await settle();
  run.answerNext();
  await retry;
  assert.deepEqual(run.notices, [], 'never "no longer available"');
  assert.deepEqual([entry.status, entry.audioPath, entry.summary], ['COMPLETED', '/data/audio/1-Aufnahme.wav.vault', 'Doku']);
  assert.equal(run.state.unstoredAudio.has(entry), false);
  const operations = run.calls.filter(([command]) => command === 'run_engine').map(([, args]) => args.request.operation);
  assert.deepEqual(operations, ['process_recording']);
});

test('recordings held only by the page are stored before the page goes, where they are held', async () => {
  const held = (name, duration) => {
    const file = new File(['abc'], name, { type: 'audio/wav' });
    rememberUnstored(file, duration);
    return file;
  };
  const state = createAppState('');
  const waiting = held('Videositzung.m4a', '01:02');
  const chosen = new File(['abc'], 'gewaehlt.mp3', { type: 'audio/mpeg' });
  const ofEntry = held('Eintrag.wav', '00:30');
  const ofRunning = held('Laufend.wav', '00:10');
  const dictation = held('Diktat.wav', '00:05');
  const entry = { id: 1, status: 'FAILED', audioPath: '' };
  const running = { id: 2, status: 'PROCESSING', audioPath: '' };
  state.pendingUploads = [chosen, waiting];
  state.recordings = [entry, running];
  state.unstoredAudio.set(entry, ofEntry);
  state.unstoredAudio.set(running, ofRunning);
  state.report.audio = dictation;

  // The disk refuses the dictation only: the others are stored all the same.
  const names = [];
  const engine = {
    storeAudio: async (name) => {
      names.push(name);
      if (name === 'Diktat.wav') throw new Error('No space left on device');
      return `/data/audio/${name}.vault`;
    },
  };
  await assert.rejects(storeHeldRecordings({ state, engine }), (error) => {
    assert.ok(error instanceof HeldRecordingNotStored);
    assert.match(error.detail, /kein Speicherplatz mehr frei/);
    return true;
  });
  assert.deepEqual(names, ['Videositzung.m4a', 'Eintrag.wav', 'Diktat.wav'], 'no chosen file, nor the audio a job is storing');
  assert.equal(entry.audioPath, '/data/audio/Eintrag.wav.vault');
  assert.equal(state.unstoredAudio.has(entry), false);
  const snapshot = workspaceSnapshot(state);
  assert.deepEqual(snapshot.pendingRecordings, [
    { name: 'Videositzung.m4a', size: 3, type: 'audio/wav', duration: '01:02', audioPath: '/data/audio/Videositzung.m4a.vault' },
  ]);
  assert.equal(Object.hasOwn(snapshot, 'pendingDictation'), false);

  // Once there is room, only what is still held is stored.
  names.length = 0;
  engine.storeAudio = async (name) => {
    names.push(name);
    return `/data/audio/${name}.vault`;
  };
  await storeHeldRecordings({ state, engine });
  assert.deepEqual(names, ['Diktat.wav']);
  assert.equal(workspaceSnapshot(state).pendingDictation.audioPath, '/data/audio/Diktat.wav.vault');
  await storeHeldRecordings({ state, engine });
  assert.deepEqual(names, ['Diktat.wav'], 'nothing twice');
});

test('a kept dictation comes back with the template and choices it was recorded with', () => {
  const dictation = { name: 'Diktat.wav', size: 44, type: 'audio/wav', duration: '00:02', audioPath: '/data/audio/Diktat.wav.vault' };
  const state = createAppState('');
  Object.assign(state.report, { template: '201', patient: 'm', method: 'Tiefenpsychologisch fundierte Psychotherapie (TP)', focus: 'Kinder und Jugendliche', source: 'audio', audio: dictation });
  const stored = JSON.parse(JSON.stringify(workspaceSnapshot(state))).pendingDictation;
  const cases = [
    { name: 'as recorded', kept: stored, composer: ['201', 'm', 'Tiefenpsychologisch fundierte Psychotherapie (TP)', 'Kinder und Jugendliche'] },
    { name: 'an earlier version kept no choices', kept: { ...dictation }, composer: ['', 'w', 'VT', 'Erwachsene (PP)'] },
    {
      name: 'choices no composer offers are stepped over',
      kept: { ...dictation, templateId: '', patient: 'x', method: '<b>', focus: 3 },
      composer: ['', 'w', 'VT', 'Erwachsene (PP)'],
    },
  ];
  for (const { name, kept, composer } of cases) {
    const reloaded = createAppState('');
    mergeWorkspace(reloaded, { pendingDictation: kept }, 0);
    const { template, patient, method, focus, source, audio } = reloaded.report;
    assert.deepEqual([template, patient, method, focus], composer, name);
    assert.deepEqual([source, audio], ['audio', dictation], name);
  }
});

test('a cancelled report\'s dictation the disk would not take is stored before the page goes and kept by the report', async () => {
  const file = new File(['abc'], 'Diktat.wav', { type: 'audio/wav' });
  rememberUnstored(file, '00:02');
  const state = createAppState('');
  const report = { id: 3, status: 'CANCELED', source: 'audio' };
  const done = { id: 4, status: 'COMPLETED', source: 'audio' };
  state.reports = [report, done];
  state.unstoredAudio.set(report, file);
  const finished = new File(['x'], 'Fertig.wav');
  rememberUnstored(finished, '00:01');
  state.unstoredAudio.set(done, finished);
  const names = [];
  await storeHeldRecordings({ state, engine: { storeAudio: async (name) => (names.push(name), `/data/audio/${name}.vault`) } });
  assert.deepEqual(names, ['Diktat.wav'], 'a finished report holds nothing');
  assert.deepEqual(JSON.parse(JSON.stringify(report.audio)), { name: 'Diktat.wav', size: 3, type: 'audio/wav', audioPath: '/data/audio/Diktat.wav.vault' });
  assert.equal(state.unstoredAudio.has(report), false);
});
