// Work is stored, or the screen says it is not: failing saves say so with their cause until one
// succeeds, a recording only this window holds keeps the lock and the close from losing it, the
// idle lock keeps an open template draft, closing the window stores what just
// happened (a microphone recording still running included), files chosen before the idle lock
// are named to be chosen again, a workspace that could not be loaded takes no work, and members
// of the document that this page does not know are stored again unchanged.
//
// Each scenario names what its app needs in `app`: `clock` (the played clock), `models`
// (installed stand-in models), `disk` (a small file system under the back end's data folder
// that the scenario fills and frees through `app.disk`). Closing the window is the desktop's
// close request in the real window (`app.closeWindow`) and its event in Chromium.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { Reports } from '../pages/reports.js';
import { Templates } from '../pages/templates.js';
import { EDITOR, SHELL, TOAST, Workspace } from '../pages/workspace.js';
import { PASSWORD, recording } from '../seed.js';
import { REPORT_TEMPLATE } from './reports.js';

const FIRST = 1765551045000;
const DISK_FULL =
  'Auf dem Datenträger ist kein Speicherplatz mehr frei. Bitte schaffen Sie Platz und versuchen Sie es erneut.';
const SAVE_PROBLEM = '[data-save-problem]';
const dataFolderOf = (app) => app.dataFolder ?? join(app.home, 'data', 'de.tavrino.lokal');

// Sets up the vault, waits for the first save and stores `members` over the stored document
// behind the page's back, then unlocks again so that the page loads it.
async function seedStored(driver, members) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  await driver.evaluate(async (extra) => {
    const stored = await window.__TAVRINO_IPC__.invoke('load_workspace', {});
    await window.__TAVRINO_IPC__.invoke('save_workspace', { workspace: { ...stored, ...extra } });
  }, members);
  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  return workspace;
}

async function renameInPlace(driver, id, suffix) {
  const title = `[data-edit-session-title="${id}"]`;
  await driver.click(title);
  await driver.waitFor(`${title}[data-inline-editing="true"]`);
  await driver.type(suffix);
  await driver.press('Enter');
}

const storedTitle = async (workspace) => (await workspace.storedWorkspace())?.recordings?.[0]?.title;

// With the disk full, an automatic save fails: a lasting sign with the cause stays on screen,
// the footer no longer claims a stored workspace, a refused lock's notice is drawn as a failure,
// and a close request is answered with "not stored". Once there is room again the saver's own
// retry stores the change and the sign goes.
export async function failingSavesSayWhyUntilOneSucceeds({ driver, disk, calls, deliverEvent }) {
  const workspace = await seedStored(driver, { recordings: [recording(FIRST, { title: 'Sitzung Mai' })] });
  await workspace.openRecording(FIRST);
  await disk.fill();

  await renameInPlace(driver, FIRST, '-Verlängerung');
  await driver.waitFor(SAVE_PROBLEM);
  assert.match(await driver.text(SAVE_PROBLEM), new RegExp(DISK_FULL.replace(/[.]/g, '\\.')));
  assert.equal((await driver.text('[data-workspace-note]')).trim(), 'Nicht gespeichert');
  assert.equal(await storedTitle(workspace), 'Sitzung Mai');

  await workspace.openLocalMenu();
  await driver.click('[data-action="lock-vault"]');
  await eventually(async () => (await workspace.toastText()) === DISK_FULL, 'the lock refused with the cause');
  assert.equal(await driver.attribute(TOAST, 'data-toast-kind'), 'failure');
  assert.equal(await driver.count(SHELL), 1, 'still unlocked');
  assert.equal(await driver.count(SAVE_PROBLEM), 1);
  // Closing the window now would lose the change: the page answers that it is not stored and
  // says why, so the window stays.
  await deliverEvent('window-close-requested', null);
  await eventually(
    async () => calls.some((call) => call.cmd === 'plugin:window|close' && call.args.stored === false),
    'the page answering that it could not store',
  );
  assert.match((await workspace.toastText()) ?? '', /^Das Fenster bleibt geöffnet, weil Änderungen nicht gespeichert werden konnten: Auf dem Datenträger/);
  assert.equal(await driver.attribute(TOAST, 'data-toast-kind'), 'failure');

  await disk.free();
  // Nobody touches anything: the saver tries again by itself (at most 30 s apart).
  await eventually(async () => (await driver.count(SAVE_PROBLEM)) === 0, 'the sign gone after a save', 45000);
  assert.equal(await storedTitle(workspace), 'Sitzung Mai-Verlängerung');
  assert.equal((await driver.text('[data-workspace-note]')).trim(), 'Lokaler Arbeitsbereich');
}
failingSavesSayWhyUntilOneSucceeds.engines = ['chromium'];
failingSavesSayWhyUntilOneSucceeds.app = { disk: true };

