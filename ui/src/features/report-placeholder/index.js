// Stands for the report composer until the reports feature takes its place; the preview shows
// the selected report's document with its actions.
import { escapeHtml } from '../../core/escape.js';
import { selectedReport } from '../../core/app-state.js';
import { documentActionBar, documentBody } from '../../editor/document-markup.js';
import { NAV_TEXTS } from '../../texts/navigation-texts.js';

function composer() {
  return `<section class="report-composer" data-report-composer><h1>${escapeHtml(NAV_TEXTS.newReport)}</h1></section>`;
}

function preview(state) {
  const report = selectedReport(state);
  return `<section class="report-preview" data-report-preview="${escapeHtml(report.id)}">
  <header class="detail-header"><h1 class="session-title">${escapeHtml(report.title)}</h1><p class="session-meta"><span>${escapeHtml(report.date)}</span></p></header>
  <article class="document-panel">
    <div class="document-bar">${documentActionBar(state, 'report')}</div>
    <div class="report-document" data-document-panel>${documentBody(state, 'report', report)}</div>
  </article>
</section>`;
}

export default {
  name: 'report-placeholder',
  views: [
    { region: 'main', name: 'report-composer', draw: composer },
    { region: 'main', name: 'report-preview', draw: preview },
  ],
};
