// Page render costs in Chromium against the real back end, for a large workspace (1,000
// recordings, 200 reports) and, in the same run, an empty workspace (with one recording for the
// editing rounds):
//   - unlock to first complete render: from the moment the page has the unlock answer to the end
//     of the animation frame that has built the whole shell with every list entry, and the part
//     of it after the workspace answer arrived, and the part before it (the back end and the test
//     transport: the router host's line, the page server, Chromium's fetch);
//   - render after a keystroke in the editor: the frame work (render and after-render hooks) of
//     the next render once a key was typed, which rebuilds the main region around the kept
//     editor.
// Needs TAVRINO_ROUTER_HOST and TAVRINO_PAGE_DIST (the launcher sets both).
import { createServer } from 'node:http';
import { callsOf, eventually, openTavrino } from '../../ui/tests/e2e/harness/tavrino-page.js';
import { GatePage } from '../../ui/tests/e2e/pages/gate-page.js';

const PASSWORD = 'bench-passwort-12';
const UNLOCK_ROUNDS = 7;
const KEY_ROUNDS = 40;

const SENTENCE = 'Die Patientin berichtet über Schlafprobleme und eine Zunahme der Anspannung im Alltag. ';

function workspaceOf(templates, recordingCount, reportCount) {
  const base = 1_765_000_000_000;
  const recordings = Array.from({ length: recordingCount }, (_, index) => ({
    id: base + index * 1000 + 17,
    title: `Sitzung ${index + 1}`,
    date: '12.12.26, 15:10',
    processedAt: base + index * 1000,
    duration: '48:12',
    status: 'COMPLETED',
    person: index % 2 ? 'Herr' : 'Frau',
    processingStage: 'summary',
    processingError: '',
    processingDetails: '',
    processingMessage: '',
    transcript: SENTENCE.repeat(24).trim(),
    sentences: [],
    summary: `## Anlass\n${SENTENCE.repeat(3)}\n\n## Verlauf\n- ${SENTENCE}\n- ${SENTENCE}\n\n**Vereinbarung:** ${SENTENCE}`,
    documentationTemplateId: 101,
    audioPath: `/nicht/vorhanden/audio/${base + index}-sitzung.m4a.vault`,
  }));
  const reports = Array.from({ length: reportCount }, (_, index) => ({
    id: base + index * 1000 + 29,
    source: 'files',
    title: 'Fortführungsantrag',
    date: '12.12.2026',
    template: 'Fortführungsantrag',
    status: 'COMPLETED',
    lifecycle: 'completed',
    stage: '',
    content: `## Bericht\n${SENTENCE.repeat(30)}`,
    error: '',
  }));
  return { ...templates, recordings, reports };
}

// Frame timing inside the page: every animation-frame callback is timed, and the end of the
// frame that first shows the complete shell after the unlock answer is noted.
function installProbe(expectedEntries) {
  const probe = { unlockedAt: null, loadedAt: null, renderedAt: null, frameWork: 0, longestFrame: 0 };
  window.__benchProbe = probe;
  const ipc = window.__TAVRINO_IPC__;
  for (const name of ['invoke', 'invokeText']) {
    const call = ipc[name];
    if (typeof call !== 'function') continue;
    ipc[name] = (cmd, args) =>
      call(cmd, args).then((answer) => {
        if (cmd === 'unlock_vault') probe.unlockedAt = performance.now();
        if (cmd === 'load_workspace' && probe.unlockedAt !== null) probe.loadedAt = performance.now();
        return answer;
      });
  }
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    request((time) => {
      const start = performance.now();
      try {
        callback(time);
      } finally {
        const took = performance.now() - start;
        probe.frameWork += took;
        probe.longestFrame = Math.max(probe.longestFrame, took);
        if (probe.unlockedAt !== null && probe.renderedAt === null) {
          // Entries only: the list also holds group labels (by day) between them.
          const list = document.querySelector('[data-sidebar-list]');
          if (list && list.querySelectorAll('.sidebar-item').length === expectedEntries) probe.renderedAt = performance.now();
        }
      }
    });
}

