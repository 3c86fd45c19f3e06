// German messages shown for back-end failures; rows are tried in order, first match wins.
export const FRIENDLY_ERROR_ROWS = [
  {
    fragments: ['not allowed', 'command not found'],
    message:
      'Die lokale Sicherheitsfreigabe blockiert diesen App-Befehl. Bitte starten Sie die aktualisierte App neu.',
  },
  {
    fragments: ['access is denied', 'zugriff verweigert', 'permission denied', 'permissiondenied'],
    message:
      'Der lokale App-Datenordner ist nicht beschreibbar. Prüfen Sie die Ordnerberechtigung und versuchen Sie es erneut.',
  },
  {
    fragments: ['image input', 'bildquelle', 'mmproj'],
    message:
      'Die ausgewählte Bildquelle kann mit diesem lokalen Modell nicht verarbeitet werden. Entfernen Sie das Bild oder installieren Sie ein passendes multimodales Modell mit mmproj-Datei.',
  },
  // An empty answer is the model's failure, not a missing installation.
  {
    fragments: ['keinen bericht geliefert', 'keinen verwertbaren text geliefert', 'keinen ergebnistext geliefert'],
    message: 'Das lokale Modell hat keinen Text geliefert. Bitte versuchen Sie es erneut.',
  },
  // The back end's own sentences about a model's state or the model's limits already say
  // what happened and what to do.
  {
    fragments: [
      'bereits heruntergeladen',
      'gerade heruntergeladen',
      'kann nicht entfernt werden',
      'kann nicht gestoppt werden',
      'ausgabegrenze',
      'noch nicht bereit',
    ],
    keepShorterThan: 400,
    message: 'Die lokale Modellverwaltung hat die Aktion abgelehnt. Bitte versuchen Sie es erneut.',
  },
  // Failures of a model download, by the download's own wordings; the cause follows, because
  // "no connection" and "disk full" call for different steps.
  {
    fragments: [
      'modell-download',
      'modellinformationen',
      'modellordner konnte nicht erstellt',
      'modellunterordner',
      'modell-hash',
      'modell-repository',
      'modell-datei',
      'modellkennung',
      'download von ',
      'teildownload',
      'resume',
      'downloadserver',
      'downloadstatus',
      'downloadsteuerung',
      'http-statusfehler',
      'verbindung fehlgeschlagen',
      'stream wurde unterbrochen',
      'sha-256',
      '.gguf',
    ],
    message: 'Download fehlgeschlagen. Bitte Internetverbindung und Speicherplatz prüfen.',
    withCause: true,
  },
  {
    fragments: ['no space left on device', 'kein speicherplatz', 'disk quota exceeded'],
    message: 'Auf dem Datenträger ist kein Speicherplatz mehr frei. Bitte schaffen Sie Platz und versuchen Sie es erneut.',
  },
  {
    fragments: ['dokumentationsserver hat einen fehler gemeldet'],
    message: 'Der lokale Dokumentationsserver hat die Anfrage abgelehnt. Bitte versuchen Sie es erneut.',
    withCause: true,
  },
  {
    fragments: ['model', 'modell'],
    message:
      'Das benötigte lokale Modell ist nicht verfügbar. Öffnen Sie Modelle und installieren Sie es, dann versuchen Sie es erneut.',
  },
  {
    fragments: ['permission', 'zugriff', 'access'],
    message:
      'Der lokale Speicher konnte nicht geöffnet werden. Prüfen Sie die Ordnerberechtigung und versuchen Sie es erneut.',
  },
  {
    fragments: ['timeout', 'timed out', 'zeitüberschreitung'],
    message: 'Die lokale Verarbeitung dauert länger als erwartet. Sie können es erneut versuchen.',
  },
  {
    fragments: ['audio', 'transcrib'],
    message:
      'Die Audiodatei konnte nicht verarbeitet werden. Prüfen Sie Format und Datei und versuchen Sie es erneut.',
  },
  {
    fragments: ['source', 'quelle', 'text'],
    keepShorterThan: 180,
    message:
      'Die Quelle enthält keinen ausreichend verwertbaren Text. Ergänzen Sie Angaben oder wählen Sie eine andere Quelle.',
  },
];

export const FALLBACK_LONG =
  'Die lokale Verarbeitung konnte nicht abgeschlossen werden. Prüfen Sie die Eingaben und versuchen Sie es erneut.';
export const FALLBACK_EMPTY = 'Die lokale Verarbeitung konnte nicht abgeschlossen werden.';
// Texts up to this many UTF-16 units are shown as they are when no row matched.
export const FALLBACK_KEEP_AT_MOST = 180;
// A cause named after a message is cut to this many UTF-16 units.
export const CAUSE_AT_MOST = 300;
export const causeText = (cause) => ` Ursache: ${cause}`;
