// Recordings and edits while jobs run, across reloads and with damaged entries: nothing the user
// recorded or typed is lost, and nothing lands on another entry than the one they meant. Each
// scenario is the one that showed its fault; they run in Chromium and in the real window.
// `scenario.model` sets the language-model stand-in ("slow": a job stays in flight long enough
// for the user to work meanwhile); `app.model.chats()` reads the prompts it was sent.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Recordings } from '../pages/recordings.js';
import { EDITOR, Workspace } from '../pages/workspace.js';
import { Gate } from '../pages/gate.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';

const DONE = 'Verarbeitung abgeschlossen';
const FAILED = 'Verarbeitung fehlgeschlagen';
const CONFIRM = '#tavrino-confirmation [data-confirmation="confirm"]';
const OLD = 1700000000001;
const OTHER = 1700000000002;
const SLOW = { mode: 'slow', delayMs: 5000 };

// Seeds one finished entry and starts processing two dropped files; answers once the first
// file's entry is in the list.
async function processTwoFilesBeside(driver, seeded) {
  const recordings = new Recordings(driver);
  await seedRecordings(driver, seeded);
  await recordings.openCapture();
  await recordings.dropTones(
    [
      ['Erste Datei.wav', 440],
      ['Zweite Datei.wav', 660],
    ],
    2,
  );
  await eventually(async () => (await driver.count('[data-pending-file]')) === 2, 'two pending files');
  await driver.click('[data-action="process-uploads"]');
  await recordings.waitForEntriesBeyond(seeded.length);
  return recordings;
}

// "Löschen" deletes the entry on screen when it was pressed; while the question is open, the
// run's next entry joins the list without taking the asked-about entry off the screen.
export async function deletingWhileAJobMovesOn({ driver }) {
  const workspace = new Workspace(driver);
  const recordings = await processTwoFilesBeside(driver, [recording(OLD)]);
  await workspace.openRecording(OLD);
  await recordings.documentAction('delete-recording');
  await driver.waitFor(CONFIRM);
  assert.equal((await recordings.sidebarIds()).length, 2, 'the question opened while the first file runs');
  await recordings.waitForEntriesBeyond(2);
  assert.equal(await recordings.shownId(), String(OLD), 'the entry asked about stays on screen behind the question');
  await driver.click(CONFIRM);
  await eventually(async () => !(await recordings.sidebarIds()).includes(String(OLD)), 'the entry asked for deleted');
  assert.equal((await recordings.sidebarIds()).length, 2, 'both new entries kept');
  await eventually(async () => (await driver.count('.sidebar [data-state-mark="done"]')) === 2, 'both files processed', 120000);
  const stored = await workspace.storedWorkspace();
  assert.deepEqual(
    stored.recordings.map((entry) => entry.title),
    ['Zweite Datei', 'Erste Datei'],
  );
}
deletingWhileAJobMovesOn.model = SLOW;

// A run that moves on to its next file leaves an open edit and the files being prepared on the
// capture view as they are; its entries are still added to the list.
export async function aRunningJobLeavesTheUserAtWork({ driver }) {
  const workspace = new Workspace(driver);
  const recordings = await processTwoFilesBeside(driver, [recording(OLD)]);
  await workspace.openRecording(OLD);
  await workspace.editDocument('summary');
  await driver.focus(EDITOR);
  await driver.press('End');
  await driver.type(' ergänzt');
  assert.equal((await recordings.sidebarIds()).length, 2, 'the edit began while the first file runs');
  await recordings.waitForEntriesBeyond(2);
  assert.equal(await recordings.shownId(), String(OLD));
  assert.equal(await workspace.editorValue(), 'Zusammenfassung ergänzt', 'the draft kept');
  await workspace.saveEdit();
  await eventually(
    async () => (await workspace.storedWorkspace()).recordings.find((entry) => entry.id === OLD)?.summary === 'Zusammenfassung ergänzt',
    'the edit saved',
  );

  // Files prepared on the capture view while the next run inserts its entry.
  await eventually(async () => (await driver.count('.sidebar [data-state-mark="processing"]')) === 0, 'the first run ended', 120000);
  await recordings.openCapture();
  await recordings.dropTones(
    [
      ['Dritte Datei.wav', 550],
      ['Vierte Datei.wav', 770],
    ],
    2,
  );
  await driver.click('[data-action="process-uploads"]');
  await recordings.waitForEntriesBeyond(3);
  await recordings.openCapture();
  await recordings.dropTone('Fünfte Datei.wav', 880, 2);
  assert.equal((await recordings.sidebarIds()).length, 4, 'the file added while the third runs');
  await recordings.waitForEntriesBeyond(4);
  await driver.waitFor('[data-capture-view]');
  assert.match(await recordings.pendingFiles(), /Fünfte Datei\.wav/);
  assert.equal(await driver.count('[data-pending-file]'), 1);
}
aRunningJobLeavesTheUserAtWork.model = SLOW;

