// Paints one model's progress into its drawn row without a render: the bar's fill and value,
// its caption and the amount. Rows without a bar (not drawn as downloading) are left alone;
// the next render draws them from the state.
import { RUNNING_PHASES, amountText, barRatio, barValue, captionText } from './download-record.js';

export function createRowPainter({ document, state }) {
  return function paintRow(id) {
    const record = state.modelDownloads.get(id);
    if (!record || !RUNNING_PHASES.has(record.phase)) return;
    const row = [...document.querySelectorAll('[data-model-row]')].find((element) => element.dataset.modelRow === id);
    const bar = row?.querySelector('[data-model-bar]');
    if (!bar) return;
    row.classList.add('is-downloading');
    bar.style.setProperty('--download-ratio', String(barRatio(record)));
    const percent = barValue(record);
    if (percent === null) bar.removeAttribute('aria-valuenow');
    else bar.setAttribute('aria-valuenow', String(percent));
    const caption = row.querySelector('[data-model-caption]');
    const amount = row.querySelector('[data-model-amount]');
    if (caption) caption.textContent = captionText(record);
    if (amount) amount.textContent = amountText(record);
  };
}
