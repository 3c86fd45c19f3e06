// The screen shown when a render fails: the error's own message and a way to start over.
import { SHELL_TEXTS } from '../texts/shell-texts.js';
import { escapeHtml } from '../core/escape.js';
import { icon } from '../views/icons.js';

export function recoveryMarkup(error) {
  const message = error && typeof error === 'object' && 'message' in error ? error.message : String(error);
  return `<section class="recovery-screen" data-recovery-screen>
  <div class="recovery-symbol">${icon('information')}</div>
  <h1>${escapeHtml(SHELL_TEXTS.recoveryHeading)}</h1>
  <p>${escapeHtml(SHELL_TEXTS.recoveryText)}</p>
  <code>${escapeHtml(message)}</code>
  <button type="button" class="primary-button" data-action="reload-page">${escapeHtml(SHELL_TEXTS.reload)}</button>
</section>`;
}

export function showRecoveryScreen(root, error, reload) {
  root.innerHTML = recoveryMarkup(error);
  root.querySelector('[data-action="reload-page"]')?.addEventListener('click', () => reload());
}
