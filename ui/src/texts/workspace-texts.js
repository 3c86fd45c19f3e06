export const WORKSPACE_TEXTS = {
  invalidFormat: 'Arbeitsbereich hat ein ungültiges Format.',
  invalidList: (key) => `Arbeitsbereich enthält ungültige ${key}.`,
  invalidProfile: 'Arbeitsbereich enthält ein ungültiges Profil.',
  notLoadedYet: 'Der Arbeitsbereich ist noch nicht geladen.',
  loadFailed: 'Arbeitsbereich konnte nicht geladen werden. Bitte entsperren Sie den Tresor erneut.',
  loading: 'Arbeitsbereich wird geladen …',
  loadFailedText:
    'Solange kein Arbeitsbereich geladen ist, nimmt Tavrino keine Arbeit an, denn sie könnte nicht gespeichert werden. Die gespeicherte Datei bleibt unverändert.',
  loadAgain: 'Erneut laden',
  closeNotStored: (cause) =>
    `Das Fenster bleibt geöffnet, weil Änderungen nicht gespeichert werden konnten: ${cause} Wenn Sie es erneut schließen, wird noch einmal gespeichert und das Fenster in jedem Fall geschlossen.`,
  closeKeepsRecording: (cause) =>
    `Das Fenster bleibt geöffnet: Eine Aufnahme ist bisher nur in diesem Fenster vorhanden, weil sie nicht verschlüsselt gespeichert werden konnte. ${cause} Wenn Sie das Fenster erneut schließen, wird noch einmal gespeichert und das Fenster in jedem Fall geschlossen; gelingt das Speichern dann nicht, geht die Aufnahme verloren.`,
  chooseAgain: (names) =>
    `${names.length === 1 ? 'Diese Datei wartete auf die Verarbeitung und ist' : 'Diese Dateien warteten auf die Verarbeitung und sind'} nicht mehr ausgewählt: ${names.join(', ')}. Ausgewählte Dateien werden erst bei der Verarbeitung gespeichert; bitte wählen Sie sie erneut aus.`,
  legacyRecordingDate: 'Gerade eben',
  audioMigrated: (count) => `${count} ältere Audiodatei(en) wurden verschlüsselt.`,
  audioMigrationFailed: (message) => `Legacy-Audio konnte nicht automatisch verschlüsselt werden: ${message}`,
};
