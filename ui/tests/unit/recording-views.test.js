import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { removeRecording } from '../../src/features/recordings/recording-actions.js';
import { processingPopupMarkup } from '../../src/views/processing-popup.js';
import {
  captureViewMarkup,
  recordingDetailMarkup,
  recordingSidebarEntry,
} from '../../src/features/recordings/recording-views.js';

function recording(fields = {}) {
  return {
    id: 11,
    title: 'Sitzung <1>',
    date: '12.12.26, 15:10',
    duration: '07:05',
    status: 'COMPLETED',
    person: '',
    processingStage: 'transcript',
    processingError: '',
    processingDetails: '',
    processingMessage: '',
    transcript: 'Hallo Welt.',
    sentences: [],
    summary: '### Befund\nText',
    documentationTemplateId: null,
    ...fields,
  };
}

function detail(fields, tab = 'summary') {
  const state = createAppState('');
  state.detailTab = tab;
  const entry = recording(fields);
  state.recordings = [entry];
  return recordingDetailMarkup(state, entry);
}

test('detail head: duration, salutation and status', () => {
  const cases = [
    { fields: {}, has: ['07:05', 'Patient:in', 'Verarbeitung abgeschlossen', 'Sitzung &lt;1&gt;'], lacks: [] },
    { fields: { duration: 'Verarbeitet', person: 'Herr B' }, has: ['Herr B'], lacks: ['Verarbeitet', 'data-mark="clock"'] },
    { fields: { status: 'FAILED' }, has: ['Verarbeitung fehlgeschlagen'], lacks: [] },
    {
      fields: { status: 'PROCESSING', processingStage: 'summary' },
      has: ['Zusammenfassung wird erstellt', 'Das lokale Sprachmodell erstellt die Zusammenfassung aus dem Transkript.'],
      lacks: ['data-action="copy-summary"'],
    },
    {
      fields: { status: 'PROCESSING', processingMessage: 'Abschnitt 2 von 5' },
      has: ['Transkript wird erstellt', 'Abschnitt 2 von 5'],
      lacks: ['Tavrino verarbeitet die Audiodatei lokal.'],
    },
  ];
  for (const { fields, has, lacks } of cases) {
    const markup = detail(fields);
    for (const text of has) assert.ok(markup.includes(text), `${JSON.stringify(fields)} shows ${text}`);
    for (const text of lacks) assert.ok(!markup.includes(text), `${JSON.stringify(fields)} hides ${text}`);
  }
});

test('failure blocks follow the failed half and the tab', () => {
  const failedSummary = {
    status: 'FAILED',
    processingStage: 'summary',
    processingError: 'Kein Text',
    processingDetails: 'raw <detail>',
    summary: 'Vorige Doku',
  };
  const cases = [
    { name: 'summary failed, transcript tab', fields: failedSummary, tab: 'transcript', block: false, shows: 'Hallo Welt.' },
    { name: 'summary failed, summary tab', fields: failedSummary, tab: 'summary', block: 'new-summary', shows: 'Vorige Doku' },
    {
      name: 'transcript failed, text of the engine hidden',
      fields: { status: 'FAILED', transcript: 'Die lokale Transkription wurde nicht abgeschlossen.' },
      tab: 'transcript',
      block: 'new-transcript',
      hides: 'Die lokale Transkription',
    },
  ];
  for (const item of cases) {
    const markup = detail(item.fields, item.tab);
    assert.equal(markup.includes('data-status-block="failed"'), Boolean(item.block), item.name);
    if (item.block) assert.ok(markup.includes(`data-action="${item.block}">Erneut versuchen`), item.name);
    if (item.shows) assert.ok(markup.includes(item.shows), item.name);
    if (item.hides) assert.ok(!markup.includes(item.hides), item.name);
  }
  assert.ok(detail(failedSummary).includes('raw &lt;detail&gt;'));
});

test('transcript tab shows paragraphs with speakers', () => {
  const markup = detail(
    {
      sentences: [
        { text: 'Guten Tag.', speaker: 'A' },
        { text: 'Hallo <b>.', speaker: 'B' },
      ],
    },
    'transcript',
  );
  assert.ok(markup.includes('<p class="transcript-paragraph"><strong>A:</strong> Guten Tag.</p>'));
  assert.ok(markup.includes('Hallo &lt;b&gt;.'));
  assert.ok(detail({}, 'transcript').includes('Hallo Welt.'), 'no segments: the text itself');
});

