// LegacyAudioMigration: asks the back end once, shortly after start, to take over audio files
// that older versions stored under plain paths.
import { friendlyError } from '../errors/friendly-error.js';
import { WORKSPACE_TEXTS } from '../texts/workspace-texts.js';
import { showFailure } from '../core/notice.js';

export const LEGACY_AUDIO_DELAY_MS = 1500;

export function legacyAudioPaths(recordings) {
  return recordings
    .map((entry) => entry?.audioPath)
    .filter((path) => typeof path === 'string' && path !== '' && !path.endsWith('.vault'));
}

export async function migrateLegacyAudio({ state, invoke, scheduleSave, render }) {
  if (!state.workspaceLoaded) return;
  const paths = legacyAudioPaths(state.recordings);
  if (!paths.length) return;
  try {
    const moved = (await invoke('migrate_audio_files', { paths })) ?? {};
    const count = Object.keys(moved).length;
    for (const entry of state.recordings) {
      if (entry && typeof entry.audioPath === 'string' && Object.hasOwn(moved, entry.audioPath)) {
        entry.audioPath = moved[entry.audioPath];
      }
    }
    if (count) {
      state.toast = WORKSPACE_TEXTS.audioMigrated(count);
      scheduleSave();
      render();
    }
  } catch (error) {
    showFailure(state, WORKSPACE_TEXTS.audioMigrationFailed(friendlyError(error)));
    render();
  }
}

export function startLegacyAudioMigration(options, timers = globalThis) {
  timers.setTimeout(() => migrateLegacyAudio(options), LEGACY_AUDIO_DELAY_MS);
}
