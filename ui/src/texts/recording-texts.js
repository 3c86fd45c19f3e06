// Fixed German texts of recording, processing, the recording views and the Word export.

export const REPORT_FILE_SIZE_REFUSED = 'Jede Berichtsdatei muss zwischen 1 Byte und 10 MB groß sein.';

export const RECORDING_ERRORS = Object.freeze({
  sessionStartFailed: 'Gesprächsaufnahme konnte nicht gestartet werden: ',
  sessionFailed: 'Gesprächsaufnahme fehlgeschlagen: ',
  nativeIncomplete: 'Native Aufnahme konnte nicht vollständig gelesen werden.',
  nativeEnded: 'Native Audioaufnahme wurde unerwartet beendet.',
  noMediaCapture: 'Aufnahmen werden von dieser Webview nicht unterstützt.',
  accessRefused:
    'Mikrofon- oder Bildschirmfreigabe wurde nicht erlaubt. Bitte den Zugriff in den Systemeinstellungen prüfen.',
  startFailed: 'Die Aufnahme konnte nicht gestartet werden: ',
  unknown: 'Unbekannter Fehler',
  noAudioContext: 'AUDIO_CONTEXT_MISSING',
  noScriptProcessor: 'Die lokale Mikrofonaufnahme wird von dieser Webview nicht unterstützt.',
  alreadyRunning: 'Die Aufnahme läuft bereits.',
  noAudioData: 'Die Aufnahme enthält keine Audiodaten. Bitte Mikrofonzugriff und Eingabegerät prüfen.',
  notStored:
    'Die Aufnahme konnte nicht verschlüsselt gespeichert werden und ist bisher nur in diesem Fenster vorhanden. Beim Verarbeiten wird das Speichern erneut versucht: ',
  // A session recording stays in the capture program's working files until a store has it.
  sessionNotStored: (message) =>
    `Die Aufnahme konnte nicht verschlüsselt gespeichert werden: ${message} Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.`,
});

// A session recording cut off by the program's end (a crash, a power cut, the window closed),
// brought back after the next unlock. `stamp` is its start: "14.12.2026, 20:31".
export const RECOVERY_TEXTS = Object.freeze({
  recovered: (stamp) =>
    `Eine unterbrochene Aufnahme vom ${stamp} wurde wiederhergestellt und wartet auf die Verarbeitung.`,
  failed: (stamp, message) =>
    `Eine unterbrochene Aufnahme vom ${stamp} konnte nicht wiederhergestellt werden: ${message} ` +
    'Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.',
  // Stored encrypted and listed, but the workspace that lists it is not saved yet: the working
  // folder stays until it is, and the recording is offered once all the same.
  recoveredUnsaved: (stamp, message) =>
    `Eine unterbrochene Aufnahme vom ${stamp} wurde wiederhergestellt und verschlüsselt gespeichert und wartet auf die Verarbeitung. ` +
    `Der Arbeitsbereich konnte noch nicht gespeichert werden: ${message} Bis dahin bleiben auch Ihre Aufnahmedateien erhalten.`,
  listFailed: (message) => `Unterbrochene Aufnahmen konnten nicht gesucht werden: ${message}`,
  noStoredPath: 'Die Aufnahme wurde ohne Ablageort gespeichert.',
  // The sources a recovery left out because they held no usable sound.
  sourceNames: Object.freeze({ 'microphone.caf': 'Mikrofon', 'system.caf': 'Systemton' }),
  skipped: (names) =>
    names.length === 1
      ? `Die Tonspur „${names[0]}“ war leer oder beschädigt und fehlt in der Aufnahme.`
      : `Die Tonspuren „${names.join('“, „')}“ waren leer oder beschädigt und fehlen in der Aufnahme.`,
  running: (stamp) =>
    `Eine unterbrochene Aufnahme vom ${stamp} wird wiederhergestellt. Bei einer langen Aufnahme dauert das einige Minuten.`,
});

