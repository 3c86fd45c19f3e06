// Reports tell the truth through retries, reloads, locks and a busy engine: a retry repeats its own
// report and no other, a report running when the page reloads is shown as interrupted, a report
// waiting behind another says so and is never made once cancelled there, a finished dictation
// outlives the idle lock with its choices and goes with a new report only with the user's word, a
// report keeps its own dictation for its retry whatever the composer holds, a report deleted while
// it waits or is written leaves no trace, and a long title still makes a Word file. Each scenario
// is the one that showed its fault; they run in Chromium and in the real window.
//
// `scenario.model` sets the language-model stand-in ("slow": a job stays in flight long enough to
// act beside it), `scenario.appOptions` what else the app needs; `app.model.chats()` reads the
// prompts the stand-in was sent.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Recordings } from '../pages/recordings.js';
import { Reports } from '../pages/reports.js';
import { Workspace } from '../pages/workspace.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';
import { REPORT_TEMPLATE } from './reports.js';

const OTHER_TEMPLATE = 'Fortführungsantrag';
const SLOW = { mode: 'slow', delayMs: 5000 };
const WRITING = 'Bericht wird lokal erstellt.';
const WAITING = 'Wartet auf den Start: Ein anderer Auftrag wird gerade lokal verarbeitet.';
const DIALOG = '#tavrino-confirmation [role="alertdialog"]';

const dataFolderOf = (app) => app.dataFolder ?? join(app.home, 'data', 'de.tavrino.lokal');
const storedAudio = async (app) =>
  (await readdir(join(dataFolderOf(app), 'audio')).catch(() => [])).filter((name) => name.endsWith('.vault'));

// From the open workspace: a report of `template` from the fixture `document`, started; answers
// the new entry's id once the preview shows it.
async function startReport(reports, template, document, choices = {}) {
  await reports.chooseTemplate(template);
  for (const [field, value] of Object.entries(choices)) await reports.choose(field, value);
  await reports.dropFixtures('docs', [document]);
  await eventually(async () => (await reports.chosenDocuments()).includes(document), `${document} chosen`);
  await reports.generate();
  await reports.driver.waitFor('[data-report-preview]');
  return reports.shownId();
}

const storedReport = async (workspace, id) => (await workspace.storedWorkspace())?.reports?.find((entry) => String(entry.id) === String(id));

// "Erneut versuchen" on a cancelled report repeats that report, although the composer holds
// another patient's template, salutation and document by then.
export async function aRetryRepeatsItsOwnReport({ driver, model }) {
  const reports = new Reports(driver);
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await reports.open();
  const first = await startReport(reports, REPORT_TEMPLATE, 'befund.pdf', { patient: 'm', method: 'Systemische Therapie (ST)' });
  await eventually(async () => (await reports.stage()) === WRITING, 'the model writing');
  await reports.cancel();
  await eventually(async () => (await reports.status()) === 'Abgebrochen', 'the report cancelled');

  await reports.newReport();
  await reports.chooseTemplate(OTHER_TEMPLATE);
  await reports.choose('patient', 'd');
  await reports.dropFixtures('docs', ['verlauf.docx']);
  await eventually(async () => (await reports.chosenDocuments()).includes('verlauf.docx'), 'the other document chosen');

  await reports.openEntry(first);
  await reports.retry();
  await eventually(async () => ![null, first].includes(await reports.shownId()), 'the retry on screen');
  const retried = await reports.shownId();
  await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the retry completed', 90000);
  // Every prompt the model was sent: the cancelled job's and the retry's, none of the other
  // patient's template, salutation or document.
  const chats = await model.chats();
  assert.ok(chats.filter((body) => body.includes('Quelle: befund.pdf')).length >= 2, 'the retry read its own document');
  for (const body of chats) {
    assert.doesNotMatch(body, /verlauf\.docx|Bericht zum Fortführungsantrag|Behandelte Person: die behandelte Person/);
    assert.match(body, /Behandelte Person: der Patient/);
  }
  await eventually(async () => (await storedReport(workspace, retried))?.status === 'COMPLETED', 'the retry saved');
  const stored = await storedReport(workspace, retried);
  assert.deepEqual(
    [stored.template, stored.patient, stored.method],
    [REPORT_TEMPLATE, 'm', 'Systemische Therapie (ST)'],
  );
}
aRetryRepeatsItsOwnReport.model = SLOW;

