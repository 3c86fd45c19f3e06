// The one escaper for values placed into markup: all five characters that could end a text
// node or an attribute value become entities.
const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>'"]/g, (character) => ENTITIES[character]);
}

// Markdown inline step: quotes stay as typed, since they never sit inside an attribute there.
const INLINE_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };

export function escapeInline(value) {
  return String(value).replace(/[&<>]/g, (character) => INLINE_ENTITIES[character]);
}
