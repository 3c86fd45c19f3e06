import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { createPreferences } from '../../src/core/preferences.js';
import { toggleLinePrefix, toggleWrap } from '../../src/editor/markdown-commands.js';
import { announceSave, performEditAction, saveEditBeforeJob, saveStaleEdit } from '../../src/editor/edit-controller.js';
import { documentActionBar } from '../../src/editor/document-markup.js';
import { commitInlineText } from '../../src/editor/inline-edit.js';
import { removeChosenRecordings, removeChosenReports } from '../../src/navigation/navigation-actions.js';
import { createToastTimer } from '../../src/navigation/page-handlers.js';
import { liveStatusText } from '../../src/navigation/live-status.js';
import { NAV_TEXTS } from '../../src/texts/navigation-texts.js';
import { lockRefusal, mayLock } from '../../src/vault/gate-rules.js';
import { FakeClock } from './support/fake-clock.js';

// [name, value, selection start, end, marker or prefix, expected value, expected selected text]
const WRAPS = [
  ['bold on nothing inserts the placeholder, markers selected', 'a  b', 2, 2, '**', 'a **Text** b', '**Text**'],
  ['bold on a bold selection unwraps it', 'a **Text** b', 2, 10, '**', 'a Text b', 'Text'],
  ['italic inside bold removes one asterisk each side', '**Wort**', 2, 6, '*', '*Wort*', 'Wort'],
  ['italic wraps a plain word', 'ein Wort', 4, 8, '*', 'ein *Wort*', '*Wort*'],
  ['two markers with nothing between are wrapped, not emptied', '****', 0, 4, '**', '********', '********'],
];

for (const [name, value, start, end, marker, expected, selected] of WRAPS) {
  test(`toolbar: ${name}`, () => {
    const change = toggleWrap(value, start, end, marker);
    assert.equal(change.value, expected);
    assert.equal(change.value.slice(change.start, change.end), selected);
  });
}

const PREFIXES = [
  ['heading on a bullet line', 'x\n- Punkt\ny', 4, '# ', 'x\n# Punkt\ny'],
  ['heading again removes it', '# Punkt', 3, '# ', 'Punkt'],
  ['bullet on a level-3 heading', '###  Titel', 0, '- ', '- Titel'],
  ['bullet on the last line without a line feed', 'a\nb', 2, '- ', 'a\n- b'],
  ['heading on a first, empty line', '\nabc', 0, '# ', '# \nabc'],
  ['bullet on a first, empty line', '\n\nabc', 0, '- ', '- \n\nabc'],
  ['heading on an empty text', '', 0, '# ', '# '],
  ['bullet on an empty line after the first', 'a\n\nb', 2, '- ', 'a\n- \nb'],
];

for (const [name, value, start, prefix, expected] of PREFIXES) {
  test(`toolbar: ${name}`, () => {
    const change = toggleLinePrefix(value, start, prefix);
    assert.equal(change.value, expected);
    assert.equal(change.value.slice(change.start, change.end), expected.split('\n')[value.slice(0, start).split('\n').length - 1]);
  });
}

function editingState() {
  const state = createAppState();
  state.recordings = [
    { id: 7, status: 'COMPLETED', transcript: 'alt', sentences: [{ text: 'alt' }], summary: 'S' },
    { id: 8, status: 'PROCESSING', transcript: '', summary: '' },
  ];
  state.selected = 7;
  return state;
}

test('editing: save writes the text, empties transcript segments and asks for a save', () => {
  const state = editingState();
  let saves = 0;
  const scheduleSave = () => (saves += 1);
  assert.equal(performEditAction(state, 'edit-document', { documentName: 'transcript', scheduleSave }), true);
  assert.deepEqual([state.editingDocument, state.editingDocumentId, state.editDraft], ['transcript', 7, 'alt']);
  performEditAction(state, 'save-edit-document', { editorText: 'neu', scheduleSave });
  assert.equal(state.recordings[0].transcript, 'neu');
  assert.deepEqual(state.recordings[0].sentences, []);
  assert.equal(saves, 1);
  // "Änderungen gespeichert" waits for the store call's answer, which the controller awaits.
  assert.equal(state.toast, '');
  assert.equal(state.editingDocument, null);
});

