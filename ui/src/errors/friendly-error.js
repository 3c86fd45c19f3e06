// FriendlyErrorMapper: back-end error text to the German message shown to the user. It decides
// by the wording of the back end's texts, so those must stay as the back end writes them.
import {
  CAUSE_AT_MOST,
  causeText,
  FALLBACK_EMPTY,
  FALLBACK_KEEP_AT_MOST,
  FALLBACK_LONG,
  FRIENDLY_ERROR_ROWS,
} from '../texts/error-texts.js';

export function errorText(error) {
  if (error === null || error === undefined) return '';
  const hasMessage = typeof error === 'object' && typeof error.message === 'string' && error.message !== '';
  return String(hasMessage ? error.message : error).trim();
}

export function friendlyError(error) {
  const text = errorText(error);
  if (text === '') return FALLBACK_EMPTY;
  const lower = text.toLowerCase();
  for (const row of FRIENDLY_ERROR_ROWS) {
    if (!row.fragments.some((fragment) => lower.includes(fragment))) continue;
    if (row.keepShorterThan !== undefined && text.length < row.keepShorterThan) return text;
    if (row.withCause) return row.message + causeText(cutCause(text));
    return row.message;
  }
  return text.length <= FALLBACK_KEEP_AT_MOST ? text : FALLBACK_LONG;
}

function cutCause(text) {
  return text.length <= CAUSE_AT_MOST ? text : `${text.slice(0, CAUSE_AT_MOST - 1)}…`;
}

export const friendlyGermanError = friendlyError;

// Raw failure texts kept beside the message are cut to this many UTF-16 units.
export const TECHNICAL_DETAIL_LIMIT = 1200;

export function technicalDetail(error) {
  return errorText(error).slice(0, TECHNICAL_DETAIL_LIMIT);
}
