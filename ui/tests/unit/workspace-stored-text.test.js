// The loader keeps the stored document's text as the saver's baseline: a document loaded and
// left alone causes no save, and the text is what the back end really holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { migrateWorkspace } from '../../src/workspace/migration.js';
import { WorkspaceLoader, workspaceSnapshot } from '../../src/workspace/workspace-loader.js';
import { WorkspaceSaver } from '../../src/workspace/workspace-saver.js';

// The back end writes a stored JSON value with every object's keys sorted.
function sortedText(value) {
  if (Array.isArray(value)) return `[${value.map(sortedText).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${sortedText(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

function storedDocument() {
  const state = createAppState();
  migrateWorkspace(state);
  state.recordings = [{ title: 'Sitzung', id: 7, status: 'COMPLETED', summary: 'Zusammenfassung' }];
  state.profile = { ...state.profile, name: 'Dr. A' };
  state.userName = 'Dr. A';
  return workspaceSnapshot(state);
}

function pageWith(storedText) {
  const state = createAppState();
  const saves = [];
  const saver = new WorkspaceSaver({
    snapshot: () => workspaceSnapshot(state),
    save: async (document) => saves.push(JSON.stringify(document)),
    timers: { setTimeout: () => 1, clearTimeout: () => {} },
  });
  let loads = 0;
  const client = {
    load: async () => assert.fail('the document is loaded as text only'),
    loadText: async () => {
      loads += 1;
      return storedText;
    },
  };
  const loader = new WorkspaceLoader({ state, client, saver, render: () => {} });
  return { state, saver, loader, saves, loads: () => loads };
}

test('stored texts and what the first save after loading does', async () => {
  const document = storedDocument();
  const withoutReports = { ...document };
  delete withoutReports.reports;
  // [what, stored text, saves expected on the first flush]
  const cases = [
    ['as the back end writes it', sortedText(document), 0],
    ['keys in another order (written by another version)', JSON.stringify({ userName: 'Dr. A', ...document }), 1],
    ['a key missing', sortedText(withoutReports), 1],
  ];
  for (const [what, text, expected] of cases) {
    const { state, saver, loader, saves, loads } = pageWith(text);
    await loader.hydrate();
    assert.equal(loads(), 1, what);
    assert.equal(state.workspaceLoaded, true, what);
    assert.equal(state.recordings[0].title, 'Sitzung', what);
    await saver.flush();
    assert.equal(saves.length, expected, what);
    // A change after loading is saved, whatever the baseline was.
    state.recordings[0].summary = 'Geändert';
    assert.equal(await saver.flush(), true, what);
    assert.equal(JSON.parse(saves.at(-1)).recordings[0].summary, 'Geändert', what);
  }
});

test('nothing stored yet: the fresh state is saved', async () => {
  const { state, saver, loader, saves } = pageWith('null');
  await loader.hydrate();
  assert.equal(state.workspaceLoaded, true);
  assert.equal(await saver.flush(), true);
  assert.equal(saves.length, 1);
});
