// German texts of the profile, settings, storage and privacy pages.
export const PROFILE_TEXTS = {
  kicker: 'Profil',
  title: 'Ihre Dokumentationslogik',
  lead: 'Diese Angaben werden lokal gespeichert und als Kontext bei Zusammenfassungen und Berichten verwendet.',
  name: 'Name',
  salutation: 'Anrede',
  therapyMethod: 'Therapieverfahren',
  treatmentArea: 'Behandlungsbereich',
  choose: 'Bitte auswählen',
  salutations: [
    ['Frau', 'Frau'],
    ['Herr', 'Herr'],
  ],
  methods: [
    ['VT', 'VT'],
    ['AP', 'AP'],
    ['TP', 'TP'],
    ['ST', 'ST'],
  ],
  areas: [
    ['adults', 'Erwachsene'],
    ['kjp', 'KJP'],
  ],
  save: 'Profil speichern',
  saved: 'Profil gespeichert',
  saveFailed: (message) => `Profil konnte nicht gespeichert werden: ${message}`,
  replayHeading: 'Ersteinrichtung',
  replayText: 'Die Einführung und die Modell-Einrichtung erneut anzeigen.',
  replay: 'Anzeigen',
};

export const SETTINGS_TEXTS = {
  kicker: 'Einstellungen',
  title: 'Privat und lokal',
  lead: 'Lokale Modelle und der Speicherort Ihrer Daten auf diesem Mac.',
  appearance: 'Erscheinungsbild',
  appearanceText: 'Wählen Sie, wie Tavrino auf diesem Mac dargestellt wird.',
  themes: [
    ['light', 'Hell'],
    ['dark', 'Dunkel'],
    ['system', 'System'],
  ],
  fontSize: 'Schriftgröße',
  fontNormal: 'Normal',
  fontNormalNote: '(Standard)',
  fontLarge: 'Groß',
  models: 'Modelle',
  modelsText: 'Lokale Sprach- und Dokumentationsmodelle verwalten.',
  open: 'Öffnen',
  storage: 'Speicherort',
  storageText: 'Aufnahmen und Dokumentationen liegen im lokalen App-Datenordner.',
  show: 'Anzeigen',
};

export const STORAGE_TEXTS = {
  kicker: 'Arbeitsbereich',
  title: 'Speicherort',
  lead: 'Aufnahmen, Transkriptionen und Berichte bleiben in Ihrem lokalen App-Datenordner.',
  audioHeading: 'Audioaufnahmen',
  audioText: 'Originalaufnahmen werden lokal gespeichert, damit sie bei Bedarf erneut transkribiert werden können.',
  showInFinder: 'Im Finder anzeigen',
  openFailed: (message) => `Audioordner konnte nicht geöffnet werden: ${message}`,
};

// The party responsible for providing the software; the static privacy document names the same.
const PROVIDER = {
  name: 'Tavrino, Anbieter der Software Tavrino Lokal',
  address: 'Postfach 10 11 12, 10115 Berlin, Deutschland',
  contact: 'E-Mail: datenschutz@tavrino.example · Telefon: +49 30 000000',
};

