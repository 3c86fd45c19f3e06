// The reports scenario in the real window; the same scenario runs in Chromium
// (tests/e2e/reports.test.js).
import { test } from 'node:test';
import { REPORT_APP_OPTIONS, reportFromPdfToWord } from '../shared/scenarios/reports.js';
import { openRealWindow } from './harness/real-window.js';

test('real window: a report from a PDF to the preview and its Word export in Downloads', async (t) => {
  const app = await openRealWindow(REPORT_APP_OPTIONS);
  t.after(() => app.close());
  await reportFromPdfToWord(app);
});
