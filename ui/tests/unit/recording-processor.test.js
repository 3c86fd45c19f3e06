import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { EngineClient } from '../../src/engine/engine-client.js';
import { germanShortDateTime } from '../../src/core/format.js';
import { createJobTracker } from '../../src/core/job-tracker.js';
import { saveEditBeforeJob } from '../../src/editor/edit-controller.js';
import { addUploads, createRecordingProcessor } from '../../src/features/recordings/recording-processor.js';
import { applyEngineProgress, listenToEngineProgress } from '../../src/workspace/engine-progress.js';

const LLM = 'lfm2-5-24b-a2b-ud-iq3-xxs';
const file = (name, type = 'audio/mpeg') => new File(['abc'], name, { type });

function setUp({ installed = ['parakeet-tdt-0-6b-v3', LLM], engineAnswers = {}, settings = {}, editingInPlace, asking, beforeJob, onDuration } = {}) {
  const state = createAppState('');
  const calls = [];
  const notices = [];
  const durationsAsked = [];
  const jobs = createJobTracker();
  const invoke = async (command, args) => {
    calls.push([command, args]);
    if (command === 'store_audio') {
      if (engineAnswers.store_audio) return engineAnswers.store_audio(args);
      return `/data/audio/1-${args.filename}.vault`;
    }
    const answer = engineAnswers[args.request.operation];
    return typeof answer === 'function' ? answer(args.request) : answer;
  };
  const engine = new EngineClient({ invoke, jobs });
  const processor = createRecordingProcessor({
    state,
    render: () => {},
    engine,
    models: {
      installedModels: async () => {
        if (installed instanceof Error) throw installed;
        return installed;
      },
      selectedModelId: (current) => (current.modelDownloads.get(LLM)?.phase === 'complete' ? LLM : null),
    },
    documentationPrompt: (template, entry) => `prompt:${template?.id ?? 'none'}:${entry.person}`,
    sessionSettings: () => ({ templateValue: undefined, salutation: '', ...settings }),
    durationOf: async () => {
      durationsAsked.push(jobs.running());
      onDuration?.(state);
      return '07:05';
    },
    notify: (text) => notices.push(text),
    track: (job) => jobs.track(job),
    editingInPlace,
    asking,
    beforeJob,
    now: () => 1765551045000,
    random: () => 0.5,
  });
  return { state, calls, notices, processor, jobs, engine, durationsAsked };
}

test('adding files keeps audio and video, in order, and names what was left out', () => {
  const state = createAppState('');
  addUploads(state, [file('a.mp3'), file('b.pdf', 'application/pdf'), file('c.MKV', ''), file('d.mov', 'video/quicktime')]);
  assert.deepEqual(
    state.pendingUploads.map((item) => item.name),
    ['a.mp3', 'c.MKV', 'd.mov'],
  );
  assert.equal(state.recording.error, 'Einige Dateien sind keine unterstützten Audio- oder Videoformate.');
  const clean = createAppState('');
  addUploads(clean, [file('x.wav', 'audio/wav')]);
  assert.equal(clean.recording.error, '');
});

