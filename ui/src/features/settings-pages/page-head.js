// The top bar and heading shared by the profile, settings and storage pages.
import { escapeHtml } from '../../core/escape.js';

const WORKSPACE = 'Arbeitsbereich';

export function pageHead({ crumb, kicker, title, lead }) {
  return `<header class="top-bar"><nav class="breadcrumb" aria-label="${escapeHtml(WORKSPACE)}">
  <button type="button" class="crumb" data-view="workspace">${escapeHtml(WORKSPACE)}</button><span aria-hidden="true">/</span><span class="crumb-current">${escapeHtml(crumb)}</span>
</nav></header>
<header class="page-head"><p class="section-kicker">${escapeHtml(kicker)}</p><h1>${escapeHtml(title)}</h1><p>${escapeHtml(lead)}</p></header>`;
}
