// The harness gives the page what the engine's jobs need: the stand-in programs in the engine
// folder, stand-in models and a fixed hardware reading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { access, constants } from 'node:fs/promises';
import { join } from 'node:path';
import { ENGINE_PROGRAMS, openTavrino } from './harness/tavrino-page.js';

const invoke = (page, cmd, args) =>
  page.evaluate(([name, values]) => window.__TAVRINO_IPC__.invoke(name, values).catch((error) => ({ error })), [cmd, args]);

test('a job runs in Chromium against the stand-in language-model server, on the test hardware', async (t) => {
  for (const [variable] of ENGINE_PROGRAMS) assert.ok(process.env[variable], `${variable} names a built program`);
  const app = await openTavrino({ models: true });
  t.after(() => app.close());
  await app.goto();
  for (const [, name] of ENGINE_PROGRAMS) await access(join(app.engineFolder, name), constants.X_OK);

  const hardware = await invoke(app.page, 'hardware_profile', {});
  assert.equal(hardware.total_memory_gb, 32);
  const answer = await invoke(app.page, 'run_engine', {
    request: { operation: 'summarize_transcript', source_text: 'Patientin berichtet von Schlafproblemen.', llm_model_id: 'lfm2-5-24b-a2b-ud-iq3-xxs' },
  });
  assert.deepEqual(answer, { summary: 'Antwort des Modells' });
});
