// A notice that reports something not done is drawn as a failure, one that reports something done
// keeps the check mark: each service's notices, told through the toast they end in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { showNotice } from '../../src/core/notice.js';
import { friendlyError } from '../../src/errors/friendly-error.js';
import { createRecordingProcessor } from '../../src/features/recordings/recording-processor.js';
import { createWordExporter } from '../../src/features/recordings/word-export.js';
import { createReportGenerator } from '../../src/features/reports/report-generator.js';
import { toastMarkup } from '../../src/views/main-view.js';

const kindOf = (state) => /data-toast-kind="(\w+)"/.exec(toastMarkup(state))?.[1] ?? null;

// The page's own notify: what the recordings feature hands its services.
function pageNotify(state) {
  return (text, kind) => showNotice(state, text, kind);
}

function exporter(state, answer) {
  return createWordExporter({
    invoke: async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    },
    confirmLocal: async () => true,
    notify: pageNotify(state),
  });
}

function processor(state) {
  return createRecordingProcessor({
    state,
    render: () => {},
    engine: {},
    models: { installedModels: async () => [], selectedModelId: () => null },
    documentationPrompt: () => '',
    sessionSettings: () => ({ salutation: '' }),
    durationOf: async () => '',
    notify: pageNotify(state),
  });
}

function generator(state, model = null) {
  return createReportGenerator({
    state,
    render: () => {},
    service: { generate: () => new Promise(() => {}) },
    selectModel: () => model,
    persistAudioFile: async () => '',
    friendlyError,
  });
}

const TEMPLATE = { id: 201, name: 'Bericht', prompt: 'Vorlage', builtin: true };

const cases = [
  { name: 'export saved', kind: 'notice', act: (state) => exporter(state, '/home/u/Downloads/Bericht.doc')('Bericht', 'Text') },
  { name: 'export failed', kind: 'failure', act: (state) => exporter(state, new Error('disk full'))('Bericht', 'Text') },
  {
    name: 'documentation without a transcript',
    kind: 'failure',
    act: (state) => processor(state).regenerateSummary({ status: 'FAILED', transcript: '' }),
  },
  {
    name: 'transcript without the audio',
    kind: 'failure',
    act: (state) => processor(state).regenerateTranscript({ status: 'FAILED', audioPath: null }),
  },
  { name: 'report without a template', kind: 'failure', act: (state) => generator(state).generate() },
  {
    name: 'report without a model',
    kind: 'failure',
    act: (state) => {
      state.reportTemplates = [TEMPLATE];
      state.report.template = String(TEMPLATE.id);
      return generator(state).generate();
    },
  },
  {
    name: 'report cancelled',
    kind: 'notice',
    act: (state) => {
      state.reports = [{ id: 1, status: 'PROCESSING' }];
      generator(state).cancel(state.reports[0]);
    },
  },
  {
    name: 'retry whose sources are gone',
    kind: 'failure',
    act: (state) => {
      state.reportTemplates = [TEMPLATE];
      return generator(state).retry({ id: 7, status: 'FAILED', template: TEMPLATE.name, templateId: TEMPLATE.id, source: 'files' });
    },
  },
];

test('every notice is drawn as what it reports', async () => {
  for (const item of cases) {
    const state = createAppState('');
    await item.act(state);
    assert.ok(state.toast, `${item.name}: a notice is shown`);
    assert.equal(kindOf(state), item.kind, item.name);
  }
});

test('a success after a failure is drawn as a success again', () => {
  const state = createAppState('');
  showNotice(state, 'Nicht gespeichert', 'failure');
  assert.equal(kindOf(state), 'failure');
  showNotice(state, 'Gespeichert');
  assert.equal(kindOf(state), 'notice');
});