test('processing makes one entry per file, stores the audio and runs the combined job', async () => {
  const { state, calls, processor, durationsAsked, jobs } = setUp({
    settings: { templateValue: '2', salutation: 'Weiblich' },
    engineAnswers: {
      process_recording: (request) =>
        request.audio_path.includes('Sitzung.final')
          ? { transcript: '  Hallo  ', sentences: [{ text: 'Hallo' }], summary: ' Doku ', summary_error: null }
          : { transcript: 'Text', sentences: null, summary: null, summary_error: 'Lokaler Dokumentationsserver hat nicht geantwortet.' },
    },
  });
  state.pendingUploads = [file('Sitzung.final.m4a'), file('zwei.wav')];
  await processor.processUploads();
  assert.deepEqual(state.pendingUploads, []);
  assert.equal(state.recordings.length, 2);
  const [second, first] = state.recordings;
  assert.equal(state.selected, second.id);
  assert.equal(state.workspace, 'detail');
  assert.notEqual(first.id, second.id, 'an id already taken is drawn again');
  assert.deepEqual(
    {
      title: first.title,
      status: first.status,
      transcript: first.transcript,
      summary: first.summary,
      person: first.person,
      duration: first.duration,
      documentationTemplateId: first.documentationTemplateId,
      audioPath: first.audioPath,
      date: first.date,
    },
    {
      title: 'Sitzung.final',
      status: 'COMPLETED',
      transcript: 'Hallo',
      summary: 'Doku',
      person: 'Weiblich',
      duration: '07:05',
      documentationTemplateId: 2,
      audioPath: '/data/audio/1-Sitzung.final.m4a.vault',
      date: germanShortDateTime(1765551045000),
    },
  );
  assert.deepEqual(
    [second.status, second.processingStage, second.transcript, second.sentences, second.summary],
    ['FAILED', 'summary', 'Text', [], ''],
  );
  assert.equal(second.processingDetails, 'Lokaler Dokumentationsserver hat nicht geantwortet.');
  const engineCalls = calls.filter(([command]) => command === 'run_engine').map(([, args]) => args.request);
  assert.deepEqual(engineCalls[0], {
    operation: 'process_recording',
    audio_path: '/data/audio/1-Sitzung.final.m4a.vault',
    llm_model_id: LLM,
    documentation_prompt: 'prompt:2:Weiblich',
  });
  assert.deepEqual(
    calls.map(([command]) => command),
    ['store_audio', 'run_engine', 'store_audio', 'run_engine'],
  );
  // Also between two files, while no command runs, the run counts as a job for the idle lock.
  assert.deepEqual(durationsAsked, [1, 1]);
  assert.equal(jobs.running(), 0);
});

test('entry failures during processing', async () => {
  const cases = [
    {
      name: 'blank transcript fails even with a summary',
      answers: { process_recording: { transcript: '  ', summary: 'Doku' } },
      stage: 'transcript',
      details: 'Die Spracherkennung hat keine Sprache erkannt. Bitte Aufnahme und Lautstärke prüfen.',
    },
    {
      name: 'empty summary without its own error',
      answers: { process_recording: { transcript: 'T', summary: '  ', summary_error: '' } },
      stage: 'summary',
      details: 'Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.',
    },
    {
      name: 'storing fails',
      answers: {
        store_audio: () => {
          throw 'Audiodatei ist zu groß.';
        },
      },
      stage: 'transcript',
      details: 'Audiodatei ist zu groß.',
      audioPath: '',
    },
    {
      name: 'engine fails',
      answers: {
        process_recording: () => {
          throw 'Lokale Verarbeitung benötigt Apple Silicon.';
        },
      },
      stage: 'transcript',
      details: 'Lokale Verarbeitung benötigt Apple Silicon.',
    },
  ];
  for (const item of cases) {
    const { state, processor } = setUp({ engineAnswers: item.answers });
    state.pendingUploads = [file('a.wav')];
    await processor.processUploads();
    const [entry] = state.recordings;
    assert.equal(entry.status, 'FAILED', item.name);
    assert.equal(entry.processingStage, item.stage, item.name);
    assert.equal(entry.processingDetails, item.details, item.name);
    assert.ok(entry.processingError, item.name);
    if (item.audioPath !== undefined) assert.equal(entry.audioPath, item.audioPath, item.name);
  }
});

test('processing does not start without its template and models', async () => {
  const models = 'Tavrino Spracherkennung und Tavrino KI müssen unter Modelle vollständig installiert sein. Bitte prüfen Sie dort den Status beider Modelle.';
  const cases = [
    { name: 'template gone', settings: { templateValue: '99' }, error: /Die gewählte Vorlage ist nicht mehr vorhanden/ },
    { name: 'no speech model', installed: [LLM], error: models },
    { name: 'no documentation model', installed: ['parakeet-tdt-0-6b-v3'], error: models },
    { name: 'models unreadable', installed: new Error('kaputt'), error: 'Die installierten Modelle konnten nicht geprüft werden: kaputt' },
  ];
  for (const item of cases) {
    const { state, processor, calls } = setUp(item);
    state.pendingUploads = [file('a.wav')];
    await processor.processUploads();
    if (typeof item.error === 'string') assert.equal(state.recording.error, item.error, item.name);
    else assert.match(state.recording.error, item.error, item.name);
    assert.equal(state.pendingUploads.length, 1, `${item.name}: pending files stay`);
    assert.deepEqual(calls, [], item.name);
  }
});

