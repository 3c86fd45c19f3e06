// Nothing recorded, typed or asked for is lost or mixed up while jobs, locks and reloads happen:
// a recording waiting to be processed outlives a lock, a job that ends while a title is being
// edited is saved at once, the idle lock keeps an open title edit, the lock says why it waits,
// each drop zone keeps its files, a second report waits behind the first, a report template is
// chosen by id, and a cancelled upload sends no further piece.
//
// Each scenario names what its app needs in `appOptions`; the engines' test files open the app
// with them.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { Reports } from '../pages/reports.js';
import { SHELL, Workspace } from '../pages/workspace.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';
import { REPORT_TEMPLATE } from './reports.js';

const DONE = 'Verarbeitung abgeschlossen';
// Every chat answer of the stand-in model takes this long, so a job is still running while the
// user works beside it.
const SLOW_MODEL = { TAVRINO_LLAMA_STANDIN_MODE: 'slow', TAVRINO_LLAMA_STANDIN_DELAY_MS: '5000' };
const dataFolderOf = (app) => app.dataFolder ?? join(app.home, 'data', 'de.tavrino.lokal');
const storedAudio = async (app) =>
  (await readdir(join(dataFolderOf(app), 'audio')).catch(() => [])).filter((name) => name.endsWith('.vault'));
const runEngineCalls = (calls, operation) =>
  calls.filter((call) => call.cmd === 'run_engine' && call.args.request.operation === operation);

// A drop of a tone on the capture view, processed; answers the new entry's id.
async function processDroppedTone(driver, name) {
  const recordings = new Recordings(driver);
  await recordings.openCapture();
  await recordings.dropTone(name, 440, 2);
  await driver.waitFor('[data-pending-file]');
  return recordings.processPending();
}

// The capture program's stand-in hands back 600,000 bytes that are no real sound: what counts
// here is that the recording is stored once, offered again and processed from that copy.
export async function aSessionRecordingWaitingToBeProcessedOutlivesALock(app) {
  const { driver } = app;
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await gate.setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.startSessionRecording();
  await recordings.stopRecording();
  await eventually(async () => /Videositzung .*\.m4a/.test(await recordings.pendingFiles()), 'the recording pending', 30000);
  const [stored] = await storedAudio(app);
  assert.match(stored ?? '', /Videositzung .*\.m4a\.vault$/, 'stored encrypted the moment it was handed over');

  await workspace.lock();
  await gate.unlock(PASSWORD);
  await driver.waitFor(SHELL);
  await recordings.openCapture();
  await eventually(async () => /Videositzung .*\.m4a/.test(await recordings.pendingFiles()), 'the recording offered again');
  const id = await recordings.processPending();
  const entry = async () => (await workspace.storedWorkspace())?.recordings?.find((item) => String(item.id) === id);
  await eventually(async () => ['COMPLETED', 'FAILED'].includes((await entry())?.status), 'the processing to end', 120000);
  assert.equal((await entry()).audioPath, join(dataFolderOf(app), 'audio', stored), 'processed from the stored copy');
  assert.deepEqual(await storedAudio(app), [stored], 'not stored twice');
  assert.equal((await workspace.storedWorkspace()).pendingRecordings, undefined, 'no longer waiting');
}
aSessionRecordingWaitingToBeProcessedOutlivesALock.appOptions = { models: true, env: { STAND_IN_CAPTURON: 'ready' } };