// A session recording whose capture ended on its own, or whose stop failed: what was recorded
// until then is exported and stored from the back end's working folder.
export const RESCUE_TEXTS = Object.freeze({
  ended: 'Die Aufnahme wurde unerwartet beendet: ',
  saving: 'Das bis dahin Aufgenommene wird gesichert …',
  saved: 'Das bis dahin Aufgenommene wurde gesichert und wartet auf die Verarbeitung.',
  savedUnsaved: (message) =>
    `Das bis dahin Aufgenommene wurde verschlüsselt gespeichert und wartet auf die Verarbeitung; der Arbeitsbereich konnte noch nicht gespeichert werden: ${message}`,
  nothing: 'Es wurde nichts aufgenommen.',
  failed: (message) =>
    `Das bis dahin Aufgenommene konnte noch nicht gesichert werden: ${message} Ihre Aufnahmedateien bleiben erhalten; beim nächsten Entsperren wird es erneut versucht.`,
  preparing: 'Die Aufnahme wird vorbereitet. Bei einer langen Aufnahme dauert das einige Minuten.',
});

export const SESSION_CONSENT = Object.freeze({
  title: 'Gesprächston aufnehmen',
  text: 'Aufgenommen werden Ihr Mikrofon und der Systemton aller Apps, einschließlich Benachrichtigungen. Es wird kein Bildschirmbild gespeichert. Bitte holen Sie vorab die Einwilligung aller Beteiligten ein.',
  confirm: 'Aufnahme starten',
  cancel: 'Abbrechen',
});

export const FILE_WORDS = Object.freeze({ session: 'Videositzung', microphone: 'Aufzeichnung' });

export const PROCESSING_TEXTS = Object.freeze({
  newTitle: 'Neue Aufzeichnung',
  unsupportedFiles: 'Einige Dateien sind keine unterstützten Audio- oder Videoformate.',
  templateGone: 'Die gewählte Vorlage ist nicht mehr vorhanden. Bitte wählen Sie eine andere Vorlage.',
  modelsUnreadable: 'Die installierten Modelle konnten nicht geprüft werden: ',
  modelsMissing:
    'Tavrino Spracherkennung und Tavrino KI müssen unter Modelle vollständig installiert sein. Bitte prüfen Sie dort den Status beider Modelle.',
  noSpeech: 'Die Spracherkennung hat keine Sprache erkannt. Bitte Aufnahme und Lautstärke prüfen.',
  noDocumentation: 'Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.',
  audioGone: 'Die ursprüngliche Audiodatei ist für diese Aufzeichnung nicht mehr verfügbar.',
  noValidTranscript:
    'Für die Zusammenfassung fehlt ein gültiges Transkript. Bitte zuerst die Transkription erneut starten.',
  noDocumentationModel: 'Bitte zuerst ein Dokumentationsmodell installieren.',
  unfinishedTranscript: 'Die lokale Transkription wurde nicht abgeschlossen.',
  reportProgressDefault: 'Bericht wird lokal erstellt.',
  interrupted:
    'Die Verarbeitung wurde unterbrochen, weil Tavrino neu geladen oder gesperrt wurde. Bitte erneut versuchen.',
  documentationMissing: 'Die Zusammenfassung wurde noch nicht erstellt. Bitte erneut versuchen.',
});

export const EXPORT_TEXTS = Object.freeze({
  confirm:
    'Der Bericht wird unverschlüsselt im Downloads-Ordner gespeichert. Der gewählte Speicherort, mögliche Cloud-Synchronisierung und die spätere Löschung liegen in der Verantwortung Ihrer Praxis. Klartext-Export jetzt erstellen?',
  confirmLabel: 'Erstellen',
  saved: 'Gespeichert in Downloads: ',
  failed: 'Download fehlgeschlagen: ',
  summarySuffix: ' Zusammenfassung',
});

