// The models page: hardware notice, memory display and one row per catalog model with the
// actions of its download phase. A pure function of the state.
import { escapeHtml } from '../../core/escape.js';
import { MODEL_TEXTS } from '../../texts/model-texts.js';
import { MODEL_CATALOG, inferencePossible, modelUnavailable } from './catalog.js';
import { BAR_PHASES, amountText, barRatio, barValue, captionText, checkLabel } from './download-record.js';

const MARK = '/tavrino-mark.png';

function button({ label, className, attributes = '', disabled = false }) {
  return `<button type="button" class="${className}"${attributes}${disabled ? ' disabled' : ''}>${escapeHtml(label)}</button>`;
}

function modelAttribute(name, id) {
  return ` ${name}="${escapeHtml(id)}"`;
}

// The progress bar; the row painter later updates exactly these pieces in place.
export function progressBar(entry, record) {
  const percent = barValue(record);
  const value = percent === null ? '' : ` aria-valuenow="${percent}"`;
  return `<div class="model-progress" data-model-progress>
    <div class="download-bar" role="progressbar" aria-label="${escapeHtml(MODEL_TEXTS.progressLabel(entry.name))}" aria-valuemin="0" aria-valuemax="100"${value} style="--download-ratio: ${barRatio(record)}" data-model-bar><span class="download-bar-fill"></span></div>
    <div class="model-progress-text"><span data-model-caption>${escapeHtml(captionText(record))}</span><span data-model-amount>${escapeHtml(amountText(record))}</span></div>
  </div>`;
}

function downloadButtonLabel(record, unavailable) {
  if (unavailable) return MODEL_TEXTS.unavailable;
  if (record?.phase === 'error' || record?.phase === 'cancelled') return MODEL_TEXTS.retry;
  return MODEL_TEXTS.download;
}

export function rowActions(entry, record, unavailable) {
  const id = entry.id;
  switch (record?.phase) {
    case 'complete':
      return `<span class="model-status" data-model-status>${escapeHtml(MODEL_TEXTS.installed)}</span>${button({
        label: MODEL_TEXTS.uninstall,
        className: 'quiet-button',
        attributes: modelAttribute('data-uninstall-model', id),
      })}`;
    case 'resolving':
    case 'downloading':
    case 'verifying': {
      // The back end sees a pause or stop only while bytes arrive, never during its check of a
      // finished file: there both would promise what does not happen.
      const checking = record.phase === 'verifying';
      const check = checking ? button({ label: checkLabel(record), className: 'quiet-button', disabled: true }) : '';
      return `<div class="model-controls" role="group" aria-label="${escapeHtml(MODEL_TEXTS.controlGroup)}">${check}${button({
        label: MODEL_TEXTS.pause,
        className: 'quiet-button',
        attributes: modelAttribute('data-pause-model', id),
        disabled: checking,
      })}${button({
        label: MODEL_TEXTS.stop,
        className: 'quiet-button',
        attributes: modelAttribute('data-cancel-model', id),
        disabled: checking,
      })}</div>`;
    }
    case 'paused':
      return `<div class="model-controls" role="group" aria-label="${escapeHtml(MODEL_TEXTS.pausedGroup)}">${button({
        label: MODEL_TEXTS.play,
        className: 'quiet-button',
        attributes: modelAttribute('data-download-model', id),
      })}${button({ label: MODEL_TEXTS.stop, className: 'quiet-button', attributes: modelAttribute('data-cancel-model', id) })}</div>`;
    case 'pausing':
    case 'stopping':
      return button({
        label: record.phase === 'pausing' ? MODEL_TEXTS.pausing : MODEL_TEXTS.stopping,
        className: 'quiet-button',
        disabled: true,
      });
    default:
      return button({
        label: downloadButtonLabel(record, unavailable),
        className: unavailable ? 'quiet-button' : 'primary-button',
        attributes: modelAttribute('data-download-model', id),
        disabled: unavailable,
      });
  }
}

function modelRow(state, entry) {
  const record = state.modelDownloads.get(entry.id) ?? null;
  const unavailable = modelUnavailable(state, entry);
  const error =
    record?.phase === 'error'
      ? `<p class="model-error" data-model-error>${escapeHtml(record.error || MODEL_TEXTS.downloadFailed)}</p>`
      : '';
  const bar = record && BAR_PHASES.has(record.phase) ? progressBar(entry, record) : '';
  const classes = ['model-row'];
  if (unavailable) classes.push('is-unavailable');
  if (record && BAR_PHASES.has(record.phase)) classes.push('is-downloading');
  return `<li class="${classes.join(' ')}" data-model-row="${escapeHtml(entry.id)}" data-model-phase="${escapeHtml(record?.phase ?? '')}">
  <div class="model-info">
    <span class="model-type">${escapeHtml(entry.type)}</span>
    <h2 class="model-name">${escapeHtml(entry.name)}</h2>
    <p class="model-size">${escapeHtml(MODEL_TEXTS.sizeLine(entry))}</p>
    ${error}${bar}
  </div>
  <div class="model-actions">${rowActions(entry, record, unavailable)}</div>
</li>`;
}

function memoryDisplay(state) {
  const possible = inferencePossible(state);
  const available = possible && 16 <= state.ram;
  const label = possible ? MODEL_TEXTS.memoryOption : MODEL_TEXTS.memoryOptionMissing;
  const title = available ? MODEL_TEXTS.memoryUse : MODEL_TEXTS.memoryUnavailable(state.ram);
  return `<section class="memory-display"><h2>${escapeHtml(MODEL_TEXTS.memoryHeading)}</h2>
  <button type="button" class="memory-option${available ? ' is-active' : ''}" data-ram="16" title="${escapeHtml(title)}"${available ? '' : ' disabled'}>${escapeHtml(label)}</button>
</section>`;
}

export function modelsPageMarkup(state, catalog = MODEL_CATALOG) {
  const hardwareError = inferencePossible(state)
    ? ''
    : `<p class="model-error" data-hardware-error>${escapeHtml(MODEL_TEXTS.hardwareError)}</p>`;
  return `<div class="models-page" data-models-page>
  <header class="models-head"><img src="${MARK}" alt="" width="52" height="52">
    <div><h2>${escapeHtml(MODEL_TEXTS.title)}</h2><p>${escapeHtml(MODEL_TEXTS.lead)}</p>${hardwareError}</div>
  </header>
  ${memoryDisplay(state)}
  <ul class="model-list">${catalog.map((entry) => modelRow(state, entry)).join('')}</ul>
  <p class="models-closing">${escapeHtml(MODEL_TEXTS.closing)}</p>
</div>`;
}