export async function aJobEndingWhileATitleIsEditedIsSavedAtOnce({ driver }) {
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  const id = await processDroppedTone(driver, 'Sitzung vier.wav');
  const title = `[data-edit-session-title="${id}"]`;
  await driver.click(title);
  await driver.waitFor(`${title}[data-inline-editing="true"]`);
  await driver.type('-Nachtrag');

  const storedEntry = async () => (await workspace.storedWorkspace())?.recordings?.find((entry) => String(entry.id) === id);
  await eventually(async () => (await storedEntry())?.status === 'COMPLETED', 'the finished job saved while the title is open', 120000);
  assert.equal(await driver.attribute(title, 'data-inline-editing'), 'true', 'the title field is still open');
  assert.equal(await workspace.focusedData('editSessionTitle'), id);
  assert.equal(await driver.text(title), 'Sitzung vier-Nachtrag', 'and keeps its text');

  await driver.press('Enter');
  await eventually(async () => (await storedEntry())?.title === 'Sitzung vier-Nachtrag', 'the new title saved');
  assert.equal((await storedEntry()).status, 'COMPLETED');
}
aJobEndingWhileATitleIsEditedIsSavedAtOnce.appOptions = { models: true, env: SLOW_MODEL };

export async function theIdleLockKeepsAnOpenTitleEdit({ driver }) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const id = 1765551045000;
  await seedRecordings(driver, [recording(id, { title: 'Sitzung Mai' })]);
  await workspace.openRecording(id);
  const title = `[data-edit-session-title="${id}"]`;
  await driver.click(title);
  await driver.waitFor(`${title}[data-inline-editing="true"]`);
  await driver.type('-Verlängerung');

  await driver.fastForward(31 * 60 * 1000);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  await workspace.openRecording(id);
  assert.equal(await driver.text(title), 'Sitzung Mai-Verlängerung');
}
theIdleLockKeepsAnOpenTitleEdit.appOptions = { clock: true };

export async function theLockSaysWhyItWaitsAndWaitsOnlyForWorkStillWanted({ driver }) {
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await processDroppedTone(driver, 'Sitzung fünf.wav');
  await workspace.openLocalMenu();
  await driver.click('[data-action="lock-vault"]');
  await eventually(async () => /laufende Verarbeitung abgeschlossen ist/.test((await workspace.toastText()) ?? ''), 'the word why the lock waits');
  assert.equal(await driver.count(SHELL), 1, 'still unlocked');

  // Deleted, the entry's job has nothing left to give: the lock no longer waits for it. Menu and
  // item are pressed in one go: the job's progress redraws the view, and with it the menu.
  await driver.evaluate(() => {
    document.querySelector('[data-action="toggle-document-menu"]').click();
    document.querySelector('[data-document-menu] [data-action="delete-recording"]').click();
  });
  await driver.click('[data-confirmation="confirm"]');
  await driver.waitFor('[data-detail-view]', { state: 'detached' });
  await workspace.lock();
}
theLockSaysWhyItWaitsAndWaitsOnlyForWorkStillWanted.appOptions = { models: true, env: SLOW_MODEL };

