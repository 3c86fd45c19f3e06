// Markup of the three gate screens. Typed values are never put into markup; the gate restores
// them into the fields after drawing.
import { escapeHtml } from '../core/escape.js';
import { VAULT_TEXTS } from '../texts/vault-texts.js';
import { icon } from '../views/icons.js';
import { MAX_PASSWORD_LENGTH, MIN_PASSWORD_LENGTH } from './gate-rules.js';

function passwordField(id, autocomplete, placeholder) {
  return `<div class="password-field">
  <input id="${id}" name="${id}" type="password" autocomplete="${autocomplete}" placeholder="${escapeHtml(placeholder)}" maxlength="${MAX_PASSWORD_LENGTH}" minlength="${MIN_PASSWORD_LENGTH}" required aria-describedby="vault-password-hint" data-gate-field="${id}">
  <button type="button" class="password-toggle" data-gate-toggle="${id}" aria-pressed="false" aria-label="${escapeHtml(VAULT_TEXTS.showPassword)}" title="${escapeHtml(VAULT_TEXTS.showPassword)}">${icon('eye')}</button>
</div>`;
}

function errorLine(error) {
  return `<p class="gate-error" role="alert" data-gate-error>${escapeHtml(error)}</p>`;
}

export function recoveryKeyScreen(key) {
  return `<section class="vault-gate" data-gate-screen="recovery-key">
  <div class="gate-card">
    <div class="gate-success">${icon('check')}</div>
    <h1>${escapeHtml(VAULT_TEXTS.recoveryHeading)}</h1>
    <p>${escapeHtml(VAULT_TEXTS.recoveryText)}</p>
    <code class="recovery-key" data-recovery-key>${escapeHtml(key)}</code>
    <button type="button" class="primary-button" data-gate-action="recovery-saved">${escapeHtml(VAULT_TEXTS.recoveryConfirm)}</button>
  </div>
</section>`;
}

export function setupScreen(error) {
  return `<section class="vault-gate" data-gate-screen="setup">
  <form class="gate-card" novalidate data-gate-form>
    <img class="gate-mark" src="/tavrino-mark.png" alt="" width="64" height="64">
    <h1>${escapeHtml(VAULT_TEXTS.setupHeading)}</h1>
    <p id="vault-password-hint">${escapeHtml(VAULT_TEXTS.setupHint)}</p>
    ${passwordField('vault-password', 'new-password', VAULT_TEXTS.passwordPlaceholder)}
    ${passwordField('vault-confirm', 'new-password', VAULT_TEXTS.confirmPlaceholder)}
    ${errorLine(error)}
    <button type="submit" class="primary-button" data-gate-submit>${escapeHtml(VAULT_TEXTS.setupSubmit)}</button>
  </form>
</section>`;
}

export function unlockScreen(error) {
  return `<section class="vault-gate" data-gate-screen="unlock">
  <form class="gate-card" novalidate data-gate-form>
    <img class="gate-mark" src="/tavrino-mark.png" alt="" width="64" height="64">
    <h1>${escapeHtml(VAULT_TEXTS.unlockHeading)}</h1>
    <p id="vault-password-hint">${escapeHtml(VAULT_TEXTS.unlockHint)}</p>
    ${passwordField('vault-password', 'current-password', VAULT_TEXTS.passwordPlaceholder)}
    ${errorLine(error)}
    <button type="submit" class="primary-button" data-gate-submit>${escapeHtml(VAULT_TEXTS.unlockSubmit)}</button>
    <button type="button" class="quiet-button" data-gate-action="use-recovery">${escapeHtml(VAULT_TEXTS.useRecovery)}</button>
  </form>
</section>`;
}