test('editing: cancel keeps the stored text; records not completed and foreign saves are ignored', () => {
  const state = editingState();
  const scheduleSave = () => assert.fail('nothing to save');
  performEditAction(state, 'edit-document', { documentName: 'summary', scheduleSave });
  performEditAction(state, 'cancel-edit-document', { editorText: 'verworfen', scheduleSave });
  assert.equal(state.recordings[0].summary, 'S');
  assert.equal(state.toast, 'Bearbeitung verworfen');

  state.selected = 8;
  assert.equal(performEditAction(state, 'edit-document', { documentName: 'summary', scheduleSave }), false);
  assert.equal(state.editingDocument, null);

  state.selected = 7;
  performEditAction(state, 'edit-document', { documentName: 'summary', scheduleSave });
  state.editingDocumentId = 99;
  assert.equal(performEditAction(state, 'save-edit-document', { editorText: 'x', scheduleSave }), false);
  assert.equal(state.editingDocument, 'summary', 'the edit stays open');
});

// The edit button is offered exactly where pressing it opens the editor.
test('editing: which documents of an entry can be edited, and the button shows it', () => {
  const cases = [
    { name: 'completed', entry: { status: 'COMPLETED' }, transcript: true, summary: true },
    { name: 'documentation failed', entry: { status: 'FAILED', processingStage: 'summary' }, transcript: true, summary: false },
    { name: 'transcript failed', entry: { status: 'FAILED', processingStage: 'transcript', transcript: '' }, transcript: false, summary: false },
    { name: 'documentation failed, no transcript', entry: { status: 'FAILED', processingStage: 'summary', transcript: ' ' }, transcript: false, summary: false },
    { name: 'processing', entry: { status: 'PROCESSING', processingStage: 'summary' }, transcript: false, summary: false },
  ];
  for (const item of cases) {
    for (const documentName of ['transcript', 'summary']) {
      const state = createAppState();
      state.recordings = [{ id: 7, transcript: 'Text', summary: 'S', ...item.entry }];
      state.selected = 7;
      const label = `${item.name}: ${documentName}`;
      const offered = documentActionBar(state, documentName, state.recordings[0]).includes('data-action="edit-document"');
      assert.equal(offered, item[documentName], label);
      assert.equal(performEditAction(state, 'edit-document', { documentName, scheduleSave: () => {} }), item[documentName], label);
      if (!item[documentName]) continue;
      performEditAction(state, 'save-edit-document', { editorText: 'neu', scheduleSave: () => {} });
      assert.equal(state.recordings[0][documentName], 'neu', label);
    }
  }
});

test('inline editing: empty title and salutation fall back, ids from attributes match numbers', () => {
  const state = editingState();
  for (const [kind, text, expected] of [
    ['title', '   ', 'Neue Aufzeichnung'],
    ['title', '  Sitzung 3 ', 'Sitzung 3'],
    ['person', '', 'Patient:in'],
  ]) {
    assert.equal(commitInlineText(state, kind, '7', text), true);
    assert.equal(state.recordings[0][kind], expected);
  }
  assert.equal(commitInlineText(state, 'title', '404', 'x'), false);
  // A damaged stored entry is stepped over and stays as it is.
  state.recordings.unshift(null);
  assert.equal(commitInlineText(state, 'title', '8', 'Umbenannt'), true);
  assert.deepEqual([state.recordings[0], state.recordings[2].title], [null, 'Umbenannt']);
});

test("an edit's notice follows the store call's answer", async () => {
  const cases = [
    { name: 'stored', saveNow: async () => true, toast: 'Änderungen gespeichert' },
    {
      name: 'refused',
      saveNow: async () => {
        throw new Error('No space left on device');
      },
      toast: /^Änderungen konnten nicht gespeichert werden: /,
    },
  ];
  for (const item of cases) {
    const state = { toast: '' };
    let rendered = 0;
    const pending = announceSave(state, { saveNow: item.saveNow, render: () => (rendered += 1) });
    assert.equal(state.toast, '', item.name);
    await pending;
    if (typeof item.toast === 'string') assert.equal(state.toast, item.toast, item.name);
    else assert.match(state.toast, item.toast, item.name);
    assert.equal(rendered, 1, item.name);
  }
});