export async function aFileDroppedOnTheCaptureViewStaysThere({ driver }) {
  const recordings = new Recordings(driver);
  const reports = new Reports(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.dropTone('Sitzung sechs.wav', 440, 1);
  await driver.waitFor('[data-pending-file]');
  await reports.open();
  await reports.chooseTemplate(REPORT_TEMPLATE);
  await driver.click('[data-source="audio"]');
  await driver.waitFor('[data-report-audio-empty]');
  assert.equal(await driver.count('[data-report-audio]'), 0, 'the report has no audio source');
}

export async function aSecondReportWaitsBehindTheFirstAndBothFinish({ driver }) {
  const reports = new Reports(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await reports.open();
  await reports.chooseTemplate(REPORT_TEMPLATE);
  await reports.dropFixtures('docs', ['befund.pdf']);
  await eventually(async () => (await reports.chosenDocuments()).length === 1, 'the PDF chosen');
  await reports.generate();
  await eventually(async () => (await reports.status()) === 'Wird erstellt', 'the first report running');

  await driver.click('[data-action="new-report"]');
  await driver.waitFor('[data-report-composer]');
  await reports.chooseTemplate(REPORT_TEMPLATE);
  await reports.dropFixtures('docs', ['verlauf.docx']);
  await eventually(async () => (await reports.chosenDocuments()).length === 1, 'the DOCX chosen');
  await reports.generate();
  const states = () => driver.evaluate(() => [...document.querySelectorAll('[data-report] [data-report-state]')].map((mark) => mark.dataset.reportState));
  await eventually(async () => (await states()).length === 2, 'the second report listed');
  assert.deepEqual(await states(), ['PROCESSING', 'PROCESSING'], 'the first one is not given up');
  await eventually(async () => (await states()).join() === 'COMPLETED,COMPLETED', 'both reports finished', 120000);
}
aSecondReportWaitsBehindTheFirstAndBothFinish.appOptions = { models: true, env: SLOW_MODEL };

export async function aUserTemplateNamedLikeABuiltInIsTheOneUsed({ driver, calls }) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const reports = new Reports(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.reportTemplates?.length > 0, 'the first save');
  await driver.evaluate(async (name) => {
    const stored = await window.__TAVRINO_IPC__.invoke('load_workspace', {});
    const own = { id: 1765000000000, name, description: 'Eigene Fassung', prompt: 'EIGENE GLIEDERUNG DER PRAXIS', color: '#3B82F6' };
    await window.__TAVRINO_IPC__.invoke('save_workspace', { workspace: { ...stored, reportTemplates: [...stored.reportTemplates, own] } });
  }, REPORT_TEMPLATE);
  await driver.reload();
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();

  await reports.open();
  await reports.chooseTemplate(REPORT_TEMPLATE, 1);
  assert.equal(await driver.text('[data-template-description]'), 'Eigene Fassung');
  await reports.dropFixtures('docs', ['befund.pdf']);
  await eventually(async () => (await reports.chosenDocuments()).length === 1, 'the PDF chosen');
  await reports.generate();
  await eventually(() => runEngineCalls(calls, 'process_report').length === 1, 'the report job sent', 60000);
  assert.match(runEngineCalls(calls, 'process_report')[0].args.request.report_prompt, /EIGENE GLIEDERUNG DER PRAXIS/);
}
aUserTemplateNamedLikeABuiltInIsTheOneUsed.engines = ['chromium'];
aUserTemplateNamedLikeABuiltInIsTheOneUsed.appOptions = { models: true };

// Chromium only: every piece is held back a moment on its way (app.slowDown), so the cancel
// surely comes while the document still goes up.
export async function aCancelledUploadSendsNoFurtherPiece({ driver, calls, slowDown }) {
  const reports = new Reports(driver);
  await slowDown('append_report_upload', 300);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await reports.open();
  await reports.chooseTemplate(REPORT_TEMPLATE);
  await driver.evaluate(() => {
    const event = new Event('drop', { bubbles: true, cancelable: true });
    const files = [new File([new Uint8Array(10 * 65536).fill(37)], 'gross.pdf', { type: 'application/pdf' })];
    Object.defineProperty(event, 'dataTransfer', { value: { files } });
    document.querySelector('[data-dropzone="docs"]').dispatchEvent(event);
  });
  await eventually(async () => (await reports.chosenDocuments()).length === 1, 'the document chosen');
  await reports.generate();
  const pieces = () => calls.filter((call) => call.cmd === 'append_report_upload').length;
  await eventually(() => pieces() >= 1, 'the first piece on its way');
  await driver.click('[data-action="cancel-report"]');
  const sentAtCancel = pieces();
  await eventually(() => calls.some((call) => call.cmd === 'release_report_uploads'), 'the handle released');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.ok(pieces() <= sentAtCancel + 1, `no piece after the one under way (${sentAtCancel} then ${pieces()})`);
  assert.ok(pieces() < 10);
  assert.equal(await reports.status(), 'Abgebrochen');
}
aCancelledUploadSendsNoFurtherPiece.engines = ['chromium'];
aCancelledUploadSendsNoFurtherPiece.appOptions = { models: true };
