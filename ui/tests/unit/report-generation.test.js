// Report generation from the composer to the entry, against a stand-in back end whose calls the
// test answers one by one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createJobTracker } from '../../src/core/job-tracker.js';
import { EngineClient } from '../../src/engine/engine-client.js';
import { friendlyError } from '../../src/errors/friendly-error.js';
import { createGenerationService } from '../../src/features/reports/generation-service.js';
import { createReportGenerator } from '../../src/features/reports/report-generator.js';
import { persistAudioFile, rememberUnstored } from '../../src/engine/persist-audio.js';
import { newReport, removeChosenReports } from '../../src/navigation/navigation-actions.js';

const TEMPLATE = { id: 201, name: 'PTV-3 Bericht an den Gutachter', prompt: 'Vorlage', builtin: true };
const SOURCE_TEXT = 'Quelle: a.pdf\nAusreichend langer Text aus den Unterlagen.';
const flush = async () => {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setImmediate(resolve));
};

const documentFile = (name, size = 10) => new File([new Uint8Array(size).fill(65)], name);

// Every call is recorded; `answers[command]` answers it at once (a value, or a function of the
// arguments that may throw), otherwise (or with WAIT) the call waits until the test settles it.
const WAIT = Symbol('wait');
function standInBackEnd(answers = {}) {
  const calls = [];
  let handles = 0;
  const defaults = {
    begin_report_upload: () => `h${++handles}`,
    append_report_upload: null,
    release_report_uploads: null,
    extract_report_documents: SOURCE_TEXT,
    store_audio: '/data/audio/1-diktat.wav.vault',
  };
  const table = { ...defaults, ...answers };
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const call = { command, args, resolve, reject };
      calls.push(call);
      if (!(command in table) || table[command] === WAIT) return;
      const answer = table[command];
      try {
        resolve(typeof answer === 'function' ? answer(args) : answer);
      } catch (error) {
        reject(error);
      }
    });
  return { calls, invoke };
}

function setUp({ answers, model = { id: 'lfm2-5-24b-a2b-ud-iq3-xxs' } } = {}) {
  const backEnd = standInBackEnd(answers);
  const jobs = createJobTracker();
  const engine = new EngineClient({ invoke: backEnd.invoke, jobs });
  const state = createAppState();
  state.reportTemplates = [TEMPLATE];
  state.report.template = String(TEMPLATE.id);
  const prompts = [];
  const lifecycles = [];
  const runningAtRenders = [];
  let renders = 0;
  const service = createGenerationService({
    engine,
    createPrompt: (choices) => {
      prompts.push(choices);
      return `Prompt ${choices.patient} ${choices.method} ${choices.focus}`;
    },
  });
  const generator = createReportGenerator({
    state,
    render: () => {
      renders += 1;
      if (state.reports.length) runningAtRenders.push(jobs.running());
      const entry = state.reports[0];
      const last = lifecycles.at(-1);
      if (entry && (!last || last[0] !== entry.lifecycle || last[1] !== entry.stage)) lifecycles.push([entry.lifecycle, entry.stage]);
    },
    service,
    selectModel: () => model,
    persistAudioFile: (file) => persistAudioFile(engine, file),
    friendlyError,
    track: (work) => jobs.track(work),
    now: () => 1765540800000,
  });
  return { ...backEnd, jobs, state, generator, prompts, lifecycles, runningAtRenders, renders: () => renders };
}

const commands = (calls) => calls.map((call) => call.command);
const released = (calls) => calls.filter((call) => call.command === 'release_report_uploads').flatMap((call) => call.args.handles);
const begun = (calls) => calls.filter((call) => call.command === 'begin_report_upload').length;
const engineCall = (calls) => calls.find((call) => call.command === 'run_engine');

