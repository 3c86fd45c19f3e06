// The fixed German texts of the reports workspace: composer, generation, preview and list.
export const REPORT_TEXTS = {
  // Limits shared by the composer and the uploads.
  maxDocuments: 3,
  maxDocumentBytes: 10485760,

  notices: {
    imagesRefused: 'Das Mac-Modell verarbeitet nur Text. Bitte laden Sie PDF- oder DOCX-Dateien statt Bildern hoch.',
    tooManyLead: 'Für einen Bericht sind maximal 3 Dateien möglich. ',
    takenOne: ' Datei wurde übernommen.',
    takenMany: ' Dateien wurden übernommen.',
    noneTaken: 'Bitte entfernen Sie zuerst eine ausgewählte Datei.',
    noTemplate: 'Bitte wählen Sie zuerst eine Berichtsvorlage aus.',
    noModel:
      'Für Berichte wird ein vollständig installiertes Dokumentationsmodell benötigt. Bitte prüfen Sie den Modell-Download unter Einstellungen.',
    noSource: 'Bitte wählen Sie mindestens eine Quelle aus.',
    tooManyDocuments: 'Bitte wählen Sie höchstens 3 Dokumente aus.',
    tooLarge: 'Jede Quelle darf höchstens 10 MB groß sein.',
    failedLead: 'Bericht konnte nicht erstellt werden: ',
    canceled: 'Verarbeitung abgebrochen. Die Quelldateien bleiben lokal erhalten.',
    chooseSourcesAgain:
      'Die Quellen dieses Berichts sind nicht mehr geladen. Vorlage und Einstellungen sind übernommen; bitte wählen Sie die Quelle erneut aus.',
  },

  errors: {
    fileSize: 'Jede Berichtsdatei muss zwischen 1 Byte und 10 MB groß sein.',
    noAudio: 'Bitte wählen Sie zuerst eine Audiodatei aus.',
    blankSource: 'Die gewählte Quelle enthält keinen verwertbaren Inhalt.',
    noContent: 'Das lokale Modell hat keinen Bericht geliefert.',
    canceled: 'Die Verarbeitung wurde abgebrochen.',
    interrupted: 'Die Erstellung wurde unterbrochen, weil Tavrino neu geladen oder gesperrt wurde.',
  },

  stages: {
    transcribing: 'Audio wird lokal transkribiert.',
    reading: 'Dokumente und Bilder werden lokal gelesen.',
    preparing: 'Dokumente und Bilder werden lokal vorbereitet.',
    preparingOne: (position, count) => `Quelle ${position} von ${count} wird vorbereitet.`,
    extracting: 'Text wird aus den Quellen gelesen.',
    creating: 'Bericht wird lokal erstellt.',
    queued: 'Wartet auf den Start: Ein anderer Auftrag wird gerade lokal verarbeitet.',
  },

  sourceLabelAudio: 'Audio transkribieren',
  sourceLabelFiles: 'Quellen lesen',

  composer: {
    kicker: 'Berichte',
    title: 'Bericht erstellen',
    intro: 'Vorlage auswählen, Quelle festlegen und den Bericht in einem Schritt generieren.',
    steps: ['Vorlage auswählen', 'Quelle festlegen', 'Bericht generieren'],
    templateLabel: 'Berichtsvorlage',
    templatePlaceholder: 'Berichtsvorlage auswählen',
    templateHint: 'Die Vorlage steuert Aufbau und Formulierung des Berichts.',
    chooseTemplateFirst: 'Wählen Sie zuerst eine Berichtsvorlage aus. Danach erscheinen Quelle und Einstellungen.',
    patientLabel: 'Anrede Patient:in',
    patients: [
      ['Weiblich', 'w'],
      ['Männlich', 'm'],
      ['Divers', 'd'],
    ],
    methodLabel: 'Verfahren',
    methods: [
      'Verhaltenstherapie (VT)',
      'Tiefenpsychologisch fundierte Psychotherapie (TP)',
      'Analytische Psychotherapie (AP)',
      'Systemische Therapie (ST)',
    ],
    focusLabel: 'Fokus',
    focuses: ['Erwachsene (PP)', 'Kinder und Jugendliche'],
    sourceHeading: 'Berichtsquelle',
    sourceIntro: 'Laden Sie vorhandene Zusammenfassungen hoch oder erstellen Sie den Bericht aus einem Diktat.',
    documentsCard: 'Dokumente',
    documentsCardNote: 'PDF oder DOCX',
    documentsGuide: 'Das Mac-Modell verarbeitet nur Text. Bilddateien wie JPEG und PNG werden nicht unterstützt.',
    documentsDrop: 'Dateien hochladen oder hier ablegen',
    documentsDropNote: 'Mehrere Dateien möglich, maximal 3',
    remove: 'Entfernen',
    noDocuments: 'Noch keine Dokumente ausgewählt.',
    audioCard: 'Audio',
    audioCardNote: 'Audio hochladen oder aufnehmen',
    audioGuide: 'Das Diktat sollte Anlass, Diagnose, Befund, Therapieziele und Prognose enthalten.',
    audioDrop: 'Audio hochladen oder hier ablegen',
    audioDropNote: 'Audiodatei als Grundlage',
    recordAudio: 'Audio aufzeichnen',
    noAudio: 'Noch keine Audiodatei ausgewählt.',
    draftLead: 'Entwurf:',
    draftText: 'Prüfen Sie Quelle, Person und Vorlage fachlich, bevor Sie den Bericht weitergeben.',
    ready: 'Bereit zur lokalen Verarbeitung.',
    notReady: 'Wählen Sie eine Quelle für den Bericht.',
    generate: 'Bericht generieren',
    generating: 'Wird erstellt …',
  },

  // Asked before a new report lets an unused dictation go.
  dropDictation: {
    question:
      'Das Diktat wurde noch für keinen Bericht verwendet. Mit einem neuen Bericht wird es verworfen und ist danach nicht mehr erreichbar.',
    confirmLabel: 'Diktat verwerfen',
  },

  preview: {
    newReport: 'Neuer Bericht',
    completed: 'Abgeschlossen',
    canceled: 'Abgebrochen',
    failed: 'Fehlgeschlagen',
    processing: 'Wird erstellt',
    canceledTitle: 'Verarbeitung abgebrochen',
    failedTitle: 'Bericht konnte nicht erstellt werden',
    failedFallback: 'Die lokale Verarbeitung wurde nicht abgeschlossen.',
    sourcesKept: ' Ihre ausgewählten Quellen bleiben erhalten.',
    sourcesAgain: ' Für einen neuen Versuch wählen Sie die Quelle bitte erneut aus.',
    retry: 'Erneut versuchen',
    change: 'Quelle oder Vorlage ändern',
    runsLocally: 'Die Verarbeitung läuft lokal auf diesem Gerät.',
    cancel: 'Verarbeitung abbrechen',
    cancelNote: 'Die Quelle bleibt lokal gespeichert. Sie können später erneut starten.',
    stepsLabel: 'Schritte der Berichtserstellung',
    stepDone: 'Abgeschlossen',
    stepCreate: 'Bericht erstellen',
    stepCreateWaiting: 'Beginnt nach der Quellenverarbeitung',
  },

  list: {
    empty: 'Noch keine Berichte vorhanden.',
    label: 'Letzte Berichte',
    fallbackTitle: 'Bericht',
    sourceAudio: 'Audio-Diktat',
    sourceFiles: 'Dokumentquelle',
  },
};

const thousands = (count) => String(count).replace(/\B(?=(\d{3})+(?!\d))/g, '.');

// The refusal of a report prompt above the engine's limit names the template as the cause.
export const REPORT_PROMPT_TEXTS = {
  tooLong: (name, length, limit) =>
    `Die Berichtsvorlage „${name}“ ist für einen Bericht zu umfangreich: Mit ihr hätte der Auftrag an das lokale Modell ${thousands(length)} Zeichen, erlaubt sind ${thousands(limit)}. Bitte kürzen Sie den Prompt der Vorlage.`,
};
