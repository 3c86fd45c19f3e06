// A drop-down of profile choices. A stored value that is not offered here (written elsewhere)
// gets an option of its own, so saving the form passes it on instead of clearing it.
import { escapeHtml } from '../../core/escape.js';

export function choiceSelect({ id, name, current, emptyLabel, options, attributes = '' }) {
  const value = typeof current === 'string' ? current : '';
  const known = value === '' || options.some(([optionValue]) => optionValue === value);
  const all = [['', emptyLabel], ...options, ...(known ? [] : [[value, value]])];
  const items = all
    .map(
      ([optionValue, label]) =>
        `<option value="${escapeHtml(optionValue)}"${optionValue === value ? ' selected' : ''}>${escapeHtml(label)}</option>`,
    )
    .join('');
  return `<select id="${escapeHtml(id)}" name="${escapeHtml(name)}"${attributes}>${items}</select>`;
}
