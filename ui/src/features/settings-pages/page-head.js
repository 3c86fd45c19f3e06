// The heading shared by the profile, settings and storage pages, below the page frame's trail
// "Arbeitsbereich / <page>": the page's one title.
import { escapeHtml } from '../../core/escape.js';

export function pageHead({ kicker, title, lead }) {
  return `<header class="page-head"><p class="section-kicker">${escapeHtml(kicker)}</p><h1>${escapeHtml(title)}</h1><p>${escapeHtml(lead)}</p></header>`;
}