// A report being written when the page reloads is shown as interrupted, without the processing
// popup; its retry hands its choices back to the composer and asks for the source again.
export async function aReportRunningAtAReloadIsInterrupted({ driver }) {
  const reports = new Reports(driver);
  const workspace = new Workspace(driver);
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  await reports.open();
  const id = await startReport(reports, REPORT_TEMPLATE, 'befund.pdf', { patient: 'm' });
  await eventually(async () => (await storedReport(workspace, id))?.status === 'PROCESSING', 'the running report saved');

  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  await reports.open();
  await reports.openEntry(id);
  assert.equal(await reports.status(), 'Fehlgeschlagen');
  assert.match(await reports.error(), /unterbrochen[^]*Quelle bitte erneut aus/);
  assert.equal(await driver.count('[data-processing-popup]'), 0);
  assert.equal(await driver.count('[data-report-state="PROCESSING"]'), 0);
  await eventually(async () => (await storedReport(workspace, id))?.status === 'FAILED', 'stored as interrupted');

  await reports.retry();
  await driver.waitFor('[data-report-composer]');
  assert.equal(await driver.text('#report-template option:checked'), REPORT_TEMPLATE);
  assert.equal(await reports.chosen('patient'), 'm');
  assert.match((await workspace.toastText()) ?? '', /bitte wählen Sie die Quelle erneut aus/);
  await reports.dropFixtures('docs', ['befund.pdf']);
  await eventually(async () => (await reports.chosenDocuments()).includes('befund.pdf'), 'the source chosen again');
  await reports.generate();
  await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the new attempt completed', 90000);
}
aReportRunningAtAReloadIsInterrupted.model = SLOW;

// From the first start: a report of befund.pdf is written, and one of verlauf.docx, started from
// "Neuer Bericht", shows that it waits behind it; gives both ids.
async function aSecondReportWaiting(reports) {
  await new Gate(reports.driver).setUpAndEnter(PASSWORD);
  await reports.open();
  const first = await startReport(reports, REPORT_TEMPLATE, 'befund.pdf');
  await reports.newReport();
  const second = await startReport(reports, OTHER_TEMPLATE, 'verlauf.docx');
  await eventually(async () => (await reports.stage()) === WAITING, 'the second report waiting');
  return { first, second };
}

// A second report queued behind the first says it waits, and claims to be written only once its
// own job has started.
export async function aQueuedReportSaysItWaits({ driver }) {
  const reports = new Reports(driver);
  const { first, second } = await aSecondReportWaiting(reports);
  assert.equal(await driver.count('.report-preview [data-report-step="current"]'), 0, 'no step claimed running');
  assert.equal(await reports.status(), 'Wird erstellt');

  await eventually(async () => (await driver.attribute(`[data-report="${first}"] [data-report-state]`, 'data-report-state')) === 'COMPLETED', 'the first report completed', 90000);
  await eventually(async () => (await reports.status()) === 'Abgeschlossen' || (await reports.stage()) !== WAITING, 'the second report started');
  assert.equal(await reports.shownId(), second);
  await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the second report completed', 90000);
}
aQueuedReportSaysItWaits.model = SLOW;


// Every text the notice line shows from now on, however briefly; toastsSeen() answers them.
async function watchToasts(driver) {
  await driver.evaluate(() => {
    window.__toastsSeen = [];
    const look = () => {
      const text = document.querySelector('[data-toast]')?.textContent?.trim();
      if (text && window.__toastsSeen.at(-1) !== text) window.__toastsSeen.push(text);
    };
    new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
    look();
  });
}
const toastsSeen = (driver) => driver.evaluate(() => window.__toastsSeen ?? []);

