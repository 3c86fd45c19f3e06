// The selected recording with its two documents. The full recording views replace the header
// details; the document part (tabs, action bar, editor) is shared with them.
import { escapeHtml } from '../../core/escape.js';
import { NAV_TEXTS } from '../../texts/navigation-texts.js';
import { documentActionBar, documentBody } from '../../editor/document-markup.js';

function transcriptParagraphs(recording) {
  const sentences = Array.isArray(recording.sentences) ? recording.sentences : [];
  if (!sentences.length) return null;
  return sentences
    .map((sentence) => `<p>${escapeHtml(typeof sentence === 'string' ? sentence : sentence?.text ?? '')}</p>`)
    .join('');
}

export function detailViewMarkup(state, recording) {
  const tab = state.detailTab === 'transcript' ? 'transcript' : 'summary';
  const tabButton = (name, label) =>
    `<button type="button" class="document-tab${tab === name ? ' is-active' : ''}" data-tab="${escapeHtml(name)}">${escapeHtml(label)}</button>`;
  const processing =
    recording.status === 'PROCESSING' && recording.processingMessage
      ? `<p class="processing-note" data-processing-message>${escapeHtml(recording.processingMessage)}</p>`
      : '';
  const failure = recording.status === 'FAILED' && recording.processingError
    ? `<p class="error-note" role="alert">${escapeHtml(recording.processingError)}</p>`
    : '';
  const body = documentBody(state, tab, recording, tab === 'transcript' ? transcriptParagraphs(recording) : null);
  return `<section class="detail-view" data-detail-view="${escapeHtml(recording.id)}">
  <header class="detail-header">
    <h1 class="session-title" data-edit-session-title="${escapeHtml(recording.id)}">${escapeHtml(recording.title)}</h1>
    <p class="session-meta"><span data-edit-person="${escapeHtml(recording.id)}">${escapeHtml(recording.person || NAV_TEXTS.patientFallback)}</span><span>${escapeHtml(recording.date)}</span><span>${escapeHtml(recording.duration)}</span></p>
    ${processing}${failure}
  </header>
  <article class="document-panel">
    <div class="document-bar">
      <div class="document-tabs" role="tablist">${tabButton('summary', NAV_TEXTS.summary)}${tabButton('transcript', NAV_TEXTS.transcript)}</div>
      ${documentActionBar(state, tab)}
    </div>
    <div class="document-content" data-document-panel>${body}</div>
  </article>
</section>`;
}
