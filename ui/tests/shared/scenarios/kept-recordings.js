// Recordings are kept until they are stored with their entry: an interrupted processing run
// leaves the recordings it had not reached waiting, a session the full disk would not take stays
// in its working files until the next unlock stores it once there is room, and the transcript
// of an entry whose documentation failed can be corrected.
//
// Each scenario names what its app needs in `app`: `models` (installed stand-ins), `env` (for
// the back end), `disk` (a small file system as the data folder, which the scenario fills and
// frees through `app.disk`); `engines` where it runs in one engine only.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { EDITOR, Workspace } from '../pages/workspace.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';

const DONE = 'Verarbeitung abgeschlossen';
const FAILED = 'Verarbeitung fehlgeschlagen';
const OLD = 1700000000001;
// Every chat answer of the stand-in model takes this long: the first file of a run is still
// being documented when the page goes away.
const SLOW_MODEL = { TAVRINO_LLAMA_STANDIN_MODE: 'slow', TAVRINO_LLAMA_STANDIN_DELAY_MS: '5000' };

async function reloadAndUnlock(driver) {
  const gate = new Gate(driver);
  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await new Workspace(driver).waitForShell();
}

// Recordings stored at their hand-over and waiting on the capture view, as a lock or a closed
// window leaves them: each a tone stored through `store_audio` and listed as waiting in the
// stored workspace. Answers their stored paths, in order.
async function seedWaitingRecordings(driver, tones) {
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  const paths = await driver.evaluate(async (list) => {
    const wav = (frequency) => {
      const samples = 32000;
      const view = new DataView(new ArrayBuffer(44 + 2 * samples));
      const ascii = (offset, text) => [...text].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
      ascii(0, 'RIFF');
      view.setUint32(4, 36 + 2 * samples, true);
      ascii(8, 'WAVEfmt ');
      view.setUint32(16, 16, true);
      view.setUint16(20, 1, true);
      view.setUint16(22, 1, true);
      view.setUint32(24, 16000, true);
      view.setUint32(28, 32000, true);
      view.setUint16(32, 2, true);
      view.setUint16(34, 16, true);
      ascii(36, 'data');
      view.setUint32(40, 2 * samples, true);
      for (let i = 0; i < samples; i += 1) {
        view.setInt16(44 + 2 * i, Math.round(16000 * Math.sin((2 * Math.PI * frequency * i) / 16000)), true);
      }
      return new Uint8Array(view.buffer);
    };
    const ipc = window.__TAVRINO_IPC__;
    const waiting = [];
    for (const [name, frequency] of list) {
      const bytes = wav(frequency);
      const audioPath = await ipc.invoke('store_audio', { filename: name, bytes });
      waiting.push({ name, size: bytes.length, type: 'audio/wav', duration: '00:02', audioPath });
    }
    const stored = await ipc.invoke('load_workspace', {});
    await ipc.invoke('save_workspace', { workspace: { ...stored, pendingRecordings: waiting } });
    return waiting.map((item) => item.audioPath);
  }, tones);
  await reloadAndUnlock(driver);
  return paths;
}

// A run interrupted while its first recording is documented (the page reloads, as after a killed
// web process): every save kept the recordings not yet reached as waiting, the reloaded page
// offers them again, and the first one's entry is interrupted with its audio at hand.
export async function waitingRecordingsOutliveAnInterruptedRun({ driver }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  const names = ['Sitzung Montag.wav', 'Sitzung Dienstag.wav', 'Sitzung Mittwoch.wav'];
  const paths = await seedWaitingRecordings(driver, names.map((name, index) => [name, 440 + 110 * index]));
  await recordings.openCapture();
  assert.equal(await driver.count('[data-pending-file]'), 3);

  await driver.click('[data-action="process-uploads"]');
  await recordings.waitForEntriesBeyond(0);
  await eventually(async () => (await workspace.storedWorkspace()).recordings.length === 1, 'the first entry saved');
  const during = await workspace.storedWorkspace();
  assert.equal(during.recordings[0].audioPath, paths[0]);
  assert.deepEqual(
    (during.pendingRecordings ?? []).map((item) => item.audioPath),
    paths.slice(1),
    'the recordings not yet reached still wait in the stored workspace',
  );
  assert.match(await recordings.status(), / wird erstellt$/, 'interrupted while the first one runs');

  await reloadAndUnlock(driver);
  await recordings.openCapture();
  assert.match(await recordings.pendingFiles(), /Sitzung Dienstag\.wav[\s\S]*Sitzung Mittwoch\.wav/);
  assert.doesNotMatch(await recordings.pendingFiles(), /Sitzung Montag/);
  const [first] = await recordings.sidebarIds();
  await workspace.openRecording(first);
  await eventually(async () => (await recordings.status()) === FAILED, 'the first entry shown as interrupted');
  assert.equal(await recordings.failureRetry(), 'new-transcript');

  await recordings.openCapture();
  await driver.click('[data-action="process-uploads"]');
  await recordings.waitForEntriesBeyond(2);
  await eventually(async () => (await workspace.storedWorkspace()).pendingRecordings === undefined, 'nothing left waiting');
  const stored = await workspace.storedWorkspace();
  assert.deepEqual(
    stored.recordings.map((entry) => entry.audioPath),
    [paths[2], paths[1], paths[0]],
    'every recording reachable from its entry',
  );
}
waitingRecordingsOutliveAnInterruptedRun.app = { models: true, env: SLOW_MODEL };