// Whether the lock went through: the page reloads on its way to the unlock screen, and a read
// in that moment finds no page to read.
const locked = (driver) => driver.count('[data-gate-screen="unlock"]').then((count) => count === 1, () => false);

// Locks as soon as the lock is free, asking again every second; answers the refusals it got and
// every notice the page showed until the lock (see watchToasts).
async function lockOnceFree(driver, workspace) {
  const refusals = [];
  let notices = [];
  await eventually(async () => {
    notices = await toastsSeen(driver);
    if ((await driver.count('[data-action="lock-vault"]')) === 0) await workspace.openLocalMenu();
    await driver.click('[data-action="lock-vault"]');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    if (await locked(driver)) return true;
    refusals.push((await workspace.toastText()) ?? '');
    return false;
  }, 'the lock taken', 90000);
  return { refusals, notices };
}

// Deletes the report `id` as the user does; the composer is free at once, and from now on every
// notice is noted (watchToasts).
async function deleteReport(driver, reports, id) {
  await watchToasts(driver);
  await reports.deleteReports([id]);
  await driver.click('[data-sidebar="reports"]');
  await driver.waitFor('[data-report-composer]');
  assert.doesNotMatch(await driver.text('[data-action="generate-report"]'), /Wird erstellt/, 'the composer is free');
}

// Locks once the lock is free; no notice until then told of a report failed, cancelled or written.
async function lockWithoutNoticeOfTheDeleted(driver, workspace) {
  const { refusals, notices } = await lockOnceFree(driver, workspace);
  for (const text of notices) assert.doesNotMatch(text, /Bericht konnte nicht erstellt werden|abgebrochen/, text);
  return refusals;
}

// A report waiting for its turn behind another that is cancelled ('cancel') or deleted
// ('delete') there is never made: once the report ahead of it is done, nothing of it has gone to
// the model, no report is listed as running and the lock is free at once. A deleted one frees
// the composer at once and is told of by no notice.
function aWaitingReportStoppedThereIsNeverMade(stop) {
  const scenario = async ({ driver, model }) => {
    const reports = new Reports(driver);
    const workspace = new Workspace(driver);
    const { first, second } = await aSecondReportWaiting(reports);
    if (stop === 'cancel') {
      await reports.cancel();
      await eventually(async () => (await reports.status()) === 'Abgebrochen', 'the waiting report cancelled');
    } else {
      await deleteReport(driver, reports, second);
      await eventually(async () => !(await workspace.storedWorkspace())?.reports?.some((entry) => String(entry.id) === second), 'the deletion stored');
    }

    await eventually(async () => (await driver.attribute(`[data-report="${first}"] [data-report-state]`, 'data-report-state')) === 'COMPLETED', 'the first report completed', 90000);
    assert.equal(await driver.count('[data-report-state="PROCESSING"]'), 0, 'no report listed as running');
    const refusals = stop === 'cancel' ? (await lockOnceFree(driver, workspace)).refusals : await lockWithoutNoticeOfTheDeleted(driver, workspace);
    assert.deepEqual(refusals, [], 'the lock is free once the first report is done');
    const chats = await model.chats();
    assert.ok(chats.length > 0, 'the first report was written');
    for (const body of chats) assert.doesNotMatch(body, /verlauf\.docx|Bericht zum Fortführungsantrag/);
  };
  scenario.model = SLOW;
  return scenario;
}
export const aReportCancelledWhileItWaitsIsNeverMade = aWaitingReportStoppedThereIsNeverMade('cancel');
export const aReportDeletedWhileItWaitsIsNeverMade = aWaitingReportStoppedThereIsNeverMade('delete');