test('two documents become one report: steps in order, the prompt from the composer, handles released', async () => {
  const { calls, state, generator, prompts, lifecycles, runningAtRenders, jobs } = setUp();
  state.report.files = [documentFile('a.pdf', 100000), documentFile('b.DOCX')];
  state.report.patient = 'm';
  state.report.method = 'Systemische Therapie (ST)';
  const running = generator.generate();
  await flush();

  const entry = state.reports[0];
  assert.equal(state.report.selected, entry.id);
  assert.equal(state.report.generating, true);
  assert.deepEqual(lifecycles, [
    ['reading-source', 'Dokumente und Bilder werden lokal gelesen.'],
    ['uploading-source', 'Dokumente und Bilder werden lokal vorbereitet.'],
    ['uploading-source', 'Quelle 1 von 2 wird vorbereitet.'],
    ['uploading-source', 'Quelle 2 von 2 wird vorbereitet.'],
    ['extracting-source', 'Text wird aus den Quellen gelesen.'],
    ['generating-report', 'Bericht wird lokal erstellt.'],
  ]);
  assert.deepEqual(
    calls.filter((call) => call.command === 'append_report_upload').map((call) => [call.args.handle, call.args.offset, call.args.chunk.length]),
    [
      ['h1', 0, 65536],
      ['h1', 65536, 34464],
      ['h2', 0, 10],
    ],
  );
  assert.deepEqual(calls.find((call) => call.command === 'extract_report_documents').args, { handles: ['h1', 'h2'] });
  assert.deepEqual(released(calls), [], 'the uploads stay while the engine writes');
  assert.deepEqual(engineCall(calls).args.request, {
    operation: 'process_report',
    llm_model_id: 'lfm2-5-24b-a2b-ud-iq3-xxs',
    report_prompt: 'Prompt m Systemische Therapie (ST) Erwachsene (PP)',
    source_text: SOURCE_TEXT,
    vision_handles: [],
  });
  assert.deepEqual(prompts, [{ template: TEMPLATE, patient: 'm', method: 'Systemische Therapie (ST)', focus: 'Erwachsene (PP)' }]);

  engineCall(calls).resolve({ content: '**Bericht**\nText' });
  await running;
  assert.deepEqual(
    { ...entry },
    {
      id: 1765540800000,
      source: 'files',
      title: TEMPLATE.name,
      date: '12.12.2025',
      template: TEMPLATE.name,
      // The choices it was made with, for its retry.
      templateId: TEMPLATE.id,
      patient: 'm',
      method: 'Systemische Therapie (ST)',
      focus: 'Erwachsene (PP)',
      status: 'COMPLETED',
      lifecycle: 'completed',
      stage: '',
      content: '**Bericht**\nText',
      error: '',
    },
  );
  assert.deepEqual(released(calls), ['h1', 'h2']);
  assert.equal(state.report.generating, false);
  assert.equal(state.toast, '');
  // Counted from the first step to the last answer, also between two commands.
  assert.ok(runningAtRenders.length > 5 && runningAtRenders.every((count) => count > 0), String(runningAtRenders));
  assert.equal(jobs.running(), 0);
});

test('choices that stop a generation before anything starts', async () => {
  const cases = [
    { name: 'no template', change: (state) => (state.report.template = ''), notice: 'Bitte wählen Sie zuerst eine Berichtsvorlage aus.' },
    {
      name: 'template no longer there',
      change: (state) => (state.reportTemplates = []),
      notice: 'Bitte wählen Sie zuerst eine Berichtsvorlage aus.',
    },
    {
      name: 'no documentation model',
      model: null,
      notice:
        'Für Berichte wird ein vollständig installiertes Dokumentationsmodell benötigt. Bitte prüfen Sie den Modell-Download unter Einstellungen.',
    },
    { name: 'no document', change: (state) => (state.report.files = []), notice: 'Bitte wählen Sie mindestens eine Quelle aus.' },
    {
      name: 'four documents',
      change: (state) => (state.report.files = ['a', 'b', 'c', 'd'].map((name) => documentFile(`${name}.pdf`))),
      notice: 'Bitte wählen Sie höchstens 3 Dokumente aus.',
    },
    {
      name: 'a template whose report prompt would exceed the engine limit',
      change: (state) => {
        state.reportTemplates = [{ id: 9, name: 'Dichte Vorlage', prompt: `${'{{focus}} '.repeat(1198)}{{source_text}}` }];
        state.report.template = 9;
        state.report.focus = 'Kinder und Jugendliche';
      },
      notice:
        'Die Berichtsvorlage „Dichte Vorlage“ ist für einen Bericht zu umfangreich: Mit ihr hätte der Auftrag an das lokale Modell 32.420 Zeichen, erlaubt sind 20.000. Bitte kürzen Sie den Prompt der Vorlage.',
    },
    {
      name: 'a document over 10 MB',
      change: (state) => (state.report.files = [documentFile('a.pdf'), { name: 'b.pdf', size: 10485761 }]),
      notice: 'Jede Quelle darf höchstens 10 MB groß sein.',
    },
  ];
  for (const item of cases) {
    const { calls, state, generator } = setUp({ model: 'model' in item ? item.model : undefined });
    state.report.files = [documentFile('a.pdf')];
    item.change?.(state);
    await generator.generate();
    assert.equal(state.toast, item.notice, item.name);
    assert.deepEqual(state.reports, [], item.name);
    assert.deepEqual(calls, [], item.name);
    assert.equal(state.report.generating, false, item.name);
  }
});

