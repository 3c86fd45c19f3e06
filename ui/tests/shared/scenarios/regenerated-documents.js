// A document made anew by the model is what the entry keeps and shows: an edit left open when
// the job started is stored first and closed, so that neither the screen, another entry opened
// next nor the lock puts the older draft back over the new text.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { EDITOR, Workspace } from '../pages/workspace.js';
import { PASSWORD } from '../seed.js';

const DONE = 'Verarbeitung abgeschlossen';
// The stand-ins' answers: the speech tool's for the tone, the language model's (trimmed).
const TRANSCRIPT = 'ton 440';
const DOCUMENTATION = 'Antwort des Modells';

export async function aDocumentMadeAnewIsNotReplacedByTheDraftOpenBeforeIt({ driver }) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await gate.setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.dropTone('Sitzung Juli.wav', 440, 2);
  await driver.waitFor('[data-pending-file]');
  const id = await recordings.processPending();
  await eventually(async () => (await recordings.status()) === DONE, 'the processing done', 120000);
  const stored = async () => (await workspace.storedWorkspace())?.recordings?.find((entry) => String(entry.id) === id);

  for (const [tab, action, made, running] of [
    ['summary', 'new-summary', DOCUMENTATION, 'Zusammenfassung wird erstellt'],
    ['transcript', 'new-transcript', TRANSCRIPT, 'Transkript wird erstellt'],
  ]) {
    await recordings.showTab(tab);
    await workspace.editDocument(tab);
    await driver.fill(EDITOR, `${made}, von Hand ergänzt`);
    await recordings.remakeDocument(action, { running, done: DONE, limitMs: 120000 });
    // The new text is on screen, not the editor with the draft from before.
    await eventually(async () => (await driver.count(EDITOR)) === 0, `${tab}: the editor closed`);
    assert.equal((await recordings.document()).trim(), made, tab);
    await eventually(async () => (await stored())?.[tab] === made, `${tab}: the new text stored`);

    // Another view, then the lock: neither stores the draft again.
    await recordings.openCapture();
    await workspace.lock();
    await gate.unlock(PASSWORD);
    await workspace.waitForShell();
    assert.equal((await stored())[tab], made, `${tab} after the lock`);
    await workspace.openRecording(id);
  }
}
aDocumentMadeAnewIsNotReplacedByTheDraftOpenBeforeIt.appOptions = { models: true };
