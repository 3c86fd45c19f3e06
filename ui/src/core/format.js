// German date texts of records (page times are milliseconds since 1970).
const SHORT = new Intl.DateTimeFormat('de-DE', { dateStyle: 'short', timeStyle: 'short' });
const DATE = new Intl.DateTimeFormat('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' });

export function germanShortDateTime(ms) {
  return SHORT.format(new Date(ms));
}

export function germanDate(ms) {
  return DATE.format(new Date(ms));
}
