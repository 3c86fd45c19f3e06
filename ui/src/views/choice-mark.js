// The mark of a list entry in selection mode, in place of its state: an empty box, or a check
// when the entry is chosen. The entry's pressed state carries the same for assistive technology.
import { icon } from './icons.js';

export function choiceMark(chosen) {
  return `<span class="item-check${chosen ? ' is-chosen' : ''}" data-choice-mark aria-hidden="true">${chosen ? icon('check') : ''}</span>`;
}