test('an edit whose document leaves the screen is saved, with a notice, not dropped', () => {
  // leave(state): what takes the document off the screen.
  const cases = [
    { name: 'another tab', document: 'transcript', draft: 'neu', leave: (s) => (s.detailTab = 'summary'), field: 'transcript', saved: true },
    { name: 'the capture view (Ctrl+N)', document: 'summary', draft: 'neu', leave: (s) => (s.workspace = 'capture'), field: 'summary', saved: true },
    { name: 'another entry', document: 'summary', draft: 'neu', leave: (s) => (s.selected = 8), field: 'summary', saved: true },
    { name: 'nothing typed', document: 'summary', draft: 'S', leave: (s) => (s.detailTab = 'transcript'), field: 'summary', saved: false },
    { name: 'the entry deleted', document: 'summary', draft: 'neu', leave: (s) => s.recordings.shift(), saved: false },
    { name: 'still on screen', document: 'summary', draft: 'neu', leave: () => {}, field: 'summary', saved: false, open: true },
  ];
  for (const item of cases) {
    const state = editingState();
    state.recordings.push(null);
    state.workspace = 'detail';
    state.detailTab = item.document;
    performEditAction(state, 'edit-document', { documentName: item.document, scheduleSave: () => {} });
    state.editDraft = item.draft;
    item.leave(state);
    assert.equal(saveStaleEdit(state), item.saved, item.name);
    // The notice waits for the store call's answer (announceSave), never the step itself.
    assert.equal(state.toast, '', item.name);
    assert.equal(state.editingDocument, item.open ? item.document : null, item.name);
    const record = state.recordings.find((entry) => entry?.id === 7);
    if (item.saved) assert.equal(record[item.field], 'neu', item.name);
    if (item.saved && item.field === 'transcript') assert.deepEqual(record.sentences, []);
    if (!item.saved && record) assert.notEqual(record[item.field], 'neu', item.name);
  }
});

test('a job about to write an entry stores and closes an edit of that entry only', () => {
  const cases = [
    { name: 'its documentation', document: 'summary', editing: 7, draft: 'neu', saved: true },
    { name: 'its transcript', document: 'transcript', editing: 7, draft: 'neu', saved: true },
    { name: 'nothing typed', document: 'summary', editing: 7, draft: 'S', saved: false },
    { name: 'another entry', document: 'summary', editing: 9, draft: 'neu', saved: false, open: true },
    { name: 'a report of the same id', document: 'report', editing: 7, draft: 'neu', saved: false, open: true },
  ];
  for (const item of cases) {
    const state = editingState();
    state.recordings.push({ id: 9, status: 'COMPLETED', transcript: 't', summary: 's' });
    state.reports = [{ id: 7, status: 'COMPLETED', content: 'Bericht' }];
    Object.assign(state, { editingDocument: item.document, editingDocumentId: item.editing, editDraft: item.draft });
    assert.equal(saveEditBeforeJob(state, state.recordings[0]), item.saved, item.name);
    assert.equal(state.editingDocument, item.open ? item.document : null, item.name);
    const entry = state.recordings[0];
    if (item.saved) assert.equal(entry[item.document], 'neu', item.name);
    if (item.saved && item.document === 'transcript') assert.deepEqual(entry.sentences, [], item.name);
    if (item.open) assert.equal(state.editDraft, 'neu', `${item.name}: the draft stays`);
  }
});

test('deleting every recording leaves nothing selected and opens the capture view', () => {
  const state = createAppState();
  state.recordings = [{ id: 1 }, { id: 2 }];
  state.selected = 2;
  state.selectionMode = true;
  state.selectedRecordingIds = [1, 2];
  removeChosenRecordings(state);
  assert.deepEqual([state.recordings, state.selected, state.workspace, state.selectionMode], [[], null, 'capture', false]);

  state.reports = [{ id: 3 }, { id: 4 }];
  state.report.selected = 3;
  state.selectedReportIds = [3];
  removeChosenReports(state);
  assert.deepEqual([state.reports.map((r) => r.id), state.report.selected, state.workspace], [[4], null, 'reports']);

  // The entries chosen when the user asked, not those chosen at the answer.
  state.reports = [{ id: 5 }, { id: 6 }];
  state.selectedReportIds = [6];
  removeChosenReports(state, [5]);
  assert.deepEqual(state.reports.map((r) => r.id), [6]);
});