// The reference for the answer's way: this Chromium fetching the same bytes from a bare
// loopback server, with no back end, router host or page script in the way.
async function bareReceive(context, text) {
  const body = Buffer.from(text, 'utf8');
  const server = createServer((request, response) => {
    if (request.url === '/answer') {
      response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length }).end(body);
    } else {
      response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bare</title>');
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const page = await context.newPage();
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    return await page.evaluate(async (rounds) => {
      const times = [];
      for (let round = 0; round < rounds; round += 1) {
        const start = performance.now();
        await (await fetch('/answer')).arrayBuffer();
        times.push(performance.now() - start);
      }
      return times;
    }, UNLOCK_ROUNDS);
  } finally {
    await page.close();
    await new Promise((done) => server.close(done));
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The editing rounds need a recording to edit: an empty workspace is measured with one.
async function measure(label, recordingCount, reportCount, editRecordingCount = recordingCount) {
  const app = await openTavrino();
  try {
    const { page, calls } = app;
    const gate = new GatePage(page);
    await page.addInitScript(installProbe, recordingCount);
    await app.goto();
    await gate.setUpAndEnter(PASSWORD);
    await eventually(() => callsOf(calls, 'save_workspace').length === 1, 'the first save');
    const { workspace } = callsOf(calls, 'save_workspace')[0].args;
    const templates = { documentationTemplates: workspace.documentationTemplates, reportTemplates: workspace.reportTemplates };
    const stored = await app.host.call('save_workspace', { workspace: workspaceOf(templates, recordingCount, reportCount) });
    if ('error' in stored) throw new Error(stored.error);

    // The back end's own part: the load answer through the router host, without the page.
    const backEnd = [];
    for (let round = 0; round < UNLOCK_ROUNDS; round += 1) {
      const start = performance.now();
      await app.host.callText('load_workspace');
      backEnd.push(performance.now() - start);
    }

    const bare = await bareReceive(page.context(), await app.host.callText('load_workspace'));

    const unlock = [];
    const pageOnly = [];
    const trip = [];
    for (let round = 0; round < UNLOCK_ROUNDS; round += 1) {
      await page.reload();
      await gate.unlock(PASSWORD);
      await page.waitForFunction(() => window.__benchProbe.renderedAt !== null, null, { timeout: 60000 });
      const probe = await page.evaluate(() => window.__benchProbe);
      unlock.push(probe.renderedAt - probe.unlockedAt);
      pageOnly.push(probe.renderedAt - probe.loadedAt);
      trip.push(probe.loadedAt - probe.unlockedAt);
    }

    if (editRecordingCount !== recordingCount) {
      const edited = await app.host.call('save_workspace', { workspace: workspaceOf(templates, editRecordingCount, reportCount) });
      if ('error' in edited) throw new Error(edited.error);
      await page.reload();
      await gate.unlock(PASSWORD);
      await page.locator('.app-shell').waitFor();
    }
    await page.locator('[data-action="edit-document"][data-document="summary"]').click();
    await page.locator('[data-document-editor]').waitFor();
    await page.locator('[data-document-editor]').focus();
    const keystroke = [];
    const keystrokeFrames = [];
    for (let round = 0; round < KEY_ROUNDS; round += 1) {
      await page.keyboard.type('x');
      await page.evaluate(() => {
        window.__benchProbe.frameWork = 0;
        window.__benchProbe.longestFrame = 0;
      });
      await app.deliverEvent('engine-progress', { stage: 'summary', message: 'Wird erstellt' });
      // The render runs on the next frame and the after-render work on the two after it.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
      const { frameWork, longestFrame } = await page.evaluate(() => window.__benchProbe);
      keystroke.push(longestFrame);
      keystrokeFrames.push(frameWork);
    }
    const kept = await page.evaluate(() => document.querySelector('[data-document-editor]')?.value.endsWith('x'.repeat(40)));
    if (!kept) throw new Error('the editor lost typed text during the measurement');
    return {
      label,
      unlock: median(unlock),
      pageOnly: median(pageOnly),
      trip: median(trip),
      backEnd: median(backEnd),
      bare: median(bare),
      keystroke: median(keystroke),
      keystrokeFrames: median(keystrokeFrames),
    };
  } finally {
    await app.close();
  }
}

const baseline = await measure('empty workspace', 0, 0, 1);
const large = await measure('1,000 recordings + 200 reports', 1000, 200);
const ms = (value) => `${value.toFixed(2)} ms`;
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');
console.log(`bench_page_render (medians; Chromium ${UNLOCK_ROUNDS} unlocks, ${KEY_ROUNDS} keystrokes)`);
const line = (name, key, aim) =>
  console.log(
    `${name}: ${large.label} ${ms(large[key])}, ${baseline.label} ${ms(baseline[key])}, ` +
      `ratio ${ratio(large[key], baseline[key])}${aim}`,
  );
line('unlock answer -> first complete render', 'unlock', ' (aim < 100 ms)');
line('  of which after the workspace answer arrived (parse, checks, migration, saver text, render)', 'pageOnly', '');
line('  before it: the workspace answer asked and on its way (router host and this harness)', 'trip', '');
line('  load answer of the back end alone (router host, no page)', 'backEnd', '');
line("  Chromium's own fetch of as many bytes from a bare loopback server (no back end, no page)", 'bare', '');
line('render after a keystroke in the editor (the render frame)', 'keystroke', ' (aim < 4 ms)');
line('  all frame work of that render (render and after-render hooks)', 'keystrokeFrames', '');
