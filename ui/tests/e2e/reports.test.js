// Reports against the real back end: documents go up in pieces, are read by the back end and
// written into a report by the language-model stand-in; cancel, retry and the drop zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { PASSWORD } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { ReportsPage } from './pages/reports-page.js';
import { openChromiumApp } from './harness/shared-app.js';
import { REPORT_APP_OPTIONS, reportFromPdfToWord } from '../shared/scenarios/reports.js';

const TEMPLATE = 'PTV-3 Bericht an den Gutachter';
const MODEL_ANSWER = 'Bericht des Modells';

async function openReports(env = {}) {
  const app = await openTavrino({ models: true, env: { TAVRINO_LLAMA_STANDIN_ANSWER: MODEL_ANSWER, ...env } });
  await app.goto();
  await new GatePage(app.page).setUpAndEnter(PASSWORD);
  await eventually(() => callsOf(app.calls, 'save_workspace').length > 0, 'the workspace loaded');
  const reports = new ReportsPage(app.page);
  await reports.open();
  return { app, reports };
}

test('chromium: a report from a PDF to the preview and its Word export in Downloads', async (t) => {
  const app = await openChromiumApp(REPORT_APP_OPTIONS);
  t.after(() => app.close());
  await reportFromPdfToWord(app);
});

const answered = async (call) => JSON.parse(await call.answer);
const engineRequests = (calls) => callsOf(calls, 'run_engine').map((call) => call.args.request);

test('a report from a DOCX and a PDF reaches the preview, and its uploads are released', async (t) => {
  const { app, reports } = await openReports();
  t.after(() => app.close());
  const { page } = app;

  assert.equal(await page.locator('[data-report-hint]').count(), 1, 'without a template only the hint shows');
  await reports.chooseTemplate(TEMPLATE);
  await reports.choose('patient', 'm');
  await reports.chooseDocuments('befund.pdf', 'verlauf.docx');
  assert.deepEqual(await reports.chosenDocuments.allTextContents(), ['befund.pdf', 'verlauf.docx']);
  await reports.generate();

  await eventually(async () => (await reports.status.textContent()) === 'Abgeschlossen', 'the report completed', 90000);
  assert.match(await reports.documentBody.textContent(), new RegExp(MODEL_ANSWER));
  assert.deepEqual(await reports.listStates().allTextContents(), ['Abgeschlossen']);
  assert.match(await page.locator('[data-report]').textContent(), /Dokumentquelle/);

  const begun = callsOf(app.calls, 'begin_report_upload');
  assert.deepEqual(
    begun.map((call) => call.args),
    [
      { filename: 'befund.pdf', size: 807 },
      { filename: 'verlauf.docx', size: 1072 },
    ],
  );
  const handles = await Promise.all(begun.map(async (call) => (await answered(call)).ok));
  const extraction = await answered(callsOf(app.calls, 'extract_report_documents')[0]);
  assert.match(extraction.ok, /^Quelle: befund\.pdf\n[^]*Antriebslosigkeit[^]*\n\nQuelle: verlauf\.docx\n[^]*Rueckfallprophylaxe/);
  const [request] = engineRequests(app.calls);
  assert.equal(request.operation, 'process_report');
  assert.equal(request.source_text, extraction.ok);
  assert.match(request.report_prompt, /KBV, Muster PTV 3/);
  assert.match(request.report_prompt, /der Patient/);
  await eventually(() => callsOf(app.calls, 'release_report_uploads').length === 1, 'the uploads released');
  assert.deepEqual(callsOf(app.calls, 'release_report_uploads')[0].args, { handles });
  await eventually(
    () => callsOf(app.calls, 'save_workspace').some((call) => call.args.workspace.reports?.[0]?.status === 'COMPLETED'),
    'the finished report saved',
  );
});

test('the documents drop zone takes PDF and DOCX up to three and says why it took no more', async (t) => {
  const { app, reports } = await openReports();
  t.after(() => app.close());
  await reports.chooseTemplate(TEMPLATE);

  await reports.drop('docs', [{ name: 'scan.png' }, { name: 'foto.JPG' }, 'befund.pdf']);
  await eventually(async () => (await reports.chosenDocuments.count()) === 1, 'the PDF taken');
  assert.match(await reports.toast.textContent(), /Das Mac-Modell verarbeitet nur Text\. Bitte laden Sie PDF- oder DOCX-Dateien statt Bildern hoch\./);

  await reports.drop('docs', ['verlauf.docx']);
  await reports.drop('docs', [{ name: 'c.pdf' }, { name: 'd.PDF' }]);
  await eventually(async () => (await reports.chosenDocuments.count()) === 3, 'three documents');
  assert.match(await reports.toast.textContent(), /Für einen Bericht sind maximal 3 Dateien möglich\. 1 Datei wurde übernommen\./);

  await reports.drop('docs', [{ name: 'e.docx' }]);
  await eventually(
    async () => /Bitte entfernen Sie zuerst eine ausgewählte Datei\./.test(await reports.toast.textContent()),
    'the notice for a full list',
  );
  await reports.removeDocument(0);
  // The list is drawn again on the next frame, not at the click.
  await eventually(async () => (await reports.chosenDocuments.count()) === 2, 'the first document removed');
  assert.deepEqual(await reports.chosenDocuments.allTextContents(), ['verlauf.docx', 'c.pdf']);

  // A name holding markup is drawn as text.
  await reports.drop('docs', [{ name: '<img src=x onerror="window.__injected=1">.pdf' }]);
  await eventually(async () => (await reports.chosenDocuments.count()) === 3, 'the odd name taken');
  assert.equal(await reports.chosenDocuments.nth(2).textContent(), '<img src=x onerror="window.__injected=1">.pdf');
  assert.equal(await app.page.evaluate(() => window.__injected), undefined);

  // The salutation survives a switch of the source card.
  await reports.choose('patient', 'm');
  await reports.switchSource('audio');
  await reports.switchSource('files');
  assert.equal(await app.page.locator('#report-patient').inputValue(), 'm');
});

