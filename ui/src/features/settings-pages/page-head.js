// The heading shared by the profile, settings and storage pages, below the page frame's way
// back to the workspace.
import { escapeHtml } from '../../core/escape.js';

export function pageHead({ kicker, title, lead }) {
  return `<header class="page-head"><p class="section-kicker">${escapeHtml(kicker)}</p><h2>${escapeHtml(title)}</h2><p>${escapeHtml(lead)}</p></header>`;
}
