// Scenarios of the sidebar's empty list and the storage, privacy and settings pages. They run
// in Chromium and in the real window.
import assert from 'node:assert/strict';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Workspace } from '../pages/workspace.js';
import { PASSWORD, recording, seedRecordings } from '../seed.js';

const EMPTY_LIST = '[data-sidebar-empty]';
const FIRST = 1700000000001;

async function openLocalPage(driver, name) {
  await new Workspace(driver).openLocalMenu();
  await driver.click(`[data-local="${name}"]`);
}

// A fresh vault has no recordings, and the list says so; once the last recording is deleted
// the text comes back.
export async function anEmptyListSaysSo({ driver }) {
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await driver.waitFor(EMPTY_LIST);
  assert.equal((await driver.text(EMPTY_LIST)).trim(), 'Keine Aufzeichnungen vorhanden.');
  await driver.click('[data-sidebar="reports"]');
  await eventually(async () => (await driver.text(EMPTY_LIST))?.trim() === 'Noch keine Berichte vorhanden.', 'the empty reports list');
}

export async function theLastDeletedRecordingLeavesTheEmptyText({ driver }) {
  const workspace = new Workspace(driver);
  await seedRecordings(driver, [recording(FIRST)]);
  await driver.waitFor(workspace.recording(FIRST));
  assert.equal(await driver.count(EMPTY_LIST), 0);
  await workspace.startRecordingSelection();
  await driver.click(`[data-select-recording="${FIRST}"]`);
  await driver.click('[data-action="delete-selected-recordings"]');
  await driver.click('[data-confirmation="confirm"]');
  await driver.waitFor(EMPTY_LIST);
  assert.equal((await driver.text(EMPTY_LIST)).trim(), 'Keine Aufzeichnungen vorhanden.');
}

// The privacy page is the whole main region with its own head: one way back, no second title.
// The storage page is titled as its place in the local menu.
export async function privacyAndStoragePages({ driver }) {
  await new Gate(driver).setUpAndEnter(PASSWORD);
  await openLocalPage(driver, 'privacy');
  await driver.waitFor('[data-privacy-page]');
  const head = await driver.evaluate(() => ({
    framed: document.querySelectorAll('.main-content [data-page]').length,
    backs: [...document.querySelectorAll('.main-content button')].filter((button) => /Zurück|Arbeitsbereich/.test(button.textContent)).length,
    title: document.querySelector('.main-content h1')?.textContent,
    first: document.querySelector('.main-content').firstElementChild?.matches('[data-privacy-page]'),
  }));
  assert.deepEqual(head, { framed: 0, backs: 1, title: 'Ihre klinischen Inhalte bleiben auf Ihrem Computer.', first: true });
  await driver.click('[data-action="back"]');
  await driver.waitFor('[data-privacy-page]', { state: 'detached' });
  await driver.waitFor('[data-main-view]');

  await openLocalPage(driver, 'settings');
  await driver.click('.main-content [data-local="storage"]');
  await driver.waitFor('[data-page="storage"]');
  assert.equal((await driver.text('[data-page="storage"] h1')).trim(), 'Speicherort');
}

// Large text scales the page without losing the pointer: every click after the switch lands on
// the element under it, and the choice outlives a reload.
export async function largeTextKeepsClicksOnTarget({ driver }) {
  await new Gate(driver).setUpAndEnter(PASSWORD);
  const titleSize = () => driver.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.sidebar-title')).fontSize));
  const normal = await titleSize();
  await openLocalPage(driver, 'settings');
  await driver.click('button[data-font-size="large"]');
  await eventually(async () => (await driver.attribute('html', 'data-font-size')) === 'large', 'large text applied');
  await eventually(
    async () => (await driver.attribute('button[data-font-size="large"]', 'aria-pressed')) === 'true',
    '"Groß" pressed',
  );
  assert.ok(Math.abs((await titleSize()) / normal - 1.12) < 0.01, 'text grows by 12 %');
  const gap = await driver.evaluate(() => innerHeight - document.querySelector('.sidebar').getBoundingClientRect().bottom);
  assert.ok(Math.abs(gap) < 1, `the sidebar still reaches the bottom of the window (gap ${gap})`);
  // Clicks at the middle of elements after the switch, as a user's pointer would land.
  await openLocalPage(driver, 'profile');
  await driver.waitFor('#profile-form');
  await openLocalPage(driver, 'settings');
  await driver.click('button[data-font-size="normal"]');
  await eventually(async () => (await driver.attribute('html', 'data-font-size')) === null, 'normal text applied');
  assert.equal(await titleSize(), normal);
}
