export const DOCUMENT_LABELS = { transcript: 'Transkript', summary: 'Zusammenfassung', report: 'Bericht' };

export const EDITOR_TEXTS = {
  cancel: 'Abbrechen',
  save: 'Speichern',
  copyLabel: (label) => `${label} kopieren`,
  copyTitle: 'In die Zwischenablage kopieren',
  word: 'Als Word herunterladen',
  editLabel: (label) => `${label} bearbeiten`,
  editTitle: 'Bearbeiten',
  draft: 'Entwurf',
  draftNote: 'Änderungen werden erst beim Speichern übernommen.',
  toolbarLabel: 'Markdown-Formatierung',
  toolbarHint: 'Markdown wird beim Speichern übernommen',
  saved: 'Änderungen gespeichert',
  saveFailed: (message) => `Änderungen konnten nicht gespeichert werden: ${message}`,
  discarded: 'Bearbeitung verworfen',
  copied: 'In Zwischenablage kopiert',
  copyFailed: 'Kopieren nicht möglich',
  clipboardMissing: 'Zwischenablage nicht verfügbar',
  untitled: 'Neue Aufzeichnung',
  personFallback: 'Patient:in',
};

export const MARKDOWN_COMMANDS = [
  { command: 'bold', label: 'Fett', title: 'Fett (Strg+B)' },
  { command: 'italic', label: 'Kursiv', title: 'Kursiv (Strg+I)' },
  { command: 'heading', label: 'Überschrift', title: 'Überschrift' },
  { command: 'bullet', label: 'Aufzählung', title: 'Aufzählung' },
];
