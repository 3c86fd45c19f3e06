// The whole journey in the real window: the test build's program under Xvfb with the real
// capture program, a private sound server and the stand-in model hub. Alone in its ctest entry,
// so no other test's load delays the sound it records.
import { test } from 'node:test';
import { firstStartToReportsAndARestart } from '../shared/scenarios/journey.js';
import { REPORT_APP_OPTIONS } from '../shared/scenarios/reports.js';
import { startStandInHub } from '../shared/stand-in-hub.js';
import { openRealWindow } from '../window/harness/real-window.js';
import { startSoundServer } from '../window/harness/sound-server.js';

test('real window: first start to documentation, reports and a restart', async (t) => {
  const hub = await startStandInHub();
  const sound = await startSoundServer().catch(async (error) => {
    await hub.close();
    throw error;
  });
  const app = await openRealWindow({ onboarding: true, env: { ...REPORT_APP_OPTIONS.env, ...hub.env, ...sound.env } }).catch(
    async (error) => {
      await sound.stop();
      await hub.close();
      throw error;
    },
  );
  // The program first, while the servers it uses are still there.
  t.after(async () => {
    await app.close();
    await sound.stop();
    await hub.close();
  });
  await firstStartToReportsAndARestart({ ...app, playTone: (hertz, seconds) => sound.playTone(hertz, seconds) });
});