// The documentation made anew is written for the entry's own salutation, not for the one last
// chosen on the capture view for another patient.
export async function regenerationUsesTheEntrysSalutation({ driver, model }) {
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  await seedRecordings(driver, [
    recording(OLD, { person: '', transcript: 'Gespräch ohne Anrede' }),
    recording(OTHER, { person: 'Männlich', transcript: 'Gespräch mit Anrede' }),
  ]);
  await recordings.openCapture();
  await recordings.chooseSalutation('Weiblich');
  for (const [id, transcript, expected] of [
    [OLD, 'Gespräch ohne Anrede', 'Patient:innen-Anrede nicht vorgegeben'],
    [OTHER, 'Gespräch mit Anrede', 'ausschliesslich maennliche Formen'],
  ]) {
    await workspace.openRecording(id);
    await recordings.watchStatus();
    await recordings.documentAction('new-summary');
    await driver.waitFor('[data-summary-template-picker]');
    await driver.click('[data-action="generate-summary"]');
    await eventually(
      async () => {
        const seen = await recordings.statusesSeen();
        return seen.includes('Zusammenfassung wird erstellt') && seen.at(-1) === DONE;
      },
      `${id} documented`,
      90000,
    );
    const prompts = (await model.chats()).filter((body) => body.includes(transcript));
    assert.ok(prompts.some((body) => body.includes(expected)), `${id}: ${expected}`);
    assert.ok(!prompts.some((body) => body.includes('ausschliesslich weibliche Formen')), `${id}: no female forms`);
  }
}

// A new transcript for an entry whose documentation failed leaves it failed, with the
// documentation's retry, instead of reporting it complete.
export async function aNewTranscriptKeepsAFailedDocumentation({ driver }) {
  const recordings = new Recordings(driver);
  const workspace = new Workspace(driver);
  await seedRecordings(driver, []);
  await recordings.openCapture();
  await recordings.dropTone('Sitzung.wav', 440, 2);
  await recordings.processPending();
  await eventually(async () => (await recordings.status()) === FAILED, 'the documentation to fail', 90000);
  await recordings.showTab('summary');
  await eventually(async () => (await recordings.failureRetry()) === 'new-summary', 'the documentation\'s retry');
  const storedEntry = async () => (await workspace.storedWorkspace()).recordings[0];
  await eventually(async () => (await storedEntry()).status === 'FAILED', 'the failure saved');
  const before = await storedEntry();
  assert.ok(before.processingError);

  await recordings.watchStatus();
  await recordings.documentAction('new-transcript');
  await eventually(
    async () => {
      const seen = await recordings.statusesSeen();
      return seen.includes('Transkript wird erstellt') && seen.at(-1) === FAILED;
    },
    'the transcript made anew',
    90000,
  );
  await recordings.showTab('summary');
  await eventually(async () => (await recordings.failureRetry()) === 'new-summary', 'the documentation\'s retry');
  assert.equal(await driver.count('.sidebar [data-state-mark="failed"]'), 1);
  await eventually(async () => (await storedEntry()).status !== 'PROCESSING', 'the end saved');
  const after = await storedEntry();
  assert.deepEqual(
    [after.status, after.processingStage, after.processingError],
    ['FAILED', 'summary', before.processingError],
  );
}
aNewTranscriptKeepsAFailedDocumentation.model = { mode: 'blank-stop' };

