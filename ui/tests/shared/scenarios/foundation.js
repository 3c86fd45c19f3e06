// Scenarios of the page's foundation (key order, focus, damaged records, the editor's toolbar,
// long words), each the one that showed its fault. They run in Chromium and in the real window.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { EDITOR, Workspace } from '../pages/workspace.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';

const DIALOG = '#tavrino-confirmation [role="alertdialog"]';
const FIRST = 1700000000001;
const SECOND = 1700000000002;

// Escape in the confirmation dialog answers the dialog only: the open edit keeps its draft.
export async function escapeInDialogKeepsTheDraft({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST), recording(SECOND)]);
  await workspace.openRecording(FIRST);
  await workspace.editDocument('summary');
  await driver.focus(EDITOR);
  await driver.press('End');
  await driver.type(' und mehr');
  await eventually(async () => (await workspace.editorValue()) === 'Zusammenfassung und mehr', 'the typed draft');

  await workspace.startRecordingSelection();
  await driver.click(`[data-select-recording="${SECOND}"]`);
  await driver.click('[data-action="delete-selected-recordings"]');
  await driver.waitFor(DIALOG);
  await driver.press('Escape');
  await driver.waitFor(DIALOG, { state: 'detached' });

  await driver.waitFor(EDITOR);
  assert.equal(await workspace.editorValue(), 'Zusammenfassung und mehr');
  assert.notEqual(await workspace.toastText(), 'Bearbeitung verworfen');
  assert.equal(await driver.count('[data-select-recording]'), 2, 'nothing deleted');
}

// Escape while editing cancels the edit and leaves an open menu open.
export async function escapeWhileEditingKeepsTheMenu({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST)]);
  await workspace.editDocument('summary');
  await workspace.openLocalMenu();
  await driver.press('Escape');
  await driver.waitFor(EDITOR, { state: 'detached' });
  assert.equal(await workspace.toastText(), 'Bearbeitung verworfen');
  assert.equal(await driver.visible('[data-local="settings"]'), true, 'the menu is still open');
  await driver.press('Escape');
  await driver.waitFor('[data-local]', { state: 'detached' });
}

// A tab keeps the focus across the render its arrow key causes, so the next arrow works too.
export async function tabsKeepTheFocus({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST)]);
  const activeTab = (selector) => driver.attribute(`${selector}.is-active`, 'data-tab');
  await driver.focus(workspace.tab('summary'));
  for (const expected of ['transcript', 'summary', 'transcript']) {
    await driver.press('ArrowRight');
    await eventually(async () => (await activeTab('[data-tab]')) === expected, `the ${expected} tab shown`);
    await eventually(async () => (await workspace.focusedData('tab')) === expected, `the ${expected} tab focused`);
  }
  await driver.focus('[data-sidebar="recordings"]');
  for (const [key, expected] of [
    ['ArrowRight', 'reports'],
    ['ArrowLeft', 'recordings'],
  ]) {
    await driver.press(key);
    await eventually(async () => (await workspace.focusedData('sidebar')) === expected, `the ${expected} list focused`);
  }
}

// A render while the title is edited in place (a progress message of the recording's job)
// keeps the field and what was typed. Needs the test to send an engine event: Chromium only.
export async function inlineTitleSurvivesARender({ driver, deliverEvent }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST, { audioPath: '/stand-in/aufnahme.vault' })]);
  // The recording's job in flight: a transcript made anew whose engine call never answers. (An
  // entry stored as processing is no job of this page; it is shown as interrupted.)
  await driver.evaluate(() => {
    const transport = window.__TAVRINO_IPC__;
    const invoke = transport.invoke;
    transport.invoke = (command, args) => (command === 'run_engine' ? new Promise(() => {}) : invoke(command, args));
  });
  await driver.click('[data-action="toggle-document-menu"]');
  await driver.click('[data-document-menu] [data-action="new-transcript"]');
  await driver.waitFor('[data-processing-message]');
  const title = `[data-edit-session-title="${FIRST}"]`;
  await driver.click(title);
  await driver.press('End');
  await driver.type(' Neu');
  await deliverEvent('engine-progress', { stage: 'summary', message: 'Zusammenfassung wird erstellt' });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await driver.type(' Zwei');
  await driver.press('Enter');
  await eventually(async () => (await driver.text(title)) === `Sitzung ${FIRST} Neu Zwei`, 'the whole typed title');
  await eventually(
    async () => (await driver.text('[data-processing-message]')) === 'Zusammenfassung wird erstellt',
    'the held render drawn after the edit',
  );
  await eventually(
    async () => (await workspace.storedWorkspace()).recordings[0].title === `Sitzung ${FIRST} Neu Zwei`,
    'the title saved',
  );
}
inlineTitleSurvivesARender.engines = ['chromium'];

// Entries that are no records are drawn as damaged; the rest works and the damaged ones are
// stored again as they were.
export async function damagedRecordsKeepTheRestUsable({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [null, recording(FIRST), 7]);
  assert.equal(await driver.count('[data-sidebar-list] [data-damaged-entry]'), 2);
  assert.equal((await driver.text('[data-sidebar-list] [data-damaged-entry]')).trim(), 'Dieser Eintrag ist beschädigt.');
  await workspace.openRecording(FIRST);
  await workspace.editDocument('summary');
  await driver.fill(EDITOR, 'Neu geschrieben');
  await workspace.saveEdit();
  await eventually(async () => (await workspace.storedWorkspace()).recordings[1]?.summary === 'Neu geschrieben', 'the edit saved');
  const { recordings } = await workspace.storedWorkspace();
  assert.deepEqual([recordings[0], recordings[2], recordings.length], [null, 7, 3]);
}

// The heading and bullet buttons on a first, empty line add their mark, not a second line feed.
export async function toolbarOnAFirstEmptyLine({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST)]);
  await workspace.editDocument('summary');
  for (const [command, expected] of [
    ['heading', '# \nabc'],
    ['bullet', '- \nabc'],
  ]) {
    await driver.evaluate((css) => {
      const field = document.querySelector(css);
      field.focus();
      field.value = '\nabc';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.setSelectionRange(0, 0);
    }, EDITOR);
    await driver.click(`[data-md-command="${command}"]`);
    assert.equal(await workspace.editorValue(), expected, command);
  }
}

// The one-word heading of the recovery key's card stays inside the card.
export async function longWordsStayInTheirBox({ driver }) {
  const gate = new Gate(driver);
  await driver.waitFor(gate.screen('setup'));
  await gate.setUp(PASSWORD);
  await driver.waitFor('[data-recovery-key]');
  const box = await driver.evaluate(() => {
    const heading = [...document.querySelectorAll('h1')].find((element) => element.textContent.includes('Wiederherstellungsschlüssel'));
    const card = heading.closest('.gate-card');
    const style = getComputedStyle(card);
    return {
      headingRight: heading.getBoundingClientRect().right,
      cardInnerRight: card.getBoundingClientRect().right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth),
      scrollWidth: heading.scrollWidth,
      clientWidth: heading.clientWidth,
      rangeRight: (() => {
        const range = document.createRange();
        range.selectNodeContents(heading);
        return Math.max(...[...range.getClientRects()].map((rect) => rect.right));
      })(),
    };
  });
  assert.ok(box.scrollWidth <= box.clientWidth, `the heading overflows itself: ${JSON.stringify(box)}`);
  assert.ok(box.rangeRight <= box.cardInnerRight + 0.5, `the text runs past the card: ${JSON.stringify(box)}`);
}