// After a lock (or a restart that recovered a session) recordings wait for processing: the start
// screen shows them with the way to process them, not the welcome of an empty workspace.
export async function waitingRecordingsAreShownOnTheStartScreen({ driver }) {
  const recordings = new Recordings(driver);
  await seedWaitingRecordings(driver, [
    ['Sitzung Montag.wav', 440],
    ['Sitzung Dienstag.wav', 550],
  ]);
  await driver.waitFor('[data-pending-files]');
  assert.match(await recordings.pendingFiles(), /Sitzung Montag\.wav[\s\S]*Sitzung Dienstag\.wav/);
  assert.equal(await driver.count('[data-action="process-uploads"]'), 1, 'the way to process them');
  assert.equal(await driver.count('[data-empty-state]'), 0, 'no welcome of an empty workspace');
  assert.equal(await driver.count('[data-sidebar-empty]'), 0, 'the list does not say it is empty');

  // Elsewhere in the page the sidebar names them and leads back to them.
  await driver.click('[data-action="toggle-local-menu"]');
  await driver.click('[data-local="settings"]');
  await driver.waitFor('[data-waiting-recordings]');
  assert.match(await driver.text('[data-waiting-recordings]'), /2 Aufzeichnungen warten auf die Verarbeitung\./);
  await driver.click('[data-action="open-waiting"]');
  await driver.waitFor('[data-pending-files]');
  assert.equal(await driver.count('[data-pending-file]'), 2);
}

// The capture program's stand-in hands back a 2-second tone of exactly 16 pages (65,536 bytes)
// beside a source of one page; stored encrypted the tone takes one page more. With exactly 17
// pages free the session can be recorded but not stored: its working files keep it, the page
// says so and offers nothing it does not hold, and once there is room the next unlock stores it
// once and offers it once, and it is processed.
const TONE_BYTES = 65536;
export async function aSessionTheDiskWouldNotTakeIsStoredOnceThereIsRoom({ driver, disk, calls }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  await disk.fill();
  await disk.leave(TONE_BYTES + 4096);

  await recordings.openCapture();
  await recordings.startSessionRecording();
  await recordings.stopRecording();
  await eventually(async () => /nicht verschlüsselt gespeichert/.test(await recordings.captureError()), 'the failed store told', 30000);
  const told = await recordings.captureError();
  assert.match(told, /^Die Aufnahme konnte nicht verschlüsselt gespeichert werden: /);
  assert.match(told, /kein Speicherplatz mehr frei/i);
  assert.match(told, /Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht\.$/);
  assert.equal(await driver.count('[data-pending-file]'), 0, 'nothing offered that is not stored');

  await disk.free();
  await workspace.lock();
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  await eventually(async () => /wurde wiederhergestellt/.test((await workspace.toastText()) ?? ''), 'the recovery told', 60000);
  await driver.waitFor('[data-pending-file]');
  assert.equal(await driver.count('[data-pending-file]'), 1);
  assert.match(await recordings.pendingFiles(), /Videositzung .*\.m4a/);
  await recordings.processPending();
  await eventually(async () => (await recordings.status()) === DONE, 'the recovered session processed', 120000);
  const stored = (await readdir(join(disk.folder, 'de.tavrino.lokal', 'audio'))).filter((name) => name.endsWith('.vault'));
  assert.equal(stored.length, 1, 'stored once');
  const names = calls.map((call) => call.cmd);
  assert.deepEqual(names.filter((name) => /^(store_audio|read_capturon|release_capturon)$/.test(name)), [], 'never through the page');
  assert.equal(names.filter((name) => name === 'remove_recovered_capturon').length, 1);
  assert.equal(calls.filter((call) => call.cmd === 'run_engine' && call.args.request.operation === 'process_recording').length, 1);
}
aSessionTheDiskWouldNotTakeIsStoredOnceThereIsRoom.engines = ['chromium'];
aSessionTheDiskWouldNotTakeIsStoredOnceThereIsRoom.app = {
  models: true,
  disk: true,
  env: {
    STAND_IN_CAPTURON: 'ready',
    STAND_IN_RESULT_SIZE: String(TONE_BYTES),
    STAND_IN_RESULT_TONE: '440',
    STAND_IN_SOURCE_BYTES: '1',
  },
};

// "Transkript bearbeiten" on an entry whose documentation failed corrects its transcript, which
// the documentation's retry then reads; the failed documentation offers no edit that would do
// nothing.
export async function theTranscriptOfAFailedDocumentationCanBeEdited({ driver }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await seedRecordings(driver, [
    recording(OLD, {
      status: 'FAILED',
      processingStage: 'summary',
      processingError: 'Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.',
      transcript: 'Die Patientin berichtet von Schalfproblemen.',
      summary: '',
    }),
  ]);
  await workspace.openRecording(OLD);
  await recordings.showTab('summary');
  await driver.waitFor('[data-status-block="failed"]');
  assert.equal(await driver.count('[data-action="edit-document"]'), 0, 'no edit of the failed documentation');

  await recordings.showTab('transcript');
  await workspace.editDocument('transcript');
  await driver.fill(EDITOR, 'Die Patientin berichtet von Schlafproblemen.');
  await workspace.saveEdit();
  await eventually(async () => (await workspace.toastText()) === 'Änderungen gespeichert', 'the notice');
  assert.match(await recordings.document(), /Schlafproblemen/);
  assert.equal((await workspace.storedWorkspace()).recordings[0].transcript, 'Die Patientin berichtet von Schlafproblemen.');
  assert.equal(await recordings.status(), FAILED, 'the documentation still to be made');
}