test('failures end the entry as failed with the mapped message and release what was uploaded', async () => {
  const refuse = (text) => () => {
    throw text;
  };
  const cases = [
    {
      name: 'an empty document',
      files: [documentFile('a.pdf'), documentFile('leer.docx', 0)],
      error: 'Jede Berichtsdatei muss zwischen 1 Byte und 10 MB groß sein.',
      released: ['h1'],
      sent: ['begin_report_upload', 'append_report_upload', 'release_report_uploads'],
    },
    {
      name: 'a refused piece of the third document',
      files: [documentFile('a.pdf'), documentFile('b.pdf'), documentFile('c.pdf', 70000)],
      answers: { append_report_upload: (args) => (args.handle === 'h3' && args.offset > 0 ? refuse('Upload-Block ist zu groß.')() : null) },
      error: 'Upload-Block ist zu groß.',
      released: ['h3', 'h1', 'h2'],
    },
    {
      name: 'a store that is full',
      files: [documentFile('a.pdf'), documentFile('b.pdf')],
      answers: { begin_report_upload: (args) => (args.filename === 'b.pdf' ? refuse('Zu viele Berichtsdateien sind bereits in Verarbeitung.')() : 'h1') },
      error: 'Zu viele Berichtsdateien sind bereits in Verarbeitung.',
      released: ['h1'],
    },
    {
      name: 'extraction refused',
      files: [documentFile('a.pdf')],
      answers: { extract_report_documents: refuse('Zu wenig verwertbarer Quelltext. Bitte ergänzen Sie konkrete Fallangaben oder wählen Sie weitere Dokumente.') },
      error: 'Zu wenig verwertbarer Quelltext. Bitte ergänzen Sie konkrete Fallangaben oder wählen Sie weitere Dokumente.',
      released: ['h1'],
    },
    {
      name: 'a blank source text',
      files: [documentFile('a.pdf')],
      answers: { extract_report_documents: ' \n ' },
      error: 'Die gewählte Quelle enthält keinen verwertbaren Inhalt.',
      released: ['h1'],
    },
    {
      name: 'the engine fails',
      files: [documentFile('a.pdf')],
      answers: { run_engine: refuse('Berichtsquelle ist zu lang.') },
      error: 'Berichtsquelle ist zu lang.',
      released: ['h1'],
    },
    {
      name: 'the engine answers no content',
      files: [documentFile('a.pdf')],
      answers: { run_engine: { content: '   ' } },
      error: friendlyError('Das lokale Modell hat keinen Bericht geliefert.'),
      released: ['h1'],
    },
    {
      name: 'releasing fails as well',
      files: [documentFile('a.pdf')],
      answers: { run_engine: refuse('Berichtsquelle ist zu lang.'), release_report_uploads: refuse('Berichtsdateien sind nicht verfügbar.') },
      error: 'Berichtsquelle ist zu lang.',
      released: ['h1'],
    },
  ];
  for (const item of cases) {
    const { calls, state, generator, jobs } = setUp({ answers: item.answers });
    state.report.files = item.files;
    await generator.generate();
    const entry = state.reports[0];
    assert.deepEqual(
      [entry.status, entry.lifecycle, entry.stage, entry.error],
      ['FAILED', 'failed', '', item.error],
      item.name,
    );
    assert.equal(state.toast, `Bericht konnte nicht erstellt werden: ${item.error}`, item.name);
    assert.deepEqual(released(calls), item.released, item.name);
    if (item.sent) assert.deepEqual(commands(calls), item.sent, `${item.name}: nothing sent for the empty file`);
    assert.equal(state.report.generating, false, item.name);
    assert.equal(jobs.running(), 0, item.name);
  }
});