// An entry left "PROCESSING" by a reload is shown as interrupted with its retry, does not hold
// the lock, and its retry finishes it.
export async function anEntryLeftProcessingIsInterrupted({ driver }) {
  const recordings = new Recordings(driver);
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(OLD, { status: 'PROCESSING', processingStage: 'summary', summary: '' })]);
  await workspace.openRecording(OLD);
  await eventually(async () => (await recordings.status()) === FAILED, 'the entry shown as interrupted');
  assert.match(await recordings.document(), /Die Verarbeitung wurde unterbrochen/);
  assert.equal(await recordings.failureRetry(), 'new-summary');
  assert.equal(await driver.count('[data-processing-popup]'), 0);

  await workspace.lock();
  await new Gate(driver).unlock(PASSWORD);
  await workspace.waitForShell();
  await workspace.openRecording(OLD);
  assert.equal(await recordings.status(), FAILED, 'stored as interrupted');
  await driver.click('[data-status-block="failed"] [data-action="new-summary"]');
  await driver.waitFor('[data-summary-template-picker]');
  await driver.click('[data-action="generate-summary"]');
  await eventually(async () => (await recordings.status()) === DONE, 'the retry to finish', 90000);
  assert.match(await recordings.document(), /Antwort des Modells/);
}

// With a damaged record stored among the recordings, a renamed title is saved and a dropped file
// is processed; the damaged record stays stored as it was.
export async function aDamagedEntryBreaksNeitherRenamingNorProcessing({ driver }) {
  const recordings = new Recordings(driver);
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [null, recording(OLD)]);
  await workspace.openRecording(OLD);
  const title = `[data-edit-session-title="${OLD}"]`;
  await driver.click(title);
  await driver.press('End');
  await driver.type(' neu');
  await driver.press('Enter');
  await eventually(
    async () => (await workspace.storedWorkspace()).recordings[1]?.title === `Sitzung ${OLD} neu`,
    'the renamed title saved',
  );

  await recordings.openCapture();
  await recordings.dropTone('Sitzung.wav', 440, 2);
  await recordings.processPending();
  await eventually(async () => (await recordings.status()) === DONE, 'the dropped file processed', 90000);
  await eventually(async () => (await workspace.storedWorkspace()).recordings.length === 3, 'the new entry saved');
  const stored = await workspace.storedWorkspace();
  assert.deepEqual(
    [stored.recordings[0].title, stored.recordings[1], stored.recordings[2].title],
    ['Sitzung', null, `Sitzung ${OLD} neu`],
  );
}

// Records, at every change of the page, the detail view's entry, status and message, the state
// mark of every sidebar entry and the processing popup's note.
async function watchProcessing(driver) {
  await driver.evaluate(() => {
    window.__processingSeen = [];
    const take = () => {
      const marks = {};
      for (const entry of document.querySelectorAll('.sidebar [data-recording]')) {
        const mark = entry.querySelector('[data-state-mark]');
        marks[entry.dataset.recording] = [mark?.dataset.stateMark ?? null, mark?.textContent ?? ''];
      }
      const seen = {
        shown: document.querySelector('[data-detail-view]')?.dataset.detailView ?? null,
        status: document.querySelector('[data-session-status]')?.textContent ?? null,
        message: document.querySelector('[data-processing-message]')?.textContent ?? null,
        popup: document.querySelector('[data-processing-popup] .processing-head span')?.textContent ?? null,
        marks,
      };
      const text = JSON.stringify(seen);
      if (JSON.stringify(window.__processingSeen.at(-1)) !== text) window.__processingSeen.push(seen);
    };
    new MutationObserver(take).observe(document.body, { childList: true, subtree: true, characterData: true });
    take();
  });
}

