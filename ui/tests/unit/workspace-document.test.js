import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { workspaceShapeError } from '../../src/workspace/document-shape.js';
import { migrateWorkspace } from '../../src/workspace/migration.js';
import { WorkspaceLoader, workspaceSnapshot } from '../../src/workspace/workspace-loader.js';
import { builtinDocumentationTemplates, builtinReportTemplates } from '../../src/workspace/builtin-templates.js';

const SHAPES = [
  ['null', null, null],
  ['missing', undefined, null],
  ['an empty object', {}, null],
  ['a list', [], 'Arbeitsbereich hat ein ungültiges Format.'],
  ['a text', 'x', 'Arbeitsbereich hat ein ungültiges Format.'],
  ['a number', 3, 'Arbeitsbereich hat ein ungültiges Format.'],
  ['recordings as object', { recordings: {} }, 'Arbeitsbereich enthält ungültige recordings.'],
  ['reports as object', { reports: {} }, 'Arbeitsbereich enthält ungültige reports.'],
  ['reports null', { reports: null }, 'Arbeitsbereich enthält ungültige reports.'],
  ['first bad list wins', { reportTemplates: 1, documentationTemplates: 1 }, 'Arbeitsbereich enthält ungültige documentationTemplates.'],
  ['profile null', { profile: null }, 'Arbeitsbereich enthält ein ungültiges Profil.'],
  ['profile a list', { profile: [] }, 'Arbeitsbereich enthält ein ungültiges Profil.'],
  ['profile a text', { profile: 'x' }, 'Arbeitsbereich enthält ein ungültiges Profil.'],
  ['records inside lists are not examined', { recordings: [1, 'x', null], profile: {} }, null],
];

for (const [name, value, expected] of SHAPES) {
  test(`shape check: ${name}`, () => assert.equal(workspaceShapeError(value), expected));
}

const byKey = (list) => Object.fromEntries(list.filter((t) => t.builtinKey).map((t) => [t.builtinKey, t]));

test('a fresh state loses its demonstration templates and gains every built-in', () => {
  const state = createAppState();
  assert.equal(migrateWorkspace(state), true);
  assert.deepEqual(state.documentationTemplates.map((t) => t.id), [101, 102, 104]);
  assert.deepEqual(state.reportTemplates.map((t) => t.id), [201, 203, 202, 204]);
  assert.ok(state.reportTemplates.every((t) => t.builtin === true && t.output_format === 'docx'));
  assert.equal(migrateWorkspace(state), false, 'a second run finds nothing to do');
});

test('migration removes the demonstration records and fixes the selections', () => {
  const state = createAppState();
  state.recordings = [
    { id: 1, title: 'Verlaufssitzung' },
    { id: 2, title: 'Erstgespräch' },
    { id: 3, title: 'Echt' },
    { id: 1, title: 'Andere Sitzung' },
  ];
  state.selected = 1;
  state.reports = [{ id: 1, title: 'Verlaufsbericht', date: '30. Juli 2026' }, { id: 1, title: 'Verlaufsbericht', date: '1.8.2026' }];
  state.report.selected = 1;
  migrateWorkspace(state);
  assert.deepEqual(state.recordings.map((r) => r.title), ['Echt', 'Andere Sitzung']);
  assert.equal(state.selected, 3);
  assert.equal(state.reports.length, 1);
  assert.equal(state.report.selected, null);
});

test('legacy documentation templates go and recordings referring to them are unlinked', () => {
  const state = createAppState();
  state.documentationTemplates = [
    { id: 7, builtinKey: 'standard-documentation', name: 'Standard' },
    { id: 1, name: 'Erstgespräch', prompt: 'Fasse die Anamnese zusammen' },
    { id: 2, name: 'Verlaufssitzung', prompt: 'eigener Text' },
    { id: 1, name: 'Erstgespräch', prompt: 'Anders' },
    { id: 1700000000000, name: 'Meine Vorlage', prompt: 'p' },
  ];
  state.recordings = [
    { id: 10, documentationTemplateId: 7 },
    { id: 11, documentationTemplateId: 1 },
    { id: 12, documentationTemplateId: 2 },
    { id: 13, documentationTemplateId: 1700000000000 },
  ];
  migrateWorkspace(state);
  const ids = state.documentationTemplates.map((t) => `${t.id}:${t.name}`);
  assert.deepEqual(ids, ['1:Erstgespräch', '1700000000000:Meine Vorlage', '101:Gedächtnisprotokoll', '102:Gruppentherapie', '104:Erstgespräch']);
  assert.deepEqual(state.recordings.map((r) => r.documentationTemplateId), [null, null, 2, 1700000000000]);
});

test('retired report templates go, but a template the user created with that name stays', () => {
  const state = createAppState();
  state.reportTemplates = [
    { id: 5, name: 'PTV 3 Bericht' },
    { id: 'alt', name: 'Verlaufsbericht' },
    { id: 1765000000000, name: 'Verlaufsbericht', prompt: '{{source_text}}' },
  ];
  state.report.template = '5';
  migrateWorkspace(state);
  assert.deepEqual(state.reportTemplates.filter((t) => !t.builtin).map((t) => t.id), [1765000000000]);
  assert.equal(state.report.template, '');

  const kept = createAppState();
  kept.reportTemplates = [{ id: 1765000000000, name: 'Verlaufsbericht', prompt: '{{source_text}}' }, { id: 9, name: 'Verlaufsbericht' }];
  kept.report.template = '1765000000000';
  migrateWorkspace(kept);
  assert.equal(kept.report.template, '1765000000000', "the user's own template is still there to be chosen");
});