test('a late answer after cancel is ignored, and the uploads are released when the job ends', async () => {
  const { calls, state, generator, jobs } = setUp();
  state.report.files = [documentFile('a.pdf')];
  const running = generator.generate();
  await flush();
  const entry = state.reports[0];
  assert.equal(entry.lifecycle, 'generating-report');

  assert.equal(generator.cancel(entry), true);
  assert.deepEqual(
    [entry.status, entry.lifecycle, entry.stage, entry.error],
    ['CANCELED', 'canceled', '', 'Die Verarbeitung wurde abgebrochen.'],
  );
  assert.equal(state.toast, 'Verarbeitung abgebrochen. Die Quelldateien bleiben lokal erhalten.');
  assert.equal(state.report.generating, false);
  assert.deepEqual(released(calls), [], 'the back end still reads the uploads');
  assert.ok(jobs.running() > 0, 'the idle lock waits for the running job');
  assert.equal(generator.cancel(), false, 'nothing else to cancel');

  state.toast = '';
  engineCall(calls).resolve({ content: 'Zu spät' });
  await running;
  assert.deepEqual([entry.status, entry.content, entry.error], ['CANCELED', '', 'Die Verarbeitung wurde abgebrochen.']);
  assert.equal(state.toast, '');
  assert.deepEqual(released(calls), ['h1']);
  assert.equal(jobs.running(), 0);
});

test('a late failure after cancel is ignored too', async () => {
  const { calls, state, generator } = setUp();
  state.report.files = [documentFile('a.pdf')];
  const running = generator.generate();
  await flush();
  generator.cancel();
  state.toast = '';
  engineCall(calls).reject('Lokaler Dokumentationsserver ist nicht verfügbar.');
  await running;
  assert.equal(state.reports[0].status, 'CANCELED');
  assert.equal(state.toast, '');
  assert.deepEqual(released(calls), ['h1']);
});

test('cancelling while documents go up sends no further piece or upload and no engine job', async () => {
  const { calls, state, generator } = setUp({ answers: { append_report_upload: WAIT } });
  // Four pieces of the first document: the cancel comes while the first is on its way.
  state.report.files = [documentFile('a.pdf', 200000), documentFile('b.pdf')];
  const running = generator.generate();
  await flush();
  const pending = calls.find((call) => call.command === 'append_report_upload');
  generator.cancel();
  pending.resolve(null);
  await running;
  assert.deepEqual(commands(calls), ['begin_report_upload', 'append_report_upload', 'release_report_uploads']);
  assert.deepEqual(released(calls), ['h1']);
  assert.equal(state.reports[0].status, 'CANCELED');
});

// A report of a.pdf running, and one of b.pdf started from a fresh composer behind it.
async function twoReports({ state, generator }) {
  state.report.files = [documentFile('a.pdf')];
  const first = generator.generate();
  await flush();
  const earlier = state.reports[0];
  newReport(state);
  assert.equal(state.report.generating, false);
  state.report.template = String(TEMPLATE.id);
  state.report.files = [documentFile('b.pdf')];
  const second = generator.generate();
  await flush();
  return { first, second, earlier, later: state.reports[0] };
}

