// Reports in both engines: a PDF becomes a report in the preview, and its Word export lands in
// the Downloads folder.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { eventually } from '../eventually.js';
import { Gate } from '../pages/gate.js';
import { Reports } from '../pages/reports.js';
import { PASSWORD } from '../seed.js';

export const REPORT_TEMPLATE = 'PTV-3 Bericht an den Gutachter';
export const MODEL_ANSWER = 'Bericht des Modells';
// What the back end needs for this scenario: the language-model stand-in with its answer and
// the model files.
export const REPORT_APP_OPTIONS = { models: true, env: { TAVRINO_LLAMA_STANDIN_ANSWER: MODEL_ANSWER } };

export async function reportFromPdfToWord(app) {
  await new Gate(app.driver).setUpAndEnter(PASSWORD);
  await reportFromPdfExported(app);
}

// From the open workspace: the PDF made into a report, which is exported. Without an XDG user
// folder for downloads, the back end writes into ~/Downloads.
export async function reportFromPdfExported({ driver, home }) {
  const downloads = join(home, 'Downloads');
  const reports = new Reports(driver);
  await reports.open();
  await reports.chooseTemplate(REPORT_TEMPLATE);
  await reports.dropFixtures('docs', ['befund.pdf']);
  await eventually(async () => (await reports.chosenDocuments()).length === 1, 'the PDF chosen');
  await reports.generate();
  await eventually(async () => (await reports.status()) === 'Abgeschlossen', 'the report completed', 90000);
  assert.match(await reports.documentText(), new RegExp(MODEL_ANSWER));

  await reports.exportWord();
  await driver.waitFor('#tavrino-confirmation');
  await driver.click('#tavrino-confirmation .primary-button');
  const file = join(downloads, `${REPORT_TEMPLATE}.doc`);
  await eventually(async () => (await readdir(downloads).catch(() => [])).includes(`${REPORT_TEMPLATE}.doc`), 'the export in Downloads');
  assert.match(await readFile(file, 'utf8'), new RegExp(`^<!doctype html>[^]*${MODEL_ANSWER}`));
}
