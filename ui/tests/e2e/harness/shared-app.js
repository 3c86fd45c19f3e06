// The shared scenarios' app in Chromium: a page against the router host, seen through the
// Playwright driver.
import { PlaywrightDriver } from '../../shared/playwright-driver.js';
import { openTavrino } from './tavrino-page.js';

export async function openChromiumApp(options = {}) {
  const app = await openTavrino(options);
  await app.goto();
  const driver = new PlaywrightDriver(app.page);
  await driver.waitForPage();
  return { ...app, engine: 'chromium', driver };
}