const KEPT_FROM_LOCK = /^Der Arbeitsbereich wurde nicht gesperrt: Eine Aufnahme ist bisher nur in diesem Fenster vorhanden, weil sie nicht verschlüsselt gespeichert werden konnte\. Auf dem Datenträger ist kein Speicherplatz mehr frei\./;
const KEPT_FROM_CLOSE = /^Das Fenster bleibt geöffnet: Eine Aufnahme ist bisher nur in diesem Fenster vorhanden, .*kein Speicherplatz mehr frei\./;

// A microphone recording the full disk would not take lives only in the page: the lock is
// refused and a close request answered as not stored, each saying why, and the recording stays.
// Once there is room the lock stores it first, and after unlocking it waits on the capture view
// again. (A session recording is never only in the page: its working files keep it.)
export async function aRecordingOnlyInThisWindowHoldsTheLockAndTheClose({ driver, disk, calls, deliverEvent }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  await recordings.useToneAsMicrophone();
  await recordings.openCapture();
  await driver.click('[data-action="record-audio"]');
  await driver.waitFor('[data-recording-panel]');
  await sleep(1500);
  await disk.fill();
  await recordings.stopRecording();
  await eventually(async () => (await recordings.unstoredMarks()) === 1, 'the recording held as not stored', 30000);

  await workspace.openLocalMenu();
  await driver.click('[data-action="lock-vault"]');
  await eventually(async () => KEPT_FROM_LOCK.test((await workspace.toastText()) ?? ''), 'the lock refused for the recording');
  assert.equal(await driver.attribute(TOAST, 'data-toast-kind'), 'failure');
  assert.equal(await driver.count(SHELL), 1, 'still unlocked');
  assert.match(await recordings.pendingFiles(), /Aufzeichnung [-\d]+\.wav/);
  assert.equal(await recordings.unstoredMarks(), 1);

  await deliverEvent('window-close-requested', null);
  await eventually(
    async () => calls.some((call) => call.cmd === 'plugin:window|close' && call.args.stored === false),
    'the close answered as not stored',
  );
  await eventually(async () => KEPT_FROM_CLOSE.test((await workspace.toastText()) ?? ''), 'the close notice naming the recording');
  assert.equal(await driver.attribute(TOAST, 'data-toast-kind'), 'failure');
  assert.equal(await recordings.unstoredMarks(), 1);

  await disk.free();
  // The menu stays open after the refused lock.
  if ((await driver.count('[data-local]')) === 0) await workspace.openLocalMenu();
  await driver.click('[data-action="lock-vault"]');
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  const stored = await workspace.storedWorkspace();
  assert.equal(stored.pendingRecordings?.length, 1, 'kept waiting in the document');
  assert.match(stored.pendingRecordings[0].audioPath, /\/audio\/\d+-Aufzeichnung [-\d]+\.wav\.vault$/);
  await recordings.openCapture();
  assert.match(await recordings.pendingFiles(), /Aufzeichnung [-\d]+\.wav/);
  assert.equal(await recordings.unstoredMarks(), 0);
}
aRecordingOnlyInThisWindowHoldsTheLockAndTheClose.engines = ['chromium'];
aRecordingOnlyInThisWindowHoldsTheLockAndTheClose.app = { disk: true };

// Members that a newer version wrote at the top of the document are stored again as they were.
export async function membersThisPageDoesNotKnowAreKept({ driver }) {
  const foreign = { caseNotes: [{ id: 7, text: 'Übergabe an Kollegin', tags: ['a', 'ä'] }], settingsVersion: 3, zeta: null };
  const workspace = await seedStored(driver, { ...foreign, recordings: [recording(FIRST, { title: 'Sitzung Mai' })] });
  await workspace.openRecording(FIRST);
  await renameInPlace(driver, FIRST, '-neu');
  await eventually(async () => (await storedTitle(workspace)) === 'Sitzung Mai-neu', 'the change stored');
  const stored = await workspace.storedWorkspace();
  for (const [key, value] of Object.entries(foreign)) assert.deepEqual(stored[key], value, key);
}

