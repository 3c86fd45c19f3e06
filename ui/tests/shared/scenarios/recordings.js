// Recordings against the real back end and the engine's stand-in programs, whose speech tool
// names the tone it hears: a dropped file is stored, processed and shown, both halves are made
// anew, and the documentation is exported to Downloads. They run in Chromium and in the real
// window.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { PASSWORD } from '../seed.js';

const DONE = 'Verarbeitung abgeschlossen';
const requests = (calls, operation) =>
  calls.filter((call) => call.cmd === 'run_engine' && call.args.request.operation === operation);

export async function droppedFileIsProcessedRegeneratedAndExported(app) {
  const { driver, calls } = app;
  const recordings = new Recordings(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.dropTone('Sitzung drei.wav', 440, 2);
  await driver.waitFor('[data-pending-file]');
  assert.equal(await driver.count('[data-pending-file]'), 1);
  assert.equal(await driver.text('[data-capture-error]'), 'Einige Dateien sind keine unterstützten Audio- oder Videoformate.');

  await driver.click('[data-action="process-uploads"]');
  await driver.waitFor('[data-detail-view]');
  await eventually(async () => (await recordings.status()) === DONE, 'the processing to end', 90000);
  await eventually(async () => /Antwort des Modells/.test(await recordings.document()), 'the documentation');
  await eventually(async () => (await driver.count('.sidebar [data-state-mark="done"]')) === 1, 'the finished entry');
  await recordings.showTab('transcript');
  await eventually(async () => /ton 440/.test(await recordings.document()), 'the transcript of the tone');

  // Each half made anew: the status passes through its running text and comes back.
  for (const [action, running] of [
    ['new-transcript', 'Transkript wird erstellt'],
    ['new-summary', 'Zusammenfassung wird erstellt'],
  ]) {
    await recordings.remakeDocument(action, { running, done: DONE, limitMs: 90000 });
  }
  if (calls) {
    assert.equal(requests(calls, 'transcribe_recording').length, 1);
    assert.equal(requests(calls, 'summarize_transcript')[0].args.request.source_text, 'ton 440');
  }

  await recordings.showTab('summary');
  await driver.click('[data-action="download-summary"]');
  await recordings.confirm();
  const file = join(app.home, 'Downloads', 'Sitzung drei Zusammenfassung.doc');
  await eventually(() => existsSync(file), 'the exported file', 20000);
  await eventually(async () => (await driver.text('[data-toast]')) !== null, 'the export notice');
  assert.match(await driver.text('[data-toast]'), /Gespeichert in Downloads: Sitzung drei Zusammenfassung\.doc/);
  const content = readFileSync(file, 'utf8');
  assert.ok(content.startsWith('<!doctype html><html><head><meta charset="utf-8"><style>'));
  assert.match(content, /Antwort des Modells/);
}
