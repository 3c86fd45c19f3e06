// The one notice of the toast region, told apart by what it reports: a failure is drawn as a
// failure, never with the check mark of something done. The failure is remembered by its text,
// so a notice set later by plain assignment (state.toast = text) reads as what it is.

export function showFailure(state, text) {
  state.toast = text;
  state.toastFailure = text;
}

export function isFailureNotice(state) {
  return Boolean(state.toast) && state.toastFailure === state.toast;
}

// For services that tell the page through a `notify(text, kind)` callback: the kind says whether
// the text reports a failure.
export const FAILURE = 'failure';

export function showNotice(state, text, kind) {
  if (kind === FAILURE) showFailure(state, text);
  else state.toast = text;
}