// The idle lock keeps what is typed into an open template editor of either kind, even a draft
// that could not be saved as a template yet (a report prompt without its placeholder): after
// unlocking, the editor is open again with the text as it was left.
export async function theIdleLockKeepsAnOpenTemplateDraft({ driver }) {
  const gate = new Gate(driver);
  const templates = new Templates(driver);
  await gate.setUpAndEnter(PASSWORD);
  const drafts = [
    ['templates', 'documentation', { name: 'Verlauf kurz', prompt: 'Fasse in drei Sätzen zusammen.' }],
    ['report-templates', 'report', { name: 'Kurzbericht', description: 'Für Hausärzte', prompt: 'Schreibe knapp, ohne Platzhalter.' }],
  ];
  for (const [view, kind, fields] of drafts) {
    await templates.open(view);
    await templates.create(kind);
    for (const [name, text] of Object.entries(fields)) await templates.enter(name, text);

    await driver.fastForward(31 * 60 * 1000);
    await driver.waitFor(gate.screen('unlock'));
    await gate.unlock(PASSWORD);
    await driver.waitFor('#template-form');
    for (const [name, text] of Object.entries(fields)) assert.equal(await templates.fieldValue(name), text, `${kind} ${name}`);
    await driver.click('[data-action="cancel-template"]');
    await driver.waitFor('[data-template-list]');
  }
}
theIdleLockKeepsAnOpenTemplateDraft.app = { clock: true };

// Closes the window as the desktop does and starts the program again (the real window), or
// asks the page as the program does and waits for its answer before the page goes (Chromium).
async function closeAndStartAgain(app) {
  if (app.closeWindow) {
    await app.closeWindow();
    await app.restart();
    return;
  }
  const before = app.calls.length;
  await app.deliverEvent('window-close-requested', null);
  await eventually(
    async () => app.calls.slice(before).some((call) => call.cmd === 'plugin:window|close' && call.args.stored === true),
    'the page answering that it has stored',
  );
  await app.driver.reload();
}

// A recording whose processing has just ended and an edit still open in the editor are both
// there after the window was closed and the program started again.
export async function closingTheWindowStoresWhatJustHappened(app) {
  const { driver } = app;
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await gate.setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.dropTone('Sitzung Juni.wav', 440, 2);
  await driver.waitFor('[data-pending-file]');
  const id = await recordings.processPending();
  await eventually(async () => /Verarbeitung abgeschlossen/.test((await recordings.status()) ?? ''), 'the processing done', 120000);
  await recordings.showTab('transcript');
  await workspace.editDocument('transcript');
  await driver.fill(EDITOR, 'Beim Schließen noch offen');

  await closeAndStartAgain(app);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  const entry = (await workspace.storedWorkspace()).recordings.find((item) => String(item.id) === id);
  assert.equal(entry.status, 'COMPLETED');
  assert.ok(entry.summary, 'the documentation is stored');
  assert.equal(entry.transcript, 'Beim Schließen noch offen');
}
closingTheWindowStoresWhatJustHappened.app = { models: true };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A microphone recording still running when the window is closed is stopped and stored as its
// stop button would: after the next start a recording for a new entry waits on the capture view,
// and a dictation is the report composer's again.
export async function closingTheWindowDuringAMicrophoneRecordingKeepsIt(app) {
  const { driver } = app;
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  const reports = new Reports(driver);
  const toComposer = async () => {
    await reports.open();
    await reports.chooseTemplate(REPORT_TEMPLATE);
    await reports.switchSource('audio');
  };
  const cases = [
    {
      what: 'a recording for a new entry',
      start: async () => {
        await recordings.openCapture();
        await driver.click('[data-action="record-audio"]');
      },
      stored: (document) => document.pendingRecordings?.at(-1),
      offered: async () => {
        await recordings.openCapture();
        return recordings.pendingFiles();
      },
    },
    {
      what: 'a dictation',
      start: async () => {
        await toComposer();
        await driver.click('[data-action="record-report"]');
      },
      stored: (document) => document.pendingDictation,
      offered: async () => {
        await toComposer();
        return reports.chosenAudio();
      },
    },
  ];
  await gate.setUpAndEnter(PASSWORD);
  for (const { what, start, stored, offered } of cases) {
    await recordings.useToneAsMicrophone();
    await start();
    await driver.waitFor('[data-recording-panel]');
    await sleep(1500);

    await closeAndStartAgain(app);
    await driver.waitFor(gate.screen('unlock'));
    await gate.unlock(PASSWORD);
    await workspace.waitForShell();
    const record = stored(await workspace.storedWorkspace());
    assert.match(record?.name ?? '', /^Aufzeichnung [-\d]+\.wav$/, `${what} kept in the document`);
    assert.match(record.audioPath, /\/audio\/\d+-Aufzeichnung [-\d]+\.wav\.vault$/, `${what} stored`);
    assert.ok(record.size > 44 + 16000, `${what} holds the sound recorded before the close`);
    assert.match((await offered()) ?? '', new RegExp(record.name.replace(/[.]/g, '\\.')), `${what} offered again`);
  }
}