test('a generation started after "new-report" waits behind the running one, and each finishes into its own entry', async () => {
  const run = setUp();
  const { calls, state, generator, jobs } = run;
  const { first, second, earlier, later } = await twoReports(run);
  assert.notEqual(later, earlier);
  assert.notEqual(later.id, earlier.id, 'two entries in one millisecond get their own ids');
  assert.deepEqual([earlier.status, earlier.error], ['PROCESSING', '']);
  assert.equal(calls.filter((call) => call.command === 'run_engine').length, 1, 'the second engine job waits for the first');

  engineCall(calls).resolve({ content: 'Alt' });
  await first;
  await flush();
  assert.deepEqual([earlier.status, earlier.content], ['COMPLETED', 'Alt']);
  assert.equal(state.report.selected, later.id, 'the finished earlier report does not take the screen');
  assert.ok(jobs.running() > 0);
  const engineCalls = calls.filter((call) => call.command === 'run_engine');
  assert.equal(engineCalls.length, 2);
  engineCalls[1].resolve({ content: 'Neu' });
  await second;
  assert.deepEqual([later.status, later.content], ['COMPLETED', 'Neu']);
  assert.deepEqual([earlier.status, earlier.content], ['COMPLETED', 'Alt']);
  assert.deepEqual(released(calls), ['h1', 'h2']);
  assert.equal(jobs.running(), 0);

  // Cancelling names its own entry: the other generation runs on.
  newReport(state);
  state.report.template = String(TEMPLATE.id);
  state.report.files = [documentFile('c.pdf')];
  const third = generator.generate();
  await flush();
  newReport(state);
  state.report.template = String(TEMPLATE.id);
  state.report.files = [documentFile('d.pdf')];
  const fourth = generator.generate();
  await flush();
  const [last, before] = state.reports;
  assert.equal(generator.cancel(before), true);
  assert.deepEqual([before.status, last.status], ['CANCELED', 'PROCESSING']);
  calls.filter((call) => call.command === 'run_engine')[2].resolve({ content: 'Verworfen' });
  await third;
  await flush();
  calls.filter((call) => call.command === 'run_engine')[3].resolve({ content: 'Viertens' });
  await fourth;
  assert.deepEqual([before.status, before.content, last.status, last.content], ['CANCELED', '', 'COMPLETED', 'Viertens']);
});

test('a deleted report\'s job ends as a cancel would, waiting or running, and says nothing', async () => {
  for (const deleted of ['waiting', 'running']) {
    const run = setUp();
    const { calls, state, generator, jobs } = run;
    const { first, second, earlier, later } = await twoReports(run);
    const gone = deleted === 'waiting' ? later : earlier;
    const kept = gone === later ? earlier : later;
    state.toast = '';

    removeChosenReports(state, [gone.id]);
    generator.dropUnlisted();
    assert.equal(state.report.generating, deleted === 'running', `${deleted}: the composer goes by the listed reports`);
    if (deleted === 'waiting') {
      await second;
      assert.equal(calls.filter((call) => call.command === 'run_engine').length, 1, 'the deleted report never reaches the engine');
      assert.deepEqual(released(calls), ['h2'], 'its upload is released at once');
      engineCall(calls).resolve({ content: 'Erster' });
      await first;
    } else {
      const runs = () => calls.filter((call) => call.command === 'run_engine');
      runs()[0].resolve({ content: 'Verworfen' });
      await first;
      await flush();
      runs()[1].resolve({ content: 'Zweiter' });
      await second;
    }
    await flush();
    assert.deepEqual([kept.status, kept.content], ['COMPLETED', deleted === 'waiting' ? 'Erster' : 'Zweiter'], deleted);
    assert.deepEqual([gone.status, gone.content], ['PROCESSING', ''], `${deleted}: nothing written into the deleted entry`);
    assert.deepEqual(state.reports, [kept], deleted);
    assert.equal(state.toast, '', `${deleted}: no notice for a report that is gone`);
    assert.equal(state.report.generating, false, deleted);
    assert.equal(jobs.running(), 0, deleted);
  }
});