// A recording whose job waits behind another says it waits, in its head, its sidebar mark and its
// status block, and claims none of the other job's stages: the engine's progress goes into the
// entry whose job it is, and the processing popup follows the job at work.
export async function aWaitingRecordingSaysItWaits({ driver }) {
  const recordings = new Recordings(driver);
  const workspace = new Workspace(driver);
  await seedRecordings(driver, []);
  await recordings.openCapture();
  await recordings.dropTone('Erste Datei.wav', 440, 2);
  const first = await recordings.processPending();
  await recordings.openCapture();
  await recordings.dropTone('Zweite Datei.wav', 660, 2);
  await watchProcessing(driver);
  await driver.click('[data-action="process-uploads"]');
  await recordings.waitForEntriesBeyond(1);
  const [second] = await recordings.sidebarIds();
  await eventually(
    async () => (await driver.count('.sidebar [data-state-mark="processing"], .sidebar [data-state-mark="waiting"]')) === 0,
    'both files processed',
    120000,
  );
  const seen = await driver.evaluate(() => window.__processingSeen);
  const whileFirstRuns = seen.filter((at) => at.marks[second] && at.marks[first]?.[0] === 'processing');
  assert.ok(whileFirstRuns.some((at) => at.shown === second), 'the second entry shown while the first runs');
  for (const at of whileFirstRuns) {
    assert.deepEqual(at.marks[second], ['waiting', 'Wartet'], 'the second entry\'s mark');
    if (at.shown === second) {
      assert.deepEqual(
        [at.status, at.message],
        ['Wartet auf den Start', 'Wartet auf den Start: Ein anderer Auftrag wird gerade lokal verarbeitet.'],
      );
    }
    const stage = at.marks[first][1] === 'Zusammenfassung' ? 'Zusammenfassung wird erstellt' : 'Transkript wird erstellt';
    assert.equal(at.popup, stage, 'the popup follows the job at work');
  }
  // Once its own job runs, the second entry goes through its own stages.
  const ownStages = seen.filter((at) => at.shown === second && at.marks[first]?.[0] === 'done').map((at) => at.status);
  assert.ok(ownStages.includes('Zusammenfassung wird erstellt'), JSON.stringify(ownStages));
  const stored = await workspace.storedWorkspace();
  assert.deepEqual(
    stored.recordings.map((entry) => [entry.title, entry.status]),
    [
      ['Zweite Datei', 'COMPLETED'],
      ['Erste Datei', 'COMPLETED'],
    ],
  );
}
aWaitingRecordingSaysItWaits.model = SLOW;

// A draft left by Ctrl+N or by an arrow key on the tabs is saved, and the notice says so.
export async function aDraftLeftByAShortcutIsSaved({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(OLD)]);
  const stored = async (field) => (await workspace.storedWorkspace()).recordings[0][field];
  for (const [documentName, leave, field] of [
    [
      'summary',
      async () => {
        await driver.evaluate(() => document.activeElement?.blur());
        await driver.press('Control+n');
        await driver.waitFor('[data-capture-view]');
      },
      'summary',
    ],
    [
      'transcript',
      async () => {
        await driver.focus(workspace.tab('transcript'));
        await driver.press('ArrowRight');
        await eventually(async () => (await driver.attribute('[data-tab].is-active', 'data-tab')) === 'summary', 'the other tab');
      },
      'transcript',
    ],
  ]) {
    await eventually(async () => (await workspace.toastText()) !== 'Änderungen gespeichert', 'no notice left', 10000);
    await workspace.openRecording(OLD);
    await driver.click(workspace.tab(documentName));
    await workspace.editDocument(documentName);
    await driver.focus(EDITOR);
    await driver.press('End');
    await driver.type(' getippt');
    const typed = await workspace.editorValue();
    await leave();
    await driver.waitFor(EDITOR, { state: 'detached' });
    await eventually(async () => (await workspace.toastText()) === 'Änderungen gespeichert', `${documentName}: the notice`);
    await eventually(async () => (await stored(field)) === typed, `${documentName}: the draft saved`);
  }
}
