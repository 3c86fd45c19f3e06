// The unlocked page against the real back end: stored text never becomes markup, an open editor
// survives renders, preferences survive a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, eventually } from './harness/tavrino-page.js';
import { PASSWORD, openWith, recording } from './harness/seeded-workspace.js';
import { GatePage } from './pages/gate-page.js';
import { WorkspacePage } from './pages/workspace-page.js';

const HOSTILE_TITLE = '<img src=x onerror="window.__injected=1"><b>Fett</b> & \'Zitat\'';

test('a title and a document holding markup are shown as text', async (t) => {
  const app = await openWith([
    recording(1700000000001, {
      title: HOSTILE_TITLE,
      summary: '## Befund\n<script>window.__injected=2</script>\n- **fett** <i>x</i>',
    }),
  ]);
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  assert.equal(await workspace.recordingTitle().textContent(), HOSTILE_TITLE);
  assert.equal(await page.locator('.sidebar .item-title').first().textContent(), HOSTILE_TITLE);
  assert.equal(await page.locator('.crumb-current').textContent(), HOSTILE_TITLE);
  const body = workspace.documentBody;
  assert.equal(await body.locator('h3').textContent(), 'Befund');
  assert.match(await body.textContent(), /<script>window.__injected=2<\/script>/);
  assert.equal(await body.locator('strong').textContent(), 'fett');
  assert.equal(await page.locator('.main-content img, .main-content script, .main-content i, .sidebar img:not(.brand-mark)').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
});

test('a progress event while typing keeps the typed text, the caret and the focus', async (t) => {
  const app = await openWith([recording(1700000000002, { summary: 'Erste Zeile' })]);
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  await workspace.editDocument('summary');
  const editor = workspace.editor;
  await eventually(() => editor.evaluate((field) => document.activeElement === field), 'the editor focused');
  await page.keyboard.type(' und mehr');
  await editor.evaluate((field) => {
    field.setSelectionRange(5, 8);
    window.__editorBefore = field;
    window.__headerBefore = document.querySelector('.detail-header');
  });

  await app.deliverEvent('engine-progress', { stage: 'summary', message: 'Wird erstellt' });
  await eventually(
    () => page.evaluate(() => !document.querySelector('.detail-header')?.isConnected || document.querySelector('.detail-header') !== window.__headerBefore),
    'the main region replaced',
  );
  const after = await editor.evaluate((field) => ({
    same: field === window.__editorBefore,
    focused: document.activeElement === field,
    value: field.value,
    selection: [field.selectionStart, field.selectionEnd],
  }));
  assert.deepEqual(after, { same: true, focused: true, value: 'Erste Zeile und mehr', selection: [5, 8] });
  // The rebuilt region around the kept editor holds each piece once, in the markup's order.
  const pieces = await page.evaluate(() =>
    [...document.querySelectorAll('.main-content .detail-header, .main-content .document-tabs, .main-content .document-actions, .main-content .markdown-toolbar, .main-content [data-document-editor]')].map(
      (element) => element.className,
    ),
  );
  assert.deepEqual(pieces, ['detail-header', 'document-tabs', 'document-actions', 'markdown-toolbar', 'document-editor']);

  await page.keyboard.type('X');
  await workspace.saveEdit();
  await eventually(async () => (await workspace.toast.textContent())?.includes('Änderungen gespeichert'), 'the saved notice');
  assert.equal(await workspace.documentBody.textContent(), 'ErsteXile und mehr');
  await eventually(
    () => callsOf(app.calls, 'save_workspace').some((call) => call.args.workspace.recordings?.[0]?.summary === 'ErsteXile und mehr'),
    'the edit saved to the back end',
  );

  // Locking in the middle of an edit keeps the draft.
  await workspace.editDocument('summary');
  await eventually(() => editor.evaluate((field) => document.activeElement === field), 'the editor focused');
  await page.keyboard.press('End');
  await page.keyboard.type(' beim Sperren');
  await workspace.lock();
  const gate = new GatePage(page);
  await gate.screen('unlock').waitFor();
  await gate.unlock(PASSWORD);
  await eventually(
    async () => (await workspace.documentBody.textContent()) === 'ErsteXile und mehr beim Sperren',
    'the draft kept across the lock',
  );
});

test('theme and text size survive a reload and apply before the unlock', async (t) => {
  const app = await openWith([]);
  t.after(() => app.close());
  const { page } = app;
  const workspace = new WorkspacePage(page);

  assert.equal(await workspace.rootAttribute('data-theme'), null);
  await workspace.openView('settings');
  await workspace.chooseTheme('dark');
  await workspace.chooseFontSize('large');
  assert.equal(await workspace.rootAttribute('data-theme'), 'dark');
  assert.equal(await workspace.rootAttribute('data-font-size'), 'large');

  await page.reload();
  await new GatePage(page).screen('unlock').waitFor();
  assert.equal(await workspace.rootAttribute('data-theme'), 'dark');
  assert.equal(await workspace.rootAttribute('data-font-size'), 'large');
  assert.equal(await page.evaluate(() => localStorage.getItem('tavrino-theme')), 'dark');

  await new GatePage(page).unlock(PASSWORD);
  await workspace.openView('settings');
  assert.equal(await page.locator('button[data-theme="dark"]').getAttribute('aria-pressed'), 'true');
  await workspace.chooseTheme('system');
  await workspace.chooseFontSize('normal');
  assert.equal(await workspace.rootAttribute('data-theme'), null);
  assert.equal(await workspace.rootAttribute('data-font-size'), null);
});
