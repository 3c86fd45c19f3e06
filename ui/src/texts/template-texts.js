// Fixed German texts of the template pages and the summary template picker.
export const TEMPLATE_TEXTS = {
  workspace: 'Arbeitsbereich',
  titles: { documentation: 'Dokumentationsvorlagen', report: 'Berichtsvorlagen' },
  intros: {
    documentation: 'Eigene Vorlagen legen Zusammenfassung, Sprache und Darstellung neuer Aufzeichnungen fest.',
    report: 'Berichtsvorlagen definieren den Aufbau Ihrer lokal generierten Berichte.',
  },
  standardPrompt: 'Standard-Prompt',
  noDescription: 'Ohne Beschreibung',
  defaultLanguage: 'Standardsprache: ',
  edit: 'Bearbeiten',
  delete: 'Löschen',
  deleteLabel: 'Vorlage löschen',
  create: { documentation: 'Vorlage erstellen', report: 'Berichtsvorlage erstellen' },
  newTemplate: 'Neue Vorlage',
  editorKickers: { documentation: 'Dokumentation', report: 'Bericht' },
  editorTitles: { new: 'Vorlage erstellen', existing: 'Vorlage bearbeiten' },
  editorIntros: {
    documentation: 'Die Vorlage steuert Zusammenfassung und Standard-Sprache für neue Aufzeichnungen.',
    report: 'Der Prompt legt Aufbau und Formulierung des lokal generierten Berichts fest.',
  },
  name: 'Name',
  color: 'Farbe',
  language: 'Standardsprache',
  languages: [
    ['de', 'Deutsch (de)'],
    ['en', 'Englisch (en)'],
    ['fr', 'Französisch (fr)'],
  ],
  documentationPrompt: 'Individueller Prompt für die Zusammenfassung',
  documentationPromptPlaceholder: 'Optional: eigene Anweisungen für die Zusammenfassung',
  documentationPromptHint: 'Leer lassen, um den Standard-Prompt zu verwenden.',
  description: 'Beschreibung',
  reportPrompt: 'Prompt',
  reportPromptHint: '{{source_text}} muss im Prompt enthalten sein.',
  cancel: 'Abbrechen',
  save: 'Vorlage speichern',
  sourceTextMissing: 'Der Berichtsvorlagen-Prompt muss {{source_text}} enthalten.',
  deleteQuestion: (name) => `Vorlage „${name}“ wirklich löschen?`,
  deleted: 'Vorlage gelöscht',
  deleteFailed: (message) => `Das Löschen der Vorlage konnte nicht gespeichert werden: ${message}`,
  saved: 'Vorlage gespeichert',
  saveFailed: (message) => `Vorlage konnte nicht gespeichert werden: ${message}`,
  // Saving an edit whose template was deleted meanwhile must not pass silently.
  templateGone: 'Die Vorlage ist nicht mehr vorhanden. Ihre Änderungen wurden nicht gespeichert.',
  // Asked before opening a template lets the open editor's unsaved draft go.
  dropDraft: {
    question: (kind, name, isNew) => {
      const label = { documentation: 'Dokumentationsvorlage', report: 'Berichtsvorlage' }[kind];
      const named = String(name ?? '').trim() ? ` „${String(name).trim()}“` : '';
      return isNew
        ? `Die neue ${label}${named} ist noch nicht gespeichert. Wird jetzt eine andere Vorlage geöffnet, geht dieser Entwurf verloren.`
        : `Die Änderungen an der ${label}${named} sind noch nicht gespeichert. Wird jetzt eine andere Vorlage geöffnet, gehen sie verloren.`;
    },
    confirmLabel: 'Entwurf verwerfen',
  },
  picker: {
    heading: 'Zusammenfassung neu erstellen',
    intro: 'Wählen Sie eine Vorlage für das vorhandene Transkript.',
    label: 'Dokumentationsvorlage',
    standard: 'Standarddokumentation',
    note: 'Ihre bisherige Zusammenfassung bleibt bis zum erfolgreichen Abschluss erhalten.',
    cancel: 'Abbrechen',
    generate: 'Zusammenfassung erstellen',
  },
};