test('the template is chosen by id: a user template named like a built-in is the one used', async () => {
  const { calls, state, generator, prompts } = setUp({ answers: { run_engine: { content: 'Bericht' } } });
  const own = { id: 1765000000000, name: TEMPLATE.name, prompt: 'Meine eigene Vorlage' };
  state.reportTemplates = [TEMPLATE, own];
  state.report.template = String(own.id);
  state.report.files = [documentFile('a.pdf')];
  await generator.generate();
  assert.deepEqual(prompts.map((choices) => choices.template), [own]);
  assert.equal(state.reports[0].status, 'COMPLETED');
  assert.ok(calls.some((call) => call.command === 'run_engine'));
});

test('a dictation is stored, transcribed and written without uploads', async () => {
  const { calls, state, generator, lifecycles } = setUp({
    answers: { run_engine: (args) => (args.request.operation === 'transcribe_recording' ? { transcript: 'Diktierter Befund' } : { content: 'Bericht' }) },
  });
  state.report.source = 'audio';
  state.report.audio = new File([new Uint8Array(44)], 'diktat.wav');
  await generator.generate();
  const entry = state.reports[0];
  assert.equal(entry.source, 'audio');
  assert.equal(entry.status, 'COMPLETED');
  assert.deepEqual(commands(calls), ['store_audio', 'run_engine', 'run_engine']);
  assert.deepEqual(calls[1].args.request, {
    operation: 'transcribe_recording',
    audio_path: '/data/audio/1-diktat.wav.vault',
    llm_model_id: 'lfm2-5-24b-a2b-ud-iq3-xxs',
    asr_model_id: 'parakeet-tdt-0-6b-v3',
  });
  assert.equal(calls[2].args.request.source_text, 'Diktierter Befund');
  assert.deepEqual(
    lifecycles.map(([lifecycle]) => lifecycle),
    ['transcribing-audio', 'generating-report', 'completed'],
  );
  assert.deepEqual(state.recordings, [], 'a dictation makes no recording');
});

test('an audio source without a file fails before anything is sent', async () => {
  const { calls, state, generator } = setUp();
  state.report.source = 'audio';
  await generator.generate();
  assert.equal(state.reports[0].error, friendlyError('Bitte wählen Sie zuerst eine Audiodatei aus.'));
  assert.deepEqual(calls, []);
});

test('a second click while one generation runs starts nothing', async () => {
  const { calls, state, generator } = setUp();
  state.report.files = [documentFile('a.pdf')];
  const running = generator.generate();
  await generator.generate();
  await flush();
  assert.equal(state.reports.length, 1);
  assert.equal(begun(calls), 1);
  engineCall(calls).resolve({ content: 'Bericht' });
  await running;
});

test('an entry left processing by an earlier session can be cancelled', () => {
  const { state, generator } = setUp();
  const stale = { id: 5, status: 'PROCESSING', lifecycle: 'generating-report', stage: 'x', content: '', error: '' };
  state.reports = [stale];
  assert.equal(generator.cancel(stale), true);
  assert.equal(stale.status, 'CANCELED');
  assert.equal(generator.cancel({ id: 6, status: 'COMPLETED' }), false);
});

// A dictation stored at its hand-over, as the composer holds it after a lock's reload.
const storedDictation = (name, audioPath) => ({ name, size: 44, type: 'audio/wav', duration: '00:02', audioPath });
const transcribed = (calls) =>
  calls.filter((call) => call.command === 'run_engine' && call.args.request.operation === 'transcribe_recording').map((call) => call.args.request.audio_path);