function entry(fields = {}) {
  return {
    id: 5,
    status: 'COMPLETED',
    transcript: 'Alt',
    summary: 'Alte Doku',
    audioPath: '/data/audio/5.vault',
    documentationTemplateId: 2,
    person: '',
    sentences: [],
    ...fields,
  };
}

test('regenerating the transcript keeps the summary', async () => {
  const { state, processor, calls } = setUp({
    engineAnswers: { transcribe_recording: { transcript: ' Neu ', sentences: [{ text: 'Neu' }] } },
  });
  state.modelDownloads.set(LLM, { phase: 'complete' });
  const target = entry({ status: 'FAILED', processingError: 'x', processingDetails: 'y' });
  state.recordings = [target];
  await processor.regenerateTranscript(target);
  assert.deepEqual(
    [target.status, target.transcript, target.summary, target.processingError, state.detailTab],
    ['COMPLETED', 'Neu', 'Alte Doku', '', 'transcript'],
  );
  assert.deepEqual(calls[0][1].request, {
    operation: 'transcribe_recording',
    audio_path: '/data/audio/5.vault',
    llm_model_id: LLM,
    asr_model_id: 'parakeet-tdt-0-6b-v3',
  });
});

test('regenerating the summary stores the template used and closes the picker', async () => {
  const cases = [
    { name: 'standard documentation chosen', options: { templateId: null }, template: null, prompt: 'prompt:none:' },
    { name: 'the entry’s own template', options: {}, template: 2, prompt: 'prompt:2:' },
  ];
  for (const item of cases) {
    const { state, processor, calls } = setUp({ engineAnswers: { summarize_transcript: { summary: ' Neue Doku ' } } });
    state.modelDownloads.set(LLM, { phase: 'complete' });
    state.summaryTemplateSelection = { recordingId: 5, templateId: null };
    const target = entry();
    state.recordings = [target];
    await processor.regenerateSummary(target, item.options);
    assert.deepEqual(
      [target.status, target.summary, target.documentationTemplateId, state.summaryTemplateSelection, state.detailTab],
      ['COMPLETED', 'Neue Doku', item.template, null, 'summary'],
      item.name,
    );
    assert.equal(calls[0][1].request.documentation_prompt, item.prompt, item.name);
    assert.equal(calls[0][1].request.source_text, 'Alt', item.name);
  }
});

test('regeneration preconditions and failures', async () => {
  const cases = [
    { name: 'processing', run: (p, e) => p.regenerateSummary(e), fields: { status: 'PROCESSING' }, notice: null },
    {
      name: 'no audio',
      run: (p, e) => p.regenerateTranscript(e),
      fields: { audioPath: '' },
      notice: 'Die ursprüngliche Audiodatei ist für diese Aufzeichnung nicht mehr verfügbar.',
    },
    {
      name: 'unfinished transcript',
      run: (p, e) => p.regenerateSummary(e),
      fields: { transcript: 'Die lokale Transkription wurde nicht abgeschlossen. x' },
      notice: 'Für die Zusammenfassung fehlt ein gültiges Transkript. Bitte zuerst die Transkription erneut starten.',
    },
    {
      name: 'no documentation model',
      run: (p, e) => p.regenerateSummary(e),
      model: false,
      notice: 'Bitte zuerst ein Dokumentationsmodell installieren.',
    },
    {
      name: 'template gone',
      run: (p, e) => p.regenerateSummary(e, { templateId: 42 }),
      notice: 'Die gewählte Vorlage ist nicht mehr vorhanden. Bitte wählen Sie eine andere Vorlage.',
    },
  ];
  for (const item of cases) {
    const started = [];
    const { state, processor, calls, notices } = setUp({ beforeJob: (target) => started.push(target) });
    if (item.model !== false) state.modelDownloads.set(LLM, { phase: 'complete' });
    const target = entry(item.fields);
    const before = { ...target };
    await item.run(processor, target);
    assert.deepEqual(notices, item.notice ? [item.notice] : [], item.name);
    assert.deepEqual(target, before, item.name);
    assert.deepEqual(calls, [], item.name);
    assert.deepEqual(started, [], `${item.name}: an open edit stays open when no job starts`);
  }
  const { state, processor } = setUp({ engineAnswers: { summarize_transcript: { summary: '' } } });
  state.modelDownloads.set(LLM, { phase: 'complete' });
  const target = entry();
  await processor.regenerateSummary(target);
  assert.deepEqual(
    [target.status, target.processingStage, target.summary],
    ['FAILED', 'summary', 'Alte Doku'],
  );
});