test('a changed built-in gets its fixed fields back and keeps its id and references', () => {
  const state = createAppState();
  state.documentationTemplates = [{ id: 555, builtinKey: 'group-therapy', builtin: true, name: 'Umbenannt', prompt: 'geändert', color: 'red' }];
  state.reportTemplates = [{ id: 999, builtinKey: 'continuation-report', builtin: false, name: 'Fortführungsantrag', prompt: '' }];
  state.recordings = [{ id: 3, documentationTemplateId: 555 }];
  assert.equal(migrateWorkspace(state), true);
  const group = byKey(state.documentationTemplates)['group-therapy'];
  const fixed = builtinDocumentationTemplates.find((t) => t.builtinKey === 'group-therapy');
  assert.deepEqual(group, { ...fixed, id: 555 });
  assert.equal(byKey(state.reportTemplates)['continuation-report'].id, 999);
  assert.equal(byKey(state.reportTemplates)['continuation-report'].builtin, true);
  assert.equal(state.recordings[0].documentationTemplateId, 555);
  assert.equal(state.reportTemplates.length, builtinReportTemplates.length);
});

function loaderWith(value, { unlocked = true } = {}) {
  const state = createAppState();
  state.vaultUnlocked = unlocked;
  const saver = { calls: [], schedule() { this.calls.push('schedule'); }, markDirty() { this.calls.push('dirty'); }, prime(d) { this.calls.push(['prime', JSON.stringify(d)]); } };
  let renders = 0;
  const client = { load: async () => { if (value instanceof Error) throw value; return value; } };
  const loader = new WorkspaceLoader({ state, client, saver, render: () => { renders += 1; }, now: () => Date.UTC(2026, 11, 12, 14, 10) });
  return { state, saver, loader, renders: () => renders };
}

test('hydrate of nothing stored migrates, marks dirty and schedules a save', async () => {
  const { state, saver, loader, renders } = loaderWith(null);
  await loader.hydrate();
  assert.equal(state.workspaceLoaded, true);
  assert.deepEqual(saver.calls, ['dirty', 'schedule']);
  assert.equal(renders(), 1);
});

test('hydrate of an up-to-date document primes the saver and saves nothing', async () => {
  const first = loaderWith(null);
  await first.loader.hydrate();
  const stored = JSON.parse(JSON.stringify(workspaceSnapshot(first.state)));
  stored.recordings = [{ id: 5, title: 'A', status: 'PROCESSING' }];
  const { state, saver, loader } = loaderWith(stored);
  await loader.hydrate();
  assert.equal(saver.calls.length, 1);
  assert.equal(saver.calls[0][0], 'prime');
  assert.equal(state.recordings[0].status, 'PROCESSING', 'a stored processing status is kept');
});

test('hydrate merges name and profile and normalises legacy dates', async () => {
  const { state, loader } = loaderWith({
    userName: '  ',
    profile: { salutation: 'Frau', extra: 1 },
    recordings: [{ id: 1, title: 'x', date: 'Gerade eben' }, { id: 2, date: 'Gerade eben', processedAt: 5 }],
  });
  state.userName = 'Dr. A';
  await loader.hydrate();
  assert.equal(state.userName, 'Dr. A');
  assert.deepEqual(state.profile, { name: '', salutation: 'Frau', therapyMethod: '', treatmentArea: '', extra: 1 });
  assert.equal(state.recordings[0].processedAt, Date.UTC(2026, 11, 12, 14, 10));
  assert.match(state.recordings[0].date, /^\d\d\.\d\d\.\d\d, \d\d:\d\d$/);
  assert.deepEqual(state.recordings[1], { id: 2, date: 'Gerade eben', processedAt: 5 });
});

test('a failed or misshapen load keeps saving off and tells the user only behind the gate', async () => {
  for (const [value, unlocked, problem] of [
    [{ reports: {} }, true, 'Arbeitsbereich enthält ungültige reports.'],
    [new Error('Tresor ist gesperrt.'), true, 'Tresor ist gesperrt.'],
    [new Error('Tresor ist gesperrt.'), false, ''],
  ]) {
    const { state, saver, loader, renders } = loaderWith(value, { unlocked });
    state.workspaceLoaded = true;
    await loader.hydrate();
    assert.equal(state.workspaceLoaded, false);
    assert.equal(state.loadProblem, problem);
    assert.deepEqual(saver.calls, []);
    assert.equal(renders(), 1);
    loader.schedule();
    assert.deepEqual(saver.calls, [], 'nothing is scheduled before a load succeeded');
  }
});

test('a load that ends after a newer one changes nothing', async () => {
  const state = createAppState();
  const saver = { schedule() {}, markDirty() {}, prime() {} };
  const answers = [];
  const client = { load: () => new Promise((resolve, reject) => answers.push({ resolve, reject })) };
  const loader = new WorkspaceLoader({ state, client, saver, render: () => {} });
  const atStart = loader.hydrate();
  state.vaultUnlocked = true;
  const afterUnlock = loader.hydrate();
  answers[1].resolve({ userName: 'Dr. B' });
  await afterUnlock;
  answers[0].reject(new Error('Tresor ist gesperrt.'));
  await atStart;
  assert.equal(state.workspaceLoaded, true);
  assert.equal(state.toast, '');
  assert.equal(state.userName, 'Dr. B');
});