export const PRIVACY_TEXTS = {
  back: 'Zurück',
  label: 'Rechtliches',
  overline: 'Datenschutz in Tavrino',
  title: 'Ihre klinischen Inhalte bleiben auf Ihrem Computer.',
  lead: 'Diese Datenschutzerklärung beschreibt, welche Daten Tavrino verarbeitet, wofür das geschieht und welche Verantwortung bei der behandelnden Praxis liegt.',
  version: 'Version 1.0',
  effective: 'Wirksam ab 11.08.2026',
  glanceLabel: 'Datenschutz auf einen Blick',
  cards: [
    ['Lokal verarbeitet', 'Audio, Transkripte, Berichte und Bilder verlassen den Praxiscomputer nicht.'],
    ['Keine KI-Cloud', 'Klinische Inhalte werden nicht an KI-Anbieter oder Plattformen übermittelt.'],
    ['Praxis entscheidet', 'Die behandelnde Praxis bestimmt Aufbewahrung, Löschung und Rechtsgrundlage.'],
  ],
  indexHeading: 'Inhalt',
  index: [
    ['privacy-controller', 'Verantwortung'],
    ['privacy-local', 'Lokale Daten'],
    ['privacy-services', 'Technische Dienste'],
    ['privacy-retention', 'Aufbewahrung'],
    ['privacy-rights', 'Ihre Rechte'],
  ],
  provider: PROVIDER,
  sections: [
    {
      number: '01',
      anchor: 'privacy-controller',
      title: 'Verantwortung und Geltungsbereich',
      paragraphs: [
        `Für die Bereitstellung der Software verantwortlich ist: ${PROVIDER.name}, ${PROVIDER.address}, ${PROVIDER.contact}.`,
        'Für Patientendaten, die im Rahmen einer Behandlung mit Tavrino verarbeitet werden, ist die behandelnde Praxis verantwortlich. Sie entscheidet insbesondere über Zweck, Rechtsgrundlage, Informationspflichten, Einwilligungen, Aufbewahrung und Löschung.',
      ],
    },
    {
      number: '02',
      anchor: 'privacy-local',
      title: 'Welche klinischen Daten lokal verarbeitet werden',
      paragraphs: [
        'Je nach Nutzung verarbeitet die App Audioaufnahmen, importierte Audio- und Dokumentdateien, Transkripte, Berichte, Vorlagen sowie eingegebene Praxisangaben auf dem Praxiscomputer.',
        'Neue Audioaufnahmen werden verschlüsselt gespeichert. Temporäre Dateien, die für die Verarbeitung nötig sind, werden entfernt, soweit dies technisch möglich ist.',
        'Sitzungsinhalte werden weder an den Anbieter der Software noch an den Modell-Hub, die Hersteller des Betriebssystems oder externe KI-Dienste übermittelt und nicht zum Training von KI-Modellen verwendet.',
        'Die fachliche Prüfung und Freigabe jedes Ergebnisses verbleibt bei der behandelnden Person.',
      ],
    },
    {
      number: '03',
      anchor: 'privacy-services',
      title: 'Technische Dienste',
      paragraphs: [
        'Zum Herunterladen der lokalen Modelle kann die App den Modell-Hub von Hugging Face kontaktieren und dort Modelldateien und deren Metadaten abrufen. Patientendaten werden dabei nie übertragen.',
        'App-Stores, über die Aktualisierungen ausgeliefert werden, verarbeiten Daten nach ihren eigenen Datenschutzbestimmungen.',
      ],
    },
    {
      number: '04',
      title: 'Einwilligung bei Audioaufnahmen',
      paragraphs: [
        'Vor einer Audioaufnahme sollte die Praxis die betroffene Person informieren und, soweit die gewählte Verarbeitung dies erfordert, eine geeignete und dokumentierte Einwilligung einholen.',
        'Die Teilnahme bleibt freiwillig; eine Dokumentation ohne Audioaufnahme muss auch ohne Einwilligung möglich bleiben. Ein Widerruf wirkt für die Zukunft und wird gegenüber der behandelnden Praxis erklärt.',
      ],
      note: {
        heading: 'Für die Praxis',
        text: 'Eine passende Einwilligungserklärung steht als DOCX-Vorlage zum Download bereit. Die Praxis prüft und verwaltet die unterschriebenen Nachweise selbst.',
      },
    },
    {
      number: '05',
      anchor: 'privacy-retention',
      title: 'Aufbewahrung und Löschung',
      paragraphs: [
        'Lokale klinische Daten bleiben gespeichert, bis die Praxis sie löscht oder ihre eigene Aufbewahrungsregel greift. Ihre rechtlichen, berufsrechtlichen und organisatorischen Pflichten prüft die Praxis selbst.',
      ],
    },
    {
      number: '06',
      title: 'Schutzmaßnahmen',
      paragraphs: [
        'Tavrino ist für die lokale Verarbeitung gebaut, schützt neue lokale Audioaufnahmen durch Verschlüsselung und beschränkt die Verarbeitung auf den Datenbereich der App.',
        'Die Praxis bleibt verantwortlich für gesicherte Benutzerzugänge, ein starkes Gerätepasswort, aktuelle Betriebssystem-Updates, sichere Datensicherungen und den sorgfältigen Umgang mit Exportdateien.',
      ],
    },
    {
      number: '07',
      anchor: 'privacy-rights',
      title: 'Ihre Rechte und Kontakt',
      paragraphs: [
        'Betroffene Personen haben, soweit die Voraussetzungen vorliegen, das Recht auf Auskunft, Berichtigung, Löschung, Einschränkung der Verarbeitung, Widerspruch und Datenübertragbarkeit und können sich bei einer Datenschutzaufsichtsbehörde beschweren.',
        'Für klinische Inhalte ist die behandelnde Praxis die erste Ansprechpartnerin.',
        'Diese Erklärung kann angepasst werden, wenn sich die App oder die Verarbeitung ändert. Den aktuellen Stand geben die in der App angezeigte Versionsnummer und das Datum des Inkrafttretens an.',
      ],
    },
  ],
  download: {
    label: 'Vorlage',
    title: 'Einwilligung für Patient:innen',
    text: 'Die DOCX-Datei enthält die lokale Verarbeitung, Freiwilligkeit, Widerruf sowie Felder für Name, Ort, Datum und Unterschrift.',
    button: 'DOCX herunterladen',
  },
  disclaimer:
    'Hinweis: Diese Vorlage und Datenschutzerklärung ersetzen keine individuelle rechtliche Beratung. Vor dem Produktiveinsatz sollten sie durch eine Datenschutzfachperson oder Kanzlei geprüft werden.',
  saved: (path) => `Einwilligung gespeichert: ${path}`,
  failed: (message) => `Download fehlgeschlagen: ${message}`,
};