// The edit is settled before the job takes the entry, so the job's text is written after the
// draft, never under it, and a failed job leaves the draft as the entry's text.
test('an edit open on the entry is stored before its regeneration starts', async () => {
  const cases = [
    { name: 'documentation made anew', document: 'summary', run: (p, e) => p.regenerateSummary(e), answer: { summarize_transcript: { summary: 'Neue Doku' } }, kept: 'Neue Doku' },
    { name: 'documentation failing', document: 'summary', run: (p, e) => p.regenerateSummary(e), answer: { summarize_transcript: { summary: '' } }, kept: 'Von Hand' },
    { name: 'transcript made anew', document: 'transcript', run: (p, e) => p.regenerateTranscript(e), answer: { transcribe_recording: { transcript: 'Neu' } }, kept: 'Neu' },
  ];
  for (const item of cases) {
    const seen = [];
    let state;
    const setup = setUp({
      engineAnswers: item.answer,
      beforeJob: (target) => {
        seen.push([target.status, setup?.calls.length ?? 0]);
        saveEditBeforeJob(state, target);
      },
    });
    state = setup.state;
    state.modelDownloads.set(LLM, { phase: 'complete' });
    const target = entry();
    state.recordings = [target];
    Object.assign(state, { editingDocument: item.document, editingDocumentId: target.id, editDraft: 'Von Hand' });
    await item.run(setup.processor, target);
    assert.deepEqual(seen, [['COMPLETED', 0]], `${item.name}: before the job`);
    assert.equal(state.editingDocument, null, item.name);
    assert.equal(target[item.document], item.kept, item.name);
  }
});

test('a running job inserts its entries but leaves the screen to a user at work', async () => {
  const older = () => entry({ id: 5 });
  const cases = [
    { name: 'nobody at work', prepare: () => {}, selected: 'new', workspace: 'detail' },
    {
      name: 'a documentation edit open',
      prepare: (state) => Object.assign(state, { editingDocument: 'summary', editingDocumentId: 5, editDraft: 'getippt' }),
      selected: 5,
      workspace: 'detail',
    },
    { name: 'a title field open', inPlace: true, prepare: () => {}, selected: 5, workspace: 'detail' },
    { name: 'the delete question open', asking: true, prepare: () => {}, selected: 5, workspace: 'detail' },
    {
      name: 'files prepared on the capture view',
      prepare: (state) => Object.assign(state, { workspace: 'capture', pendingUploads: [file('next.wav')] }),
      selected: 5,
      workspace: 'capture',
    },
    {
      name: 'the capture view empty',
      prepare: (state) => Object.assign(state, { workspace: 'capture' }),
      selected: 'new',
      workspace: 'detail',
    },
  ];
  for (const item of cases) {
    const { state, processor } = setUp({
      engineAnswers: { process_recording: { transcript: 'T', summary: 'S' } },
      editingInPlace: () => Boolean(item.inPlace),
      asking: () => Boolean(item.asking),
      // The user starts working while the file is on its way.
      onDuration: item.prepare,
    });
    state.recordings = [older()];
    state.selected = 5;
    state.pendingUploads = [file('a.wav')];
    await processor.processUploads();
    const made = state.recordings[0];
    assert.equal(state.recordings.length, 2, item.name);
    assert.equal(state.selected, item.selected === 'new' ? made.id : item.selected, item.name);
    assert.equal(state.workspace, item.workspace, item.name);
    if (item.name === 'a documentation edit open') assert.equal(state.editDraft, 'getippt');
    if (item.workspace === 'capture') assert.equal(state.pendingUploads.length, 1, item.name);
  }
});

