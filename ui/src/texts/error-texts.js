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
