// The settings page: appearance, text size and the ways to the models and storage pages. The
// theme and text-size buttons are handled by navigation (data-theme, data-font-size).
import { escapeHtml } from '../../core/escape.js';
import { SETTINGS_TEXTS as T } from '../../texts/page-texts.js';
import { pageHead } from './page-head.js';

function segment(attribute, value, active, content) {
  return `<button type="button" class="segment${active ? ' is-active' : ''}" ${attribute}="${escapeHtml(value)}" aria-pressed="${active}">${content}</button>`;
}

export function renderSettingsPage(state) {
  const themes = T.themes
    .map(([value, label]) => segment('data-theme', value, state.theme === value, escapeHtml(label)))
    .join('');
  const large = state.fontSize === 'large';
  return `${pageHead({ kicker: T.kicker, title: T.title, lead: T.lead })}
<div class="settings-page">
  <div class="settings-group">
    <h2>${escapeHtml(T.appearance)}</h2>
    <p>${escapeHtml(T.appearanceText)}</p>
    <div class="segmented" role="group" aria-label="${escapeHtml(T.appearance)}">${themes}</div>
    <div class="segmented" role="group" aria-label="${escapeHtml(T.fontSize)}"><span class="segment-label">${escapeHtml(T.fontSize)}</span>${segment(
      'data-font-size',
      'normal',
      !large,
      `${escapeHtml(T.fontNormal)} <small>${escapeHtml(T.fontNormalNote)}</small>`,
    )}${segment('data-font-size', 'large', large, escapeHtml(T.fontLarge))}</div>
  </div>
  <div class="settings-group">
    <h2>${escapeHtml(T.models)}</h2>
    <p>${escapeHtml(T.modelsText)}</p>
    <button type="button" class="quiet-button" data-local="models">${escapeHtml(T.open)}</button>
  </div>
  <div class="settings-group">
    <h2>${escapeHtml(T.storage)}</h2>
    <p>${escapeHtml(T.storageText)}</p>
    <button type="button" class="quiet-button" data-local="storage">${escapeHtml(T.show)}</button>
  </div>
</div>`;
}