test('a new transcript does not complete an entry whose documentation is missing', async () => {
  const cases = [
    {
      name: 'the documentation had failed',
      fields: { status: 'FAILED', processingStage: 'summary', summary: '', processingError: 'Server weg', processingDetails: 'raw' },
      expect: ['FAILED', 'summary', 'Server weg', 'raw'],
    },
    {
      name: 'a documentation regeneration had failed, the old one kept',
      fields: { status: 'FAILED', processingStage: 'summary', processingError: 'Server weg', processingDetails: 'raw' },
      expect: ['FAILED', 'summary', 'Server weg', 'raw'],
    },
    {
      name: 'the transcript had failed, no documentation yet',
      fields: { status: 'FAILED', processingStage: 'transcript', summary: '', processingError: 'x', processingDetails: 'y' },
      expect: ['FAILED', 'summary', 'Die Zusammenfassung wurde noch nicht erstellt. Bitte erneut versuchen.', ''],
    },
    { name: 'both halves there', fields: {}, expect: ['COMPLETED', 'transcript', '', ''] },
  ];
  for (const item of cases) {
    const { state, processor } = setUp({ engineAnswers: { transcribe_recording: { transcript: 'Neu', sentences: [] } } });
    state.modelDownloads.set(LLM, { phase: 'complete' });
    const target = entry(item.fields);
    state.recordings = [target];
    await processor.regenerateTranscript(target);
    assert.deepEqual(
      [target.status, target.processingStage, target.processingError, target.processingDetails],
      item.expect,
      item.name,
    );
    assert.equal(target.transcript, 'Neu', item.name);
  }
});

test('entries left processing by an earlier page are marked interrupted, not those of running jobs', async () => {
  let finish;
  const { state, processor } = setUp({
    engineAnswers: { summarize_transcript: () => new Promise((resolve) => (finish = resolve)) },
  });
  state.modelDownloads.set(LLM, { phase: 'complete' });
  const running = entry({ id: 1 });
  const leftAtSummary = entry({ id: 2, status: 'PROCESSING', processingStage: 'summary', processingMessage: 'llm' });
  const leftBeforeTranscript = entry({ id: 3, status: 'PROCESSING', processingStage: 'summary', transcript: '' });
  const done = entry({ id: 4 });
  state.recordings = [running, null, leftAtSummary, leftBeforeTranscript, done];
  const job = processor.regenerateSummary(running);
  assert.equal(processor.markInterrupted(), true);
  assert.equal(running.status, 'PROCESSING');
  for (const [left, stage] of [
    [leftAtSummary, 'summary'],
    [leftBeforeTranscript, 'transcript'],
  ]) {
    assert.deepEqual(
      [left.status, left.processingStage, left.processingError, left.processingMessage],
      ['FAILED', stage, 'Die Verarbeitung wurde unterbrochen, weil Tavrino neu geladen oder gesperrt wurde. Bitte erneut versuchen.', ''],
    );
  }
  assert.equal(done.status, 'COMPLETED');
  assert.equal(state.recordings[1], null, 'a damaged entry stays as it is');
  assert.equal(processor.markInterrupted(), false);
  while (!finish) await new Promise((resolve) => setImmediate(resolve));
  finish({ summary: 'Doku' });
  await job;
  assert.equal(running.status, 'COMPLETED');
});

test('a damaged stored entry does not stop the processing', async () => {
  const { state, processor } = setUp({ engineAnswers: { process_recording: { transcript: 'T', summary: 'S' } } });
  state.recordings = [null, entry()];
  state.documentationTemplates = [null, ...state.documentationTemplates];
  state.recording.documentationTemplateId = 2;
  state.pendingUploads = [file('a.wav')];
  await processor.processUploads();
  assert.deepEqual(
    state.recordings.map((item) => item?.status ?? item),
    ['COMPLETED', null, 'COMPLETED'],
  );
  assert.equal(state.recordings[0].documentationTemplateId, 2);
});

