// A page whose vault was set up through the page and whose workspace was then stored through
// the page's transport behind the page's back, reloaded and unlocked so that it loads that
// workspace. Works in both engines.
import { Gate } from './pages/gate.js';
import { Workspace } from './pages/workspace.js';

export const PASSWORD = 'korrekt-pferd-12';

export function recording(id, fields) {
  return {
    id,
    title: `Sitzung ${id}`,
    date: '12.12.26, 15:10',
    processedAt: id,
    duration: '07:05',
    status: 'COMPLETED',
    person: 'Frau',
    transcript: 'Transkript',
    sentences: [],
    summary: 'Zusammenfassung',
    documentationTemplateId: null,
    ...fields,
  };
}

async function poll(condition, description, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${description}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// recordings: the list stored (it may hold damaged entries). Answers the recovery key.
export async function seedRecordings(driver, recordings) {
  const gate = new Gate(driver);
  const workspace = new Workspace(driver);
  const key = await gate.setUpAndEnter(PASSWORD);
  // The page's first save must have been answered, or it could land after the seed.
  await poll(async () => (await workspace.storedWorkspace())?.documentationTemplates?.length > 0, 'the first save');
  await driver.evaluate(async (list) => {
    const stored = await window.__TAVRINO_IPC__.invoke('load_workspace', {});
    await window.__TAVRINO_IPC__.invoke('save_workspace', { workspace: { ...stored, recordings: list } });
  }, recordings);
  await driver.reload();
  await driver.waitFor(gate.screen('unlock'));
  await gate.unlock(PASSWORD);
  await workspace.waitForShell();
  return key;
}
