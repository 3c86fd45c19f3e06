// Recordings against the real back end with the engine's stand-in programs: a chosen file is
// stored, processed and shown; both halves are regenerated; the documentation is exported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { callsOf, eventually, openTavrino } from './harness/tavrino-page.js';
import { PASSWORD } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { RecordingsPage } from './pages/recordings-page.js';

// A 16 kHz mono 16-bit WAV holding a sine; the stand-in speech tool answers "ton <Hz>".
function toneWav(hz, seconds) {
  const samples = Math.round(16000 * seconds);
  const bytes = Buffer.alloc(44 + 2 * samples);
  bytes.write('RIFF', 0, 'ascii');
  bytes.writeUInt32LE(36 + 2 * samples, 4);
  bytes.write('WAVEfmt ', 8, 'ascii');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(16000, 24);
  bytes.writeUInt32LE(32000, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36, 'ascii');
  bytes.writeUInt32LE(2 * samples, 40);
  for (let index = 0; index < samples; index += 1) {
    bytes.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * hz * index) / 16000)), 44 + 2 * index);
  }
  return bytes;
}

async function openUnlocked(t, options = {}) {
  const app = await openTavrino({ models: true, ...options });
  t.after(() => app.close());
  // The page passes bytes as Uint8Array; this test transport sends JSON, in which the router
  // reads bytes as arrays of numbers. Drop once the harness carries typed arrays itself.
  await app.page.addInitScript(() => {
    // The first-run introduction is not what this scenario is about.
    localStorage.setItem('tavrino-onboarding-complete', 'true');
    const transport = window.__TAVRINO_IPC__;
    const invoke = transport.invoke;
    transport.invoke = (cmd, args = {}) =>
      invoke(
        cmd,
        Object.fromEntries(
          Object.entries(args).map(([key, value]) => [key, value instanceof Uint8Array ? Array.from(value) : value]),
        ),
      );
  });
  await app.goto();
  await new GatePage(app.page).setUpAndEnter(PASSWORD);
  return { app, recordings: new RecordingsPage(app.page) };
}

const engineRequests = (calls) => callsOf(calls, 'run_engine').map((call) => call.args.request);

test('a chosen file is processed, regenerated and exported', async (t) => {
  const { app, recordings } = await openUnlocked(t);
  await recordings.openCapture();
  await recordings.chooseFiles([
    { name: 'Sitzung drei.wav', mimeType: 'audio/wav', buffer: toneWav(440, 2) },
    { name: 'Notiz.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF') },
  ]);
  await recordings.pendingFiles.first().waitFor();
  assert.equal(await recordings.pendingFiles.count(), 1);
  assert.equal(
    await recordings.captureError.textContent(),
    'Einige Dateien sind keine unterstützten Audio- oder Videoformate.',
  );
  await recordings.startProcessing();
  await eventually(
    async () => (await recordings.status.textContent()) === 'Verarbeitung abgeschlossen',
    'the processing to end',
    60000,
  );
  assert.match(await recordings.documentBody.textContent(), /Antwort des Modells/);
  // The sidebar entry follows its record out of processing.
  await eventually(
    async () => (await recordings.page.locator('.sidebar [data-state-mark="done"]').count()) === 1,
    'the sidebar entry to show the finished state',
  );
  await recordings.showTab('transcript');
  assert.match(await recordings.documentBody.textContent(), /ton 440/);
  const [stored] = callsOf(app.calls, 'store_audio');
  assert.equal(stored.args.filename, 'Sitzung drei.wav');
  const [processed] = engineRequests(app.calls);
  assert.equal(processed.operation, 'process_recording');
  assert.match(processed.audio_path, /\.vault$/);

  await recordings.documentAction('new-transcript');
  await eventually(
    () => engineRequests(app.calls).some((request) => request.operation === 'transcribe_recording'),
    'a new transcript',
    60000,
  );
  await eventually(
    async () => (await recordings.status.textContent()) === 'Verarbeitung abgeschlossen',
    'the new transcript to end',
    60000,
  );

  await recordings.documentAction('new-summary');
  await eventually(
    () => engineRequests(app.calls).some((request) => request.operation === 'summarize_transcript'),
    'a new documentation',
    60000,
  );
  const summarize = engineRequests(app.calls).find((request) => request.operation === 'summarize_transcript');
  assert.equal(summarize.source_text, 'ton 440');
  await eventually(
    async () => (await recordings.status.textContent()) === 'Verarbeitung abgeschlossen',
    'the new documentation to end',
    60000,
  );

  await recordings.showTab('summary');
  await recordings.action('download-summary').click();
  await recordings.confirmDialog();
  await eventually(() => callsOf(app.calls, 'save_export').length === 1, 'the export', 20000);
  const [exported] = callsOf(app.calls, 'save_export');
  assert.equal(exported.args.filename, 'Sitzung drei Zusammenfassung.doc');
  const path = JSON.parse(await exported.answer).ok;
  const file = join(app.home, 'Downloads', 'Sitzung drei Zusammenfassung.doc');
  assert.equal(path, file);
  assert.ok(existsSync(file), file);
  const content = readFileSync(file, 'utf8');
  assert.ok(content.startsWith('<!doctype html><html><head><meta charset="utf-8"><style>'));
  assert.match(content, /Antwort des Modells/);
});
