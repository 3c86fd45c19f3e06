// A practice's whole way through the program, once, in the real window: first start and the
// vault, the onboarding with both models downloaded, a session recorded from the sound of the
// call, processed into transcript and documentation, an edit that outlives lock and unlock, the
// documentation in Word, a report from a PDF, and the theme after a restart of the program.
// The app is opened with the onboarding kept, the back end pointed at the stand-in hub, the
// real capture program and a private sound server; `app.playTone(hertz, seconds)` plays into it.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { DOCUMENTATION_MODEL, Models, ONBOARDING, Onboarding, SPEECH_MODEL } from '../pages/models.js';
import { Recordings } from '../pages/recordings.js';
import { Settings } from '../pages/settings.js';
import { SHELL, Workspace } from '../pages/workspace.js';
import { MODEL_ANSWER, reportFromPdfExported } from './reports.js';
import { PASSWORD } from '../seed.js';

const DONE = 'Verarbeitung abgeschlossen';
const EDITED = 'Von Hand notiert: Termin in zwei Wochen.';
// The speech stand-in names the tone it hears to the nearest 10 Hz; a recording at a wrong rate
// or with samples lost would name another.
const TONE = 660;

export async function firstStartToReportsAndARestart(app) {
  const { driver, home } = app;
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const recordings = new Recordings(driver);
  const models = new Models(driver);
  const settings = new Settings(driver);

  await gate.setUpAndEnter(PASSWORD);
  await new Onboarding(driver).completeWithBothDownloads('Dr. Weber');
  await models.open();
  for (const id of [SPEECH_MODEL, DOCUMENTATION_MODEL]) await models.waitInstalled(id);

  // The session's sound, captured natively while the tone plays into the sound server. The tone
  // fills the middle of the recording, where the speech stand-in listens.
  await recordings.openCapture();
  await recordings.startSessionRecording();
  await app.playTone(TONE, 8);
  await recordings.stopRecording();
  await eventually(async () => /Videositzung .*\.m4a/.test(await recordings.pendingFiles()), 'the recording pending', 30000);
  const id = await recordings.processPending();
  await eventually(async () => (await recordings.status()) === DONE, 'the processing to end', 120000);
  await eventually(async () => (await recordings.document()).includes(MODEL_ANSWER), 'the documentation');
  await recordings.showTab('transcript');
  await eventually(async () => (await recordings.document()).includes(`ton ${TONE}`), 'the transcript of the tone');

  await recordings.showTab('summary');
  await workspace.editDocument('summary');
  await driver.fill('[data-document-editor]', EDITED);
  await workspace.saveEdit();
  await driver.waitFor('[data-document-editor]', { state: 'detached' });
  await workspace.lock();
  await gate.unlock(PASSWORD);
  await driver.waitFor(SHELL);
  await workspace.openRecording(id);
  await recordings.showTab('summary');
  assert.ok((await recordings.document()).includes(EDITED), 'the edit kept through lock and unlock');

  await driver.click('[data-action="download-summary"]');
  await recordings.confirm();
  // The file is named after the entry's title, which carries the time of the recording.
  const downloads = join(home, 'Downloads');
  const exported = async () => (await readdir(downloads).catch(() => [])).filter((name) => name.endsWith(' Zusammenfassung.doc'));
  await eventually(async () => (await exported()).length === 1, 'the documentation in Downloads', 20000);
  const [word] = await exported();
  assert.match(word, /^Videositzung /);
  assert.match(await readFile(join(downloads, word), 'utf8'), /^<!doctype html>[^]*Von Hand notiert: Termin in zwei Wochen\./);

  await reportFromPdfExported(app);

  await settings.open();
  await settings.chooseTheme('dark');
  await eventually(async () => (await settings.theme()) === 'dark', 'the dark theme');
  await app.restart();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await driver.waitFor(SHELL);
  assert.equal(await settings.theme(), 'dark', 'the theme kept through the restart');
  assert.equal(await driver.count(ONBOARDING), 0, 'the onboarding stays done');
  await workspace.openRecording(id);
  await recordings.showTab('summary');
  assert.ok((await recordings.document()).includes(EDITED), 'the edit kept through the restart');
}
firstStartToReportsAndARestart.engines = ['webkit'];