test('a report keeps its own dictation until it completes, and its retry in a later page takes that one', async () => {
  const first = storedDictation('Diktat A.wav', '/data/audio/1-Diktat A.wav.vault');
  const { calls, state, generator } = setUp();
  Object.assign(state.report, { source: 'audio', audio: first, patient: 'm', method: 'Tiefenpsychologisch fundierte Psychotherapie (TP)' });
  const running = generator.generate();
  await flush();
  const entry = state.reports[0];
  assert.deepEqual(entry.audio, first, 'the entry holds its dictation from the start');
  // "Neuer Bericht" while it runs, and the next patient's dictation.
  newReport(state);
  Object.assign(state.report, { template: String(TEMPLATE.id), source: 'audio', audio: storedDictation('Diktat B.wav', '/data/audio/2-Diktat B.wav.vault') });
  generator.cancel(entry);
  await flush();
  engineCall(calls).resolve({ content: 'Verworfen' });
  await running;
  assert.deepEqual([entry.status, entry.audio], ['CANCELED', first]);

  // A reload or the lock: a page that made none of these entries.
  const later = setUp({ answers: { run_engine: (args) => (args.request.operation === 'transcribe_recording' ? { transcript: 'Befund A' } : { content: 'Bericht A' }) } });
  later.state.reports = JSON.parse(JSON.stringify(state.reports));
  const composer = { ...state.report };
  later.state.report = composer;
  const reloaded = later.state.reports[0];
  assert.equal(later.generator.sourcesAtHand(reloaded), true);
  await later.generator.retry(reloaded);
  await flush();
  const retried = later.state.reports[0];
  assert.notEqual(retried, reloaded);
  assert.deepEqual(transcribed(later.calls), [first.audioPath]);
  assert.equal(later.calls.some((call) => call.command === 'store_audio'), false, 'stored once, at its hand-over');
  assert.deepEqual(
    later.prompts.map(({ patient, method }) => [patient, method]),
    [['m', 'Tiefenpsychologisch fundierte Psychotherapie (TP)']],
  );
  assert.equal(retried.status, 'COMPLETED');
  assert.equal(Object.hasOwn(retried, 'audio'), false, 'a finished report lets its dictation go');
  assert.deepEqual(reloaded.audio, first, 'the cancelled entry keeps it for another retry');
  assert.equal(later.state.report, composer, 'the composer and its dictation stay as they were');
  assert.equal(composer.audio.name, 'Diktat B.wav');
});

test('a dictation the disk would not take is stored by its report and then kept by the entry', async () => {
  const file = new File([new Uint8Array(44)], 'Diktat.wav');
  rememberUnstored(file, '00:02');
  const { calls, state, generator } = setUp();
  Object.assign(state.report, { source: 'audio', audio: file });
  const running = generator.generate();
  await flush();
  const entry = state.reports[0];
  assert.deepEqual(entry.audio, { name: 'Diktat.wav', size: 44, type: '', duration: undefined, audioPath: '/data/audio/1-diktat.wav.vault' });
  assert.equal(state.unstoredAudio.has(entry), false);
  generator.cancel(entry);
  engineCall(calls).resolve({ transcript: 'x' });
  await running;
  assert.equal(entry.audio.audioPath, '/data/audio/1-diktat.wav.vault');
});

test('a retry without its sources reopens a fresh composer, and a dictation recorded for another report goes only with the user\'s word', async () => {
  const entry = { id: 7, status: 'FAILED', source: 'audio', template: TEMPLATE.name, templateId: TEMPLATE.id, patient: 'm', method: 'VT', focus: 'Erwachsene (PP)' };
  for (const { answer, kept } of [
    { answer: false, kept: true },
    { answer: true, kept: false },
  ]) {
    const questions = [];
    const { state, calls } = setUp();
    const other = storedDictation('Diktat B.wav', '/data/audio/2-Diktat B.wav.vault');
    Object.assign(state.report, { source: 'audio', audio: other, patient: 'd' });
    state.reports = [entry];
    const reopening = createReportGenerator({
      state,
      render: () => {},
      service: { generate: async () => assert.fail('nothing is generated') },
      selectModel: () => ({ id: 'm' }),
      persistAudioFile: async () => assert.fail('nothing is stored'),
      friendlyError,
      confirmLocal: async (question) => {
        questions.push(question);
        return answer;
      },
    });
    assert.equal(reopening.sourcesAtHand(entry), false);
    await reopening.retry(entry);
    assert.equal(questions.length, 1);
    assert.deepEqual(calls, []);
    if (kept) {
      assert.deepEqual([state.report.audio, state.report.patient], [other, 'd'], 'the composer as it was');
    } else {
      assert.deepEqual(
        [state.report.audio, state.report.source, state.report.patient, state.report.template],
        [null, 'audio', 'm', String(TEMPLATE.id)],
        'the entry\'s choices and no dictation of another report',
      );
    }
  }
});
