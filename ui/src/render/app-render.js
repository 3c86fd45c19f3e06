// The innermost renderer: from AppState to the five regions.
import { editorKey, normaliseState } from '../core/app-state.js';
import { announceSave, saveStaleEdit } from '../editor/edit-controller.js';
import { showRecoveryScreen } from './recovery-screen.js';

// unloaded: the screen while no workspace is loaded (unloaded-screen.js).
export function createAppRender({ state, root, regions, buildParts, bind, scheduleSave, saveNow, render, hooks, reload, unloaded = null, log = console }) {
  return function appRender() {
    if (!state.vaultUnlocked) return;
    if (unloaded && !state.workspaceLoaded) {
      // Nothing of the workspace is drawn, so nothing can be started that could not be stored.
      regions.reset();
      unloaded.show(state);
      return;
    }
    unloaded?.forget();
    try {
      if (saveStaleEdit(state)) announceSave(state, { saveNow, render });
      normaliseState(state);
      const parts = { editorKey: editorKey(state), ...buildParts(state) };
      const { interactiveChanged, contentChanged } = regions.render(parts);
      if (interactiveChanged) bind();
      scheduleSave();
      hooks.schedule({ contentChanged });
    } catch (error) {
      log.error(error);
      regions.reset();
      showRecoveryScreen(root, error, reload);
    }
  };
}
