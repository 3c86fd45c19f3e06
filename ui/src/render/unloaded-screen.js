// The screen while the gate is passed and no workspace is loaded: while it loads, and after a
// failed load. It offers no work at all, since nothing done now could be stored (the stored file
// is never overwritten before a load succeeded); it says why and offers to load again.
import { escapeHtml } from '../core/escape.js';
import { WORKSPACE_TEXTS } from '../texts/workspace-texts.js';
import { NAV_TEXTS } from '../texts/navigation-texts.js';
import { icon } from '../views/icons.js';

export function unloadedMarkup(state) {
  if (!state.loadProblem) {
    return `<section class="recovery-screen" data-workspace-unloaded="loading" aria-busy="true">
  <h1>${escapeHtml(WORKSPACE_TEXTS.loading)}</h1>
</section>`;
  }
  return `<section class="recovery-screen" data-workspace-unloaded="failed" role="alert">
  <div class="recovery-symbol">${icon('warning')}</div>
  <h1>${escapeHtml(WORKSPACE_TEXTS.loadFailed)}</h1>
  <p>${escapeHtml(WORKSPACE_TEXTS.loadFailedText)}</p>
  <code data-load-problem>${escapeHtml(state.loadProblem)}</code>
  <div class="recovery-actions">
    <button type="button" class="primary-button" data-action="reload-workspace">${escapeHtml(WORKSPACE_TEXTS.loadAgain)}</button>
    <button type="button" class="quiet-button" data-action="lock-vault">${icon('lock')}${escapeHtml(NAV_TEXTS.lockWorkspace)}</button>
  </div>
</section>`;
}

// Draws into `root` when the markup changed; `loadAgain` runs on the button.
export function createUnloadedScreen(root, loadAgain) {
  let drawn = '';
  return {
    show(state) {
      const markup = unloadedMarkup(state);
      if (markup === drawn && root.querySelector('[data-workspace-unloaded]')) return;
      drawn = markup;
      root.innerHTML = markup;
      root.querySelector('[data-action="reload-workspace"]')?.addEventListener('click', () => loadAgain());
    },
    forget() {
      drawn = '';
    },
  };
}
