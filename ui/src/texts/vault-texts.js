export const VAULT_TEXTS = {
  statusFailed: 'Tresor konnte nicht initialisiert werden.',
  recoveryHeading: 'Wiederherstellungsschlüssel sichern',
  recoveryText:
    'Dieser Schlüssel wird nur jetzt angezeigt. Ohne Passwort oder Schlüssel können die lokalen Daten nicht wiederhergestellt werden.',
  recoveryConfirm: 'Ich habe den Schlüssel sicher gespeichert',
  setupHeading: 'Tavrino einrichten',
  setupHint: 'Wählen Sie ein Passwort mit mindestens 12 Zeichen. Es verlässt diesen Computer nie.',
  passwordPlaceholder: 'Master-Passwort',
  confirmPlaceholder: 'Master-Passwort wiederholen',
  setupSubmit: 'Tresor einrichten',
  unlockHeading: 'Arbeitsbereich entsperren',
  unlockHint: 'Ihre lokalen klinischen Daten sind verschlüsselt.',
  unlockSubmit: 'Entsperren',
  useRecovery: 'Wiederherstellungsschlüssel verwenden',
  showPassword: 'Passwort anzeigen',
  hidePassword: 'Passwort verbergen',
  emptyPassword: 'Bitte geben Sie Ihr Master-Passwort ein.',
  tooShort: 'Bitte verwenden Sie mindestens 12 Zeichen.',
  mismatch: 'Die Passwörter stimmen nicht überein.',
  recoveryPrompt: 'Wiederherstellungsschlüssel eingeben',
  lockKeepsRecording: (cause) =>
    `Der Arbeitsbereich wurde nicht gesperrt: Eine Aufnahme ist bisher nur in diesem Fenster vorhanden, weil sie nicht verschlüsselt gespeichert werden konnte. ${cause} Die Aufnahme bleibt hier erhalten, bis das Speichern gelingt.`,
  // Why a lock waits, by the work that holds it.
  lockWaits: {
    recording: 'Der Arbeitsbereich kann erst gesperrt werden, wenn die laufende Aufnahme beendet ist.',
    report: 'Der Arbeitsbereich kann erst gesperrt werden, wenn der laufende Bericht fertig erstellt ist.',
    processing: 'Der Arbeitsbereich kann erst gesperrt werden, wenn die laufende Verarbeitung abgeschlossen ist.',
  },
};