// A report deleted while the model writes it: its text is neither stored nor announced, the
// composer is free at once, no lock refusal names a running report, and the lock is taken once
// the model's work has ended.
export async function aReportDeletedWhileItIsWrittenLeavesNoTrace({ driver, model }) {
  const reports = new Reports(driver);
  const workspace = new Workspace(driver);
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  await reports.open();
  const id = await startReport(reports, REPORT_TEMPLATE, 'befund.pdf');
  await eventually(async () => (await reports.stage()) === WRITING, 'the model writing');
  await deleteReport(driver, reports, id);

  const refusals = await lockWithoutNoticeOfTheDeleted(driver, workspace);
  for (const text of refusals) assert.doesNotMatch(text, /laufende Bericht/, 'no listed report runs');
  assert.ok((await model.chats()).length > 0, 'the model was at work when the report was deleted');
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  assert.deepEqual((await workspace.storedWorkspace())?.reports ?? [], [], 'nothing stored for the deleted report');
  await reports.open();
  assert.equal(await driver.count('[data-report]'), 0);
}
aReportDeletedWhileItIsWrittenLeavesNoTrace.model = SLOW;

// The microphone is a steady tone made in the page, so a dictation runs in either engine without
// a sound card. The speech stand-in hears the tone's pitch ("ton 440"), so a prompt tells which
// dictation it was made from.
async function toneForMicrophone(driver, frequency) {
  await driver.evaluate((hertz) => {
    navigator.mediaDevices.getUserMedia = async () => {
      const context = new AudioContext();
      const tone = context.createOscillator();
      tone.frequency.value = hertz;
      const line = context.createMediaStreamDestination();
      tone.connect(line);
      tone.start();
      await context.resume();
      return line.stream;
    };
  }, frequency);
}

const TP = 'Tiefenpsychologisch fundierte Psychotherapie (TP)';

// A dictation of a second and a half recorded in the composer with `template` and `choices`
// (patient, method, focus by stored value), chosen and kept in the stored workspace; gives its
// name.
async function dictate(driver, reports, workspace, { template = REPORT_TEMPLATE, choices = {}, frequency = 440 } = {}) {
  await toneForMicrophone(driver, frequency);
  await reports.open();
  await reports.chooseTemplate(template);
  for (const [field, value] of Object.entries(choices)) await reports.choose(field, value);
  await reports.switchSource('audio');
  await driver.click('[data-action="record-report"]');
  await driver.waitFor('[data-action="stop-recording"]');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await driver.click('[data-action="stop-recording"]');
  await eventually(async () => (await reports.chosenAudio()) !== null, 'the dictation chosen', 30000);
  const dictation = await reports.chosenAudio();
  await eventually(async () => (await workspace.storedWorkspace())?.pendingDictation?.name === dictation, 'the dictation kept');
  return dictation;
}

// A dictation finished before the idle lock is offered again after unlocking with the template
// and choices it was recorded with, used for its report from the copy stored at its hand-over,
// and then no longer kept.
export async function aFinishedDictationOutlivesTheIdleLockWithItsChoices(app) {
  const { driver, model } = app;
  const reports = new Reports(driver);
  const workspace = new Workspace(driver);
  const gate = new Gate(driver);
  await gate.setUpAndEnter(PASSWORD);
  const dictation = await dictate(driver, reports, workspace, { choices: { patient: 'm', method: TP } });

  await driver.fastForward(31 * 60 * 1000);
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  await reports.open();
  await driver.waitFor('[data-report-settings]');
  assert.equal(await driver.text('#report-template option:checked'), REPORT_TEMPLATE);
  assert.deepEqual([await reports.chosen('patient'), await reports.chosen('method')], ['m', TP]);
  assert.equal(await driver.attribute('[data-source="audio"]', 'aria-pressed'), 'true');
  assert.equal(await reports.chosenAudio(), dictation, 'offered again');

  await reports.generate();
  await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the report from the dictation', 90000);
  const [prompt] = await model.chats();
  assert.match(prompt, /Behandelte Person: der Patient/);
  assert.match(prompt, /Verfahren: TP/);
  await eventually(async () => (await workspace.storedWorkspace())?.pendingDictation === undefined, 'used, so no longer kept');
  assert.equal((await storedAudio(app)).length, 1, 'stored once, at its hand-over');
}
aFinishedDictationOutlivesTheIdleLockWithItsChoices.appOptions = { clock: true };