test('a report cancelled while the model writes stays cancelled; the retry waits for it and completes', async (t) => {
  const { app, reports } = await openReports({ TAVRINO_LLAMA_STANDIN_MODE: 'slow', TAVRINO_LLAMA_STANDIN_DELAY_MS: '3000' });
  t.after(() => app.close());
  await reports.chooseTemplate(TEMPLATE);
  await reports.chooseDocuments('befund.pdf', 'verlauf.docx');
  await reports.generate();

  await eventually(() => engineRequests(app.calls).length === 1, 'the engine job sent', 60000);
  // The page sends its next engine job only after this answer reached it, so when the answer
  // leaves the back end no second job may have been sent yet.
  const [first] = callsOf(app.calls, 'run_engine');
  const enginesWhenFirstEnded = first.answer.then(() => callsOf(app.calls, 'run_engine').length);
  await reports.cancel();
  await eventually(async () => (await reports.status.textContent()) === 'Abgebrochen', 'the report shown as cancelled');
  assert.match(await reports.failure.textContent(), /Verarbeitung abgebrochen[^]*Die Verarbeitung wurde abgebrochen\. Ihre ausgewählten Quellen bleiben erhalten\./);
  assert.match(await reports.toast.textContent(), /Verarbeitung abgebrochen\. Die Quelldateien bleiben lokal erhalten\./);
  assert.equal(callsOf(app.calls, 'release_report_uploads').length, 0, 'the back end still reads the uploads');

  await app.page.locator('[data-report-failure] [data-action="retry-report"]').click();
  assert.equal(await enginesWhenFirstEnded, 1, 'the retry waited for the cancelled job');
  assert.match((await first.answer), /"ok"/, 'the cancelled job finished in the back end');
  await eventually(() => callsOf(app.calls, 'release_report_uploads').length >= 1, 'the cancelled job released its uploads', 30000);

  await eventually(async () => (await reports.status.textContent()) === 'Abgeschlossen', 'the retry completed', 90000);
  assert.deepEqual(await reports.listStates().allTextContents(), ['Abgeschlossen', 'Abgebrochen']);
  await eventually(() => callsOf(app.calls, 'release_report_uploads').length === 2, 'both jobs released their uploads');
});

// 16 kHz mono 16-bit PCM WAV of a sine tone.
function toneWav(hz, seconds) {
  const samples = Math.round(16000 * seconds);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(16000, 24);
  wav.writeUInt32LE(32000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let index = 0; index < samples; index += 1) {
    wav.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * hz * index) / 16000)), 44 + index * 2);
  }
  return wav;
}

test('a report from an audio file: stored encrypted, transcribed, written, and no recording made', async (t) => {
  const { app, reports } = await openReports();
  t.after(() => app.close());
  await reports.chooseTemplate(TEMPLATE);
  await reports.switchSource('audio');
  await reports.drop('report-audio', [{ name: 'diktat.wav', bytes: toneWav(440, 2) }]);
  await eventually(async () => (await app.page.locator('[data-report-audio]').count()) === 1, 'the audio chosen');
  assert.match(await app.page.locator('[data-report-audio]').textContent(), /diktat\.wav/);
  await reports.generate();

  await eventually(async () => (await reports.status.textContent()) === 'Abgeschlossen', 'the report completed', 90000);
  assert.deepEqual(
    engineRequests(app.calls).map((request) => request.operation),
    ['transcribe_recording', 'process_report'],
  );
  const [stored] = callsOf(app.calls, 'store_audio');
  assert.equal(stored.args.filename, 'diktat.wav');
  const storedPath = (await answered(stored)).ok;
  assert.equal(engineRequests(app.calls)[0].audio_path, storedPath);
  assert.match(engineRequests(app.calls)[1].source_text, /ton 440/);
  const audioFolder = join(app.home, 'data', 'de.tavrino.lokal', 'audio');
  assert.deepEqual((await readdir(audioFolder)).filter((name) => name.endsWith('.vault')).length, 1);
  assert.match(await app.page.locator('[data-report]').textContent(), /Audio-Diktat/);
  assert.equal(callsOf(app.calls, 'begin_report_upload').length, 0);
  await eventually(
    () => callsOf(app.calls, 'save_workspace').some((call) => call.args.workspace.reports?.[0]?.status === 'COMPLETED'),
    'the finished report saved',
  );
  const saved = callsOf(app.calls, 'save_workspace').at(-1).args.workspace;
  assert.deepEqual(saved.recordings, []);
});