test('progress events go to the entry whose job is at work, and nowhere while none is', () => {
  const state = createAppState('');
  const shown = { id: 1, status: 'PROCESSING', processingStage: 'transcript', processingMessage: '' };
  const working = { id: 2, status: 'PROCESSING', processingStage: 'transcript', processingMessage: '' };
  const report = { id: 9, status: 'PROCESSING', stage: '' };
  const done = { id: 4, status: 'COMPLETED', processingStage: 'transcript', processingMessage: '' };
  const cases = [
    // [job at work, event, the fields it leaves]
    [working, { stage: 'llm', message: 'Dokumentation wird lokal erstellt.' }, ['summary', 'Dokumentation wird lokal erstellt.', '']],
    [working, { stage: 'asr' }, ['transcript', '', '']],
    // A report's dictation being transcribed is not the report being written.
    [report, { stage: 'asr', message: 'Teil 1' }, ['transcript', '', '']],
    [report, { stage: 'report', message: '' }, ['transcript', '', 'Bericht wird lokal erstellt.']],
    // A job of an earlier page, or an entry deleted or no longer processing: nobody's.
    [null, { stage: 'llm', message: 'x' }, ['transcript', '', '']],
    [{ id: 3, status: 'PROCESSING' }, { stage: 'llm', message: 'x' }, ['transcript', '', '']],
    [done, { stage: 'llm', message: 'x' }, ['transcript', '', '']],
  ];
  for (const [atWork, payload, expected] of cases) {
    Object.assign(shown, { processingStage: 'transcript', processingMessage: '' });
    Object.assign(working, { processingStage: 'transcript', processingMessage: '' });
    report.stage = '';
    state.recordings = [shown, working, done];
    state.reports = [report];
    state.selected = 1;
    state.report.selected = 9;
    applyEngineProgress(state, payload, atWork);
    assert.deepEqual([working.processingStage, working.processingMessage, report.stage], expected, JSON.stringify(payload));
    for (const other of [shown, done]) {
      assert.deepEqual([other.processingStage, other.processingMessage], ['transcript', ''], 'not at work');
    }
  }
});

test('an entry whose job waits behind another says so until its own job goes to the back end', async () => {
  const answers = [];
  const { state, processor, engine } = setUp({
    engineAnswers: { process_recording: () => new Promise((resolve) => answers.push(resolve)) },
  });
  const settle = async (condition) => {
    while (!condition()) await new Promise((resolve) => setImmediate(resolve));
  };
  state.pendingUploads = [file('erste.wav')];
  const firstRun = processor.processUploads();
  await settle(() => answers.length === 1);
  const [first] = state.recordings;
  assert.equal(state.queuedEntries.has(first), false, 'nothing ahead of the first');
  state.pendingUploads = [file('zweite.wav')];
  const secondRun = processor.processUploads();
  await settle(() => state.recordings.length === 2 && engine.pending() === 2);
  const second = state.recordings[0];
  assert.equal(state.queuedEntries.has(second), true, 'the second waits');
  assert.equal(engine.atWork(), first);

  answers[0]({ transcript: 'T', summary: 'S' });
  await settle(() => answers.length === 2);
  assert.equal(state.queuedEntries.has(second), false, 'its own job went to the back end');
  assert.equal(engine.atWork(), second);
  answers[1]({ transcript: 'T', summary: 'S' });
  await Promise.all([firstRun, secondRun]);
  assert.deepEqual(state.recordings.map((entry) => entry.status), ['COMPLETED', 'COMPLETED']);
  assert.equal(engine.atWork(), null);
});

test('many progress events cause one render per frame', async () => {
  const state = createAppState('');
  const frames = [];
  let renders = 0;
  let handler = null;
  listenToEngineProgress({
    bridge: { listen: async (name, listener) => (handler = listener) },
    state,
    render: () => (renders += 1),
    engine: { atWork: () => null },
    frames: { requestAnimationFrame: (callback) => frames.push(callback) },
  });
  await new Promise((resolve) => setImmediate(resolve));
  for (let index = 0; index < 5; index += 1) handler({ payload: { stage: 'asr', message: String(index) } });
  assert.equal(frames.length, 1);
  frames.shift()();
  assert.equal(renders, 1);
  handler({ payload: { stage: 'asr' } });
  assert.equal(frames.length, 1);
  listenToEngineProgress({ bridge: { listen: async () => Promise.reject(new Error('no')) }, state, render: () => {} });
});