// A report made from a dictation keeps that dictation until it completes: "Neuer Bericht" while
// it runs asks nothing and loses nothing, and when the report is cut off (cancelled and then the
// lock, or a reload) its "Erneut versuchen" writes it from its own dictation and choices, while
// the composer keeps the next patient's dictation, recorded meanwhile, with that patient's
// choices.
// Whether a prompt holds the speech stand-in's word for a tone of about `hertz`: a page recording
// on a loaded machine can drop a few milliseconds, which moves the counted pitch by 10 or 20 Hz.
function heardTone(body, hertz) {
  return [...body.matchAll(/ton (\d+)/g)].some(([, heard]) => Math.abs(Number(heard) - hertz) <= 60);
}

function aReportKeepsItsDictation(cutOff) {
  const scenario = async ({ driver, model }) => {
    const reports = new Reports(driver);
    const workspace = new Workspace(driver);
    const gate = new Gate(driver);
    await gate.setUpAndEnter(PASSWORD);
    const first = await dictate(driver, reports, workspace, { choices: { patient: 'm', method: TP }, frequency: 440 });
    await reports.generate();
    await driver.waitFor('[data-report-preview]');
    const id = await reports.shownId();
    await eventually(async () => (await reports.stage()) === WRITING, 'the model writing', 60000);
    await reports.newReport();
    assert.equal(await driver.count(DIALOG), 0, '"Neuer Bericht" asks nothing while the report runs');
    const second = await dictate(driver, reports, workspace, { template: OTHER_TEMPLATE, choices: { patient: 'w' }, frequency: 880 });
    assert.notEqual(second, first);

    await reports.openEntry(id);
    if (cutOff === 'reload') {
      assert.equal(await reports.status(), 'Wird erstellt', 'still running at the reload');
      await driver.reload();
    } else {
      await reports.cancel();
      await eventually(async () => (await reports.status()) === 'Abgebrochen', 'the report cancelled');
      assert.match(await reports.error(), /Ihre ausgewählten Quellen bleiben erhalten\.$/);
      // The lock waits for the cancelled job to end in the back end.
      await eventually(async () => {
        try {
          if (await driver.count(gate.screen('unlock'))) return true;
          await workspace.openLocalMenu();
          await driver.click('[data-action="lock-vault"]');
        } catch {
          // The lock's reload came between two steps: the next round sees the gate.
        }
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return false;
      }, 'locked', 60000);
    }
    await driver.waitFor(gate.screen('unlock'));
    await gate.unlock(PASSWORD);
    await workspace.waitForShell();

    // The composer holds the second patient's dictation with that patient's choices.
    await reports.open();
    await driver.waitFor('[data-report-settings]');
    assert.equal(await driver.text('#report-template option:checked'), OTHER_TEMPLATE);
    assert.equal(await reports.chosenAudio(), second);
    await reports.openEntry(id);
    assert.match(await reports.error(), /Ihre ausgewählten Quellen bleiben erhalten\.$/);
    await reports.retry();
    await eventually(async () => ![null, id].includes(await reports.shownId()), 'the retry on screen');
    const retried = await reports.shownId();
    await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the retry completed', 90000);

    // Every prompt was written for the first patient, and the completed retry from the first
    // dictation, the only one heard. (The cut-off report's own prompt may never have gone out:
    // the retry's transcription stops a model server still starting for it. The engine's
    // correction passes carry no source.)
    const chats = await model.chats();
    assert.ok(chats.some((body) => heardTone(body, 440)), 'the retry transcribed its own dictation');
    for (const body of chats) {
      assert.ok(!heardTone(body, 880), 'no prompt heard the second dictation');
      assert.doesNotMatch(body, /Bericht zum Fortführungsantrag/);
      assert.match(body, /Behandelte Person: der Patient/);
      assert.match(body, /Verfahren: TP/);
    }
    await reports.open();
    assert.equal(await reports.chosenAudio(), second, 'the composer keeps the second dictation');
    assert.equal(await reports.chosen('patient'), 'w');
    await eventually(async () => (await storedReport(workspace, retried))?.status === 'COMPLETED', 'the retry saved');
    const stored = await workspace.storedWorkspace();
    assert.equal(stored.pendingDictation?.name, second, 'the second dictation still kept');
  };
  scenario.model = { mode: 'slow', delayMs: 12000 };
  return scenario;
}