test('deletion questions count in German', () => {
  assert.equal(NAV_TEXTS.deleteReports(1), '1 Bericht unwiderruflich löschen?');
  assert.equal(NAV_TEXTS.deleteReports(2), '2 Berichte unwiderruflich löschen?');
  assert.equal(NAV_TEXTS.deleteRecordings(1), '1 Aufzeichnung unwiderruflich löschen?');
  assert.equal(NAV_TEXTS.deleteRecordings(3), '3 Aufzeichnungen unwiderruflich löschen?');
});

test('preferences read unknown values as defaults and survive broken storage', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) };
  const preferences = createPreferences(storage);
  for (const [stored, theme] of [['blue', 'system'], ['dark', 'dark'], ['light', 'light'], [undefined, 'system']]) {
    if (stored === undefined) store.delete('tavrino-theme');
    else store.set('tavrino-theme', stored);
    assert.equal(preferences.theme(), theme);
  }
  store.set('tavrino-font-size', 'LARGE');
  assert.equal(preferences.fontSize(), 'normal');
  store.set('tavrino-onboarding-complete', 'yes');
  assert.equal(preferences.onboardingComplete(), false);
  preferences.setOnboardingComplete();
  assert.equal(store.get('tavrino-onboarding-complete'), 'true');

  const broken = createPreferences({
    getItem: () => {
      throw new Error('denied');
    },
    setItem: () => {
      throw new Error('denied');
    },
    removeItem: () => {
      throw new Error('denied');
    },
  });
  assert.equal(broken.theme(), 'system');
  assert.equal(broken.fontSize(), 'normal');
  broken.setTheme('dark');
  broken.removeLegacyTemplateStore();
});

test('a second toast gets its own full 4.2 s', async () => {
  const clock = new FakeClock();
  const state = { toast: 'eins' };
  let renders = 0;
  const hook = createToastTimer({ state, render: () => (renders += 1), timers: clock });
  hook();
  await clock.advance(3000);
  state.toast = 'zwei';
  hook();
  await clock.advance(4199);
  assert.equal(state.toast, 'zwei');
  await clock.advance(1);
  assert.equal(state.toast, '');
  assert.equal(renders, 1);
});

test('the live status names the first thing worth announcing', () => {
  const state = createAppState();
  state.recordings = [{ id: 1, status: 'COMPLETED' }];
  state.reports = [{ id: 2, status: 'PROCESSING', stage: 'Quellen werden gelesen' }];
  assert.equal(liveStatusText(state), 'Die Aufzeichnung wurde lokal verarbeitet.');
  state.report.selected = 2;
  assert.equal(liveStatusText(state), 'Quellen werden gelesen');
  state.toast = 'Hinweis';
  assert.equal(liveStatusText(state), 'Hinweis');
  state.toast = '';
  state.reports[0].status = 'CANCELED';
  assert.equal(liveStatusText(state), 'Die Berichtserstellung wurde abgebrochen.');
});

test('locking is held back only by work running in this page session', () => {
  const fresh = () => {
    const state = createAppState();
    // Left behind by a window that was closed while it processed.
    state.recordings = [{ id: 1, status: 'PROCESSING' }];
    return state;
  };
  const recording = fresh();
  recording.recording.active = true;
  const report = fresh();
  report.report.generating = true;
  for (const [name, args, refusal] of [
    ['a stale PROCESSING entry alone', { unlocked: true, state: fresh(), runningJobs: 0 }, null],
    ['a job running now', { unlocked: true, state: fresh(), runningJobs: 1 }, 'processing'],
    ['a running recording', { unlocked: true, state: recording, runningJobs: 0 }, 'recording'],
    ['a report being generated', { unlocked: true, state: report, runningJobs: 0 }, 'report'],
    ['a closed gate', { unlocked: false, state: fresh(), runningJobs: 0 }, 'closed'],
  ]) {
    assert.equal(lockRefusal(args), refusal, name);
    assert.equal(mayLock(args), refusal === null, name);
  }
});