// With the disk full, a microphone recording running at the close cannot be stored: the window
// stays with the notice that a recording is only in this window, and the recording waits there.
export async function aMicrophoneRecordingTheDiskWouldNotTakeKeepsTheWindowOpen({ driver, disk, calls, deliverEvent }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  await recordings.useToneAsMicrophone();
  await recordings.openCapture();
  await driver.click('[data-action="record-audio"]');
  await driver.waitFor('[data-recording-panel]');
  await sleep(1000);
  await disk.fill();

  await deliverEvent('window-close-requested', null);
  await eventually(
    async () => calls.some((call) => call.cmd === 'plugin:window|close' && call.args.stored === false),
    'the close answered as not stored',
  );
  await eventually(async () => KEPT_FROM_CLOSE.test((await workspace.toastText()) ?? ''), 'the close notice naming the recording');
  assert.match(await recordings.pendingFiles(), /Aufzeichnung [-\d]+\.wav/);
  assert.equal(await recordings.unstoredMarks(), 1);
}
aMicrophoneRecordingTheDiskWouldNotTakeKeepsTheWindowOpen.engines = ['chromium'];
aMicrophoneRecordingTheDiskWouldNotTakeKeepsTheWindowOpen.app = { disk: true };

// Files chosen on the capture view are stored only by their processing, so the idle lock lets
// them go: after unlocking, the capture view names the files to choose again.
export async function filesChosenBeforeTheIdleLockAreNamedAfterUnlocking({ driver }) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await gate.setUpAndEnter(PASSWORD);
  await recordings.openCapture();
  await recordings.dropTones([['Sitzung Anna.wav', 440], ['Sitzung Ben.wav', 550]], 1);
  await eventually(async () => (await driver.count('[data-pending-file]')) === 2, 'two files waiting');

  await driver.fastForward(31 * 60 * 1000);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  await driver.waitFor('[data-capture-error]');
  assert.match(await recordings.captureError(), /: Sitzung Anna\.wav, Sitzung Ben\.wav\. [^]*erneut aus\.$/);
  // Said once: the stored document no longer names them once it is saved again.
  await eventually(async () => (await workspace.storedWorkspace()).waitingImports === undefined, 'the names said and let go');
}
filesChosenBeforeTheIdleLockAreNamedAfterUnlocking.app = { clock: true };

// A damaged workspace file: the page says it could not load it, offers no work and offers to
// load again; the file is never written over. Once the file reads again, loading again opens
// the workspace as stored.
export async function aWorkspaceThatCannotBeLoadedTakesNoWork(app) {
  const { driver } = app;
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  await gate.setUpAndEnter(PASSWORD);
  await eventually(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save', 20000);
  await workspace.lock();
  const file = join(dataFolderOf(app), 'workspace.vault');
  const good = await readFile(file);
  const damaged = Buffer.from(good);
  damaged.fill(0x5a, 40, 200);
  await writeFile(file, damaged);

  await gate.unlock(PASSWORD);
  await driver.waitFor('[data-workspace-unloaded="failed"]');
  assert.ok((await driver.text('[data-load-problem]')).trim().length > 0, 'the cause is named');
  assert.equal(await driver.count('[data-action="new"]'), 0, 'no new recording or report is offered');
  assert.equal(await driver.count(SHELL), 0);
  await driver.click('[data-action="reload-workspace"]');
  await driver.waitFor('[data-workspace-unloaded="failed"]');
  // Shortcuts that open work lead nowhere either.
  await driver.press('Control+n');
  assert.equal(await driver.count('[data-capture-view], [data-action="new"]'), 0);
  assert.deepEqual(await readFile(file), damaged, 'the damaged file is left as it is');

  await writeFile(file, good);
  await driver.click('[data-action="reload-workspace"]');
  await workspace.waitForShell();
  assert.equal(await driver.count('[data-workspace-unloaded]'), 0);
}
