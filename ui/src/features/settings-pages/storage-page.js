// The storage page: the way to the folder of the stored recordings.
import { escapeHtml } from '../../core/escape.js';
import { STORAGE_TEXTS as T } from '../../texts/page-texts.js';
import { pageHead } from './page-head.js';

export function storagePageMarkup() {
  return `${pageHead({ kicker: T.kicker, title: T.title, lead: T.lead })}
<div class="storage-page">
  <div class="settings-group">
    <h2>${escapeHtml(T.audioHeading)}</h2>
    <p>${escapeHtml(T.audioText)}</p>
    <button type="button" class="quiet-button" data-action="open-audio-folder">${escapeHtml(T.showInFinder)}</button>
  </div>
</div>`;
}
