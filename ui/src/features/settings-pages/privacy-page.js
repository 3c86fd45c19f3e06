// The privacy page with the download of the patient consent form.
import { escapeHtml } from '../../core/escape.js';
import { PRIVACY_TEXTS as T } from '../../texts/page-texts.js';

function section({ number, anchor, title, paragraphs, note }) {
  const id = anchor ? ` id="${escapeHtml(anchor)}"` : '';
  const body = paragraphs.map((text) => `<p>${escapeHtml(text)}</p>`).join('');
  const highlight = note
    ? `<aside class="privacy-note"><strong>${escapeHtml(note.heading)}</strong><p>${escapeHtml(note.text)}</p></aside>`
    : '';
  return `<section class="privacy-section"${id}><span class="privacy-number">${escapeHtml(number)}</span><h2>${escapeHtml(title)}</h2>${body}${highlight}</section>`;
}

export function privacyPageMarkup() {
  const cards = T.cards
    .map(([title, text]) => `<li class="privacy-card"><h2>${escapeHtml(title)}</h2><p>${escapeHtml(text)}</p></li>`)
    .join('');
  const index = T.index
    .map(([anchor, label]) => `<li><a href="#${escapeHtml(anchor)}">${escapeHtml(label)}</a></li>`)
    .join('');
  return `<article class="privacy-page" data-privacy-page>
  <header class="privacy-head">
    <button type="button" class="quiet-button" data-action="back"><span aria-hidden="true">←</span> ${escapeHtml(T.back)}</button>
    <p class="section-kicker">${escapeHtml(T.label)}</p>
    <p class="privacy-overline">${escapeHtml(T.overline)}</p>
    <h1>${escapeHtml(T.title)}</h1>
    <p>${escapeHtml(T.lead)}</p>
    <p class="privacy-chips"><span class="chip">${escapeHtml(T.version)}</span><span class="chip">${escapeHtml(T.effective)}</span></p>
  </header>
  <ul class="privacy-cards" aria-label="${escapeHtml(T.glanceLabel)}">${cards}</ul>
  <div class="privacy-body">
    <nav class="privacy-index" aria-label="${escapeHtml(T.indexHeading)}"><h2>${escapeHtml(T.indexHeading)}</h2><ul>${index}</ul></nav>
    <div class="privacy-sections">
      ${T.sections.map(section).join('')}
      <section class="privacy-download">
        <span class="section-kicker">${escapeHtml(T.download.label)}</span>
        <h2>${escapeHtml(T.download.title)}</h2>
        <p>${escapeHtml(T.download.text)}</p>
        <button type="button" class="primary-button" data-action="download-consent-docx">${escapeHtml(T.download.button)}</button>
      </section>
      <p class="privacy-disclaimer"><small>${escapeHtml(T.disclaimer)}</small></p>
    </div>
  </div>
</article>`;
}