export const VIEW_TEXTS = Object.freeze({
  emptyList: 'Keine Aufzeichnungen vorhanden.',
  today: 'Heute',
  stageSummary: 'Zusammenfassung',
  stageTranscript: 'Transkript',
  stageQueued: 'Wartet',
  failedMark: 'Fehler',
  patientFallback: 'Patient:in',
  processedDuration: 'Verarbeitet',
  statusFailed: 'Verarbeitung fehlgeschlagen',
  statusSummary: 'Zusammenfassung wird erstellt',
  statusTranscript: 'Transkript wird erstellt',
  statusQueued: 'Wartet auf den Start',
  statusDone: 'Verarbeitung abgeschlossen',
  tabTranscript: 'Transkript',
  tabSummary: 'Zusammenfassung',
  documentMenu: 'Dokument verwalten',
  newTranscript: 'Transkript neu',
  newSummary: 'Zusammenfassung neu',
  deleteRecording: 'Löschen',
  deleteQuestion: 'Diese Aufzeichnung und ihre Ergebnisse löschen?',
  toolbarEditing: 'Bearbeiten',
  toolbarSummary: 'Dokumentation',
  toolbarTranscript: 'Transkript',
  waitingSummary: 'Das lokale Sprachmodell erstellt die Zusammenfassung aus dem Transkript.',
  waitingTranscript: 'Tavrino verarbeitet die Audiodatei lokal.',
  waitingForTurn: 'Wartet auf den Start: Ein anderer Auftrag wird gerade lokal verarbeitet.',
  failedSummary:
    'Die Zusammenfassung konnte nicht erstellt werden. Ihr Transkript und bisherige Ergebnisse bleiben erhalten.',
  failedTranscript:
    'Das Transkript konnte nicht erstellt werden. Ihre Audiodatei und bisherige Ergebnisse bleiben erhalten.',
  technicalDetails: 'Technische Fehlerdetails',
  retry: 'Erneut versuchen',
  audioNotStored:
    'Die Audiodatei ist noch nicht gespeichert und nur in diesem Fenster vorhanden. „Erneut versuchen“ speichert und verarbeitet sie.',
  hiddenDocumentLead: 'Die lokale ',
  // Capture view
  kicker: 'Neue Aufzeichnung',
  titleRecording: 'Aufzeichnung läuft',
  titlePending: 'Dateien zur Verarbeitung',
  pendingNotStored: 'Nicht gespeichert',
  titleChoice: 'Starten Sie mit einer Datei oder nehmen Sie direkt auf.',
  noteRecording: 'Die Aufnahme wird nur auf diesem Mac gespeichert.',
  noteIdle: 'Vorlagen und Patient:innen-Anrede bleiben optional.',
  qualityNote: 'Gute Audioqualität verbessert Transkript und Zusammenfassung deutlich.',
  uploadCard: 'Datei hochladen',
  uploadCardNote: 'Für vorhandene Audiodateien oder Videos.',
  dropzone: 'Dateien auswählen oder hier ablegen',
  dropzoneFormats: 'MP3, WAV, M4A, WEBM, MP4, MOV, AVI und weitere Formate',
  recordCard: 'Audio aufnehmen',
  recordCardNote: 'Der schnellste Weg für neue Gespräche.',
  recordMicrophone: 'Mit Mikrofon aufnehmen',
  recordSession: 'Videositzung aufnehmen',
  sessionNote:
    'Ab macOS 15: Systemton aller Apps und Mikrofon werden nativ aufgenommen. Es wird kein Bildschirmbild gespeichert. Bitte Benachrichtigungen stummschalten.',
  advanced: 'Erweiterte Einstellungen',
  advancedNote: 'Vorlagen und Patient:innen-Anrede vorab festlegen',
  removeFile: 'Datei entfernen',
  discard: 'Verwerfen',
  startProcessing: 'Transkription starten',
  levelLabel: 'Mikrofonpegel',
  sessionRunning: 'Videositzung wird aufgezeichnet',
  recordingRunning: 'Aufzeichnung läuft',
  stop: 'Aufnahme beenden',
  localSaved: 'Lokal gespeichert.',
  waitingOne: '1 Aufzeichnung wartet auf die Verarbeitung.',
  waitingMany: (count) => `${count} Aufzeichnungen warten auf die Verarbeitung.`,
  openWaiting: 'Ansehen und verarbeiten',
  localSavedNote: 'Originalaudio und Ergebnisse bleiben auf diesem Computer. Sie können Aufnahmen später im Detail löschen.',
  templateLabel: 'Dokumentationsvorlage',
  noTemplate: 'Keine Vorlage',
  salutationLabel: 'Anrede Patient:in',
  salutationNone: 'Bitte auswählen',
  salutations: ['Weiblich', 'Männlich', 'Divers'],
  templateHint: 'Die Vorlage steuert den Aufbau der lokalen Zusammenfassung.',
});