test('sidebar entries: marks, states and selection', () => {
  const state = createAppState('');
  state.recordings = [
    recording({ id: 1, status: 'PROCESSING', processingStage: 'summary', person: 'Frau A', documentationTemplateId: 2 }),
    recording({ id: 2, status: 'FAILED' }),
    recording({ id: 3 }),
  ];
  state.workspace = 'detail';
  const list = (flags = {}) =>
    state.recordings
      .map((entry) => recordingSidebarEntry(state, entry, { active: entry.id === 3, chosen: entry.id === 2, ...flags }))
      .join('');
  const markup = list({ selecting: false });
  assert.ok(markup.startsWith('<p class="sidebar-label">Heute</p><button'));
  assert.equal((markup.match(/sidebar-label/g) ?? []).length, 1);
  assert.ok(markup.includes('data-mark="people"'));
  assert.ok(markup.includes('Verlaufssitzung'));
  assert.ok(markup.includes('data-state-mark="processing">Zusammenfassung'));
  assert.ok(markup.includes('data-state-mark="failed">Fehler'));
  assert.equal((markup.match(/is-active/g) ?? []).length, 1);
  state.workspace = 'capture';
  assert.ok(!list({ selecting: false }).includes('is-active'), 'not selected outside the detail view');
  state.workspace = 'detail';
  const selecting = list({ selecting: true });
  assert.ok(!selecting.includes('data-state-mark'));
  assert.ok(selecting.includes('data-select-recording="2" aria-pressed="true"'));
  assert.ok(!selecting.includes('is-active'));
});

test('capture view: choice, pending files and recording panel', () => {
  const state = createAppState('');
  state.documentationTemplates = [{ id: 4, name: 'Erst <x>', prompt: '' }];
  let markup = captureViewMarkup(state);
  assert.ok(markup.includes('Starten Sie mit einer Datei oder nehmen Sie direkt auf.'));
  assert.ok(markup.includes('accept="audio/*,video/*,.mkv,.amr" multiple'));
  assert.ok(!markup.includes('data-session-settings'), 'settings closed at start');
  state.advancedSettings = true;
  state.recording.documentationTemplateId = 4;
  markup = captureViewMarkup(state);
  assert.ok(markup.includes('<option value="4" selected>Erst &lt;x&gt;</option>'));
  state.pendingUploads = [{ name: 'a.wav', size: 1536 }];
  state.recording.error = 'Einige Dateien sind keine unterstützten Audio- oder Videoformate.';
  markup = captureViewMarkup(state);
  assert.ok(markup.includes('Dateien zur Verarbeitung'));
  assert.ok(markup.includes('1.5 KB'));
  assert.ok(markup.includes('data-capture-error>Einige Dateien'));
  state.recording = { ...state.recording, active: true, seconds: 65, videoSession: true, error: '' };
  markup = captureViewMarkup(state);
  assert.equal((markup.match(/data-level-bar/g) ?? []).length, 38);
  assert.ok(markup.includes('01:05'));
  assert.ok(markup.includes('Videositzung wird aufgezeichnet'));
  assert.ok(markup.includes('Die Aufnahme wird nur auf diesem Mac gespeichert.'));
});

test('deleting removes the entry that was on screen when asked', () => {
  // target: the entry on screen when "Löschen" was pressed; selected: on screen at the answer.
  const cases = [
    { ids: [1, 2, 3], target: 2, selected: 2, left: [1, 3], next: 1, workspace: 'detail' },
    { ids: [1, 2], target: 1, selected: 99, left: [2], next: 2, workspace: 'detail' },
    { ids: [7], target: 7, selected: 7, left: [], next: null, workspace: 'capture' },
    // A running job brought its new entry on screen while the question was open.
    { ids: [9, 1, 2], target: 2, selected: 9, left: [9, 1], next: 9, workspace: 'detail' },
    // Already gone (deleted from the list meanwhile): nothing else is removed.
    { ids: [1, 2], target: 5, selected: 1, left: [1, 2], next: 1, workspace: 'detail' },
  ];
  for (const { ids, target, selected, left, next, workspace } of cases) {
    const state = createAppState('');
    state.recordings = ids.map((id) => recording({ id }));
    state.selected = selected;
    removeRecording(state, state.recordings.find((entry) => entry.id === target) ?? recording({ id: target }));
    assert.deepEqual(
      state.recordings.map((entry) => entry.id),
      left,
    );
    assert.equal(state.selected, next);
    assert.equal(state.workspace, workspace);
  }
});

test('the processing popup follows the job at work; an entry waiting for its turn only when none is', () => {
  const state = createAppState('');
  const waiting = recording({ id: 21, status: 'PROCESSING', processingStage: 'summary' });
  const working = recording({ id: 22, status: 'PROCESSING', processingStage: 'transcript' });
  const report = { id: 31, status: 'PROCESSING', lifecycle: 'generating-report' };
  const cases = [
    // [recordings, reports, the popup's note]
    [[waiting, working], [], 'Transkript wird erstellt'],
    [[waiting], [report], 'Bericht wird erstellt'],
    [[waiting], [{ ...report, lifecycle: 'queued' }], 'Aufzeichnung wartet auf den Start'],
    [[waiting], [], 'Aufzeichnung wartet auf den Start'],
  ];
  state.queuedEntries.add(waiting);
  for (const [recordings, reports, note] of cases) {
    Object.assign(state, { recordings, reports });
    const markup = processingPopupMarkup(state);
    assert.match(markup, new RegExp(`<span>${note}</span>`), note);
    assert.doesNotMatch(markup, note.includes('wartet') ? /is-current/ : /wartet/, note);
  }
});