export const aCancelledReportKeepsItsDictationThroughTheLock = aReportKeepsItsDictation('cancel-and-lock');
export const aReportCutOffByAReloadKeepsItsDictation = aReportKeepsItsDictation('reload');

// A dictation no report was made from goes with "Neuer Bericht" only with the user's word: kept
// when they keep it, and no longer kept in the workspace once they let it go.
export async function aNewReportAsksBeforeDroppingAnUnusedDictation(app) {
  const { driver } = app;
  const reports = new Reports(driver);
  const workspace = new Workspace(driver);
  await new Gate(driver).setUpAndEnter(PASSWORD);
  const dictation = await dictate(driver, reports, workspace);

  await driver.click('.sidebar [data-action="new"]');
  await driver.waitFor(DIALOG);
  assert.match(await driver.text('#tavrino-confirmation-message'), /^Das Diktat wurde noch für keinen Bericht verwendet\./);
  await driver.click(`${DIALOG} [data-confirmation="cancel"]`);
  await driver.waitFor(DIALOG, { state: 'detached' });
  assert.equal(await reports.chosenAudio(), dictation, 'kept in the composer');
  assert.equal(await driver.attribute('[data-source="audio"]', 'aria-pressed'), 'true');

  await driver.click('.sidebar [data-action="new"]');
  await driver.click(`${DIALOG} [data-confirmation="confirm"]`);
  await eventually(async () => (await reports.chosenAudio()) === null, 'the composer afresh');
  await eventually(async () => (await workspace.storedWorkspace())?.pendingDictation === undefined, 'no longer kept');
  // A fresh composer holds nothing to lose: no question.
  await driver.click('.sidebar [data-action="new"]');
  await driver.waitFor('[data-report-composer]');
  assert.equal(await driver.count(DIALOG), 0);
}

// A title longer than a file name can be still makes a Word file: its name is cut by bytes, at a
// character boundary, and keeps ".doc".
export async function aLongTitleIsExportedUnderAShortenedName({ driver, home }) {
  const workspace = new Workspace(driver);
  const id = 1765551046000;
  const title = `Verlauf über ${'Ängste, Übergänge und Schlafstörungen; '.repeat(8)}`;
  await seedRecordings(driver, [recording(id, { title, summary: 'Zusammenfassung des Verlaufs' })]);
  await workspace.openRecording(id);
  await driver.click('[data-action="download-summary"]');
  await driver.click('#tavrino-confirmation .primary-button');
  const downloads = join(home, 'Downloads');
  // The export is done once its notice says so: before that the folder may hold its temporary file.
  await eventually(async () => /^Gespeichert in Downloads: /.test((await workspace.toastText()) ?? ''), 'the export stored');
  const names = await readdir(downloads);
  assert.equal(names.length, 1, names.join(', '));
  const [name] = names;
  assert.ok(Buffer.byteLength(name) <= 255, `${Buffer.byteLength(name)} bytes`);
  assert.ok(Buffer.byteLength(title) > 255);
  assert.ok(name.endsWith('.doc'));
  assert.ok(title.startsWith(name.slice(0, -'.doc'.length)), name);
  assert.match(await readFile(join(downloads, name), 'utf8'), /Zusammenfassung des Verlaufs/);
  await eventually(async () => (await workspace.toastText()) === `Gespeichert in Downloads: ${name}`, 'the notice naming the file');
}
