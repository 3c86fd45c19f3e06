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
