import { test } from 'node:test';
import assert from 'node:assert/strict';
import { friendlyError } from '../../src/errors/friendly-error.js';

const BLOCKED = 'Die lokale Sicherheitsfreigabe blockiert diesen App-Befehl. Bitte starten Sie die aktualisierte App neu.';
const NOT_WRITABLE =
  'Der lokale App-Datenordner ist nicht beschreibbar. Prüfen Sie die Ordnerberechtigung und versuchen Sie es erneut.';
const MODEL =
  'Das benötigte lokale Modell ist nicht verfügbar. Öffnen Sie Modelle und installieren Sie es, dann versuchen Sie es erneut.';
const STORAGE = 'Der lokale Speicher konnte nicht geöffnet werden. Prüfen Sie die Ordnerberechtigung und versuchen Sie es erneut.';
const SOURCE =
  'Die Quelle enthält keinen ausreichend verwertbaren Text. Ergänzen Sie Angaben oder wählen Sie eine andere Quelle.';
const NO_OUTPUT = 'Das lokale Modell hat keinen Text geliefert. Bitte versuchen Sie es erneut.';
const DOWNLOAD = 'Download fehlgeschlagen. Bitte Internetverbindung und Speicherplatz prüfen.';
const DISK_FULL =
  'Auf dem Datenträger ist kein Speicherplatz mehr frei. Bitte schaffen Sie Platz und versuchen Sie es erneut.';
const withCause = (message, cause) => `${message} Ursache: ${cause}`;
const FALLBACK =
  'Die lokale Verarbeitung konnte nicht abgeschlossen werden. Prüfen Sie die Eingaben und versuchen Sie es erneut.';

const quelle = (length) => `Quelle ${'x'.repeat(length - 7)}`;
const plain = (length) => 'y'.repeat(length);

const ROWS = [
  ['Command run_engine not allowed by ACL', BLOCKED],
  ['shell: command not found', BLOCKED],
  // The router's own unknown-name text does not hold the fragment and is shown as it is.
  ['Command frobnicate not found', 'Command frobnicate not found'],
  ['Permission denied (os error 13)', NOT_WRITABLE],
  ['Zugriff verweigert', NOT_WRITABLE],
  ['failed to load mmproj file', 'Die ausgewählte Bildquelle kann mit diesem lokalen Modell nicht verarbeitet werden. Entfernen Sie das Bild oder installieren Sie ein passendes multimodales Modell mit mmproj-Datei.'],
  // A model that answered nothing says so instead of sending the user to install it.
  ['Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.', NO_OUTPUT],
  ['Das lokale Modell hat keinen Bericht geliefert.', NO_OUTPUT],
  ['Das lokale KI-Modell hat keinen Ergebnistext geliefert.', NO_OUTPUT],
  // Only a model that is really missing is reported as not installed.
  ['Dokumentationsmodell wurde nicht gefunden.', MODEL],
  ['Spracherkennungsmodell ist unvollständig.', MODEL],
  // Download failures name the download and keep their cause.
  ...[
    'Modellinformationen konnten nicht geladen werden: Could not connect to server',
    'Der Modell-Download hat das Zeitlimit überschritten.',
    'Download von LFM2.5-24B-A2B-UD-IQ3_XXS.gguf konnte nach 3 Versuchen nicht abgeschlossen werden: HTTP-Statusfehler: 503 Service Unavailable',
    'Modellinformationen wurden abgelehnt: 503 Service Unavailable',
    'Datei parakeet-tdt-0.6b-v3-Q4_K_M.gguf konnte nicht geschrieben werden: No space left on device',
    'Die SHA-256-Prüfsumme von parakeet-tdt-0.6b-v3-Q4_K_M.gguf stimmt nicht überein.',
  ].map((text) => [text, withCause(DOWNLOAD, text)]),
  [`Der Modell-Download hat das Zeitlimit überschritten.${' x'.repeat(200)}`, withCause(DOWNLOAD, `Der Modell-Download hat das Zeitlimit überschritten.${' x'.repeat(200)}`.slice(0, 299) + '…')],
  // The back end's own sentences about a model's state stay as they are.
  ['Dieses Modell wird bereits heruntergeladen oder entfernt.', 'Dieses Modell wird bereits heruntergeladen oder entfernt.'],
  ['Dieses Modell wird gerade heruntergeladen und kann nicht entfernt werden.', 'Dieses Modell wird gerade heruntergeladen und kann nicht entfernt werden.'],
  [
    'Der lokale Dokumentationsserver ist noch nicht bereit (503 Service Unavailable). Bitte die Verarbeitung nach dem Laden des Modells erneut starten.',
    'Der lokale Dokumentationsserver ist noch nicht bereit (503 Service Unavailable). Bitte die Verarbeitung nach dem Laden des Modells erneut starten.',
  ],
  [
    'Der lokale Dokumentationsserver hat einen Fehler gemeldet (503 Service Unavailable): busy',
    withCause('Der lokale Dokumentationsserver hat die Anfrage abgelehnt. Bitte versuchen Sie es erneut.', 'Der lokale Dokumentationsserver hat einen Fehler gemeldet (503 Service Unavailable): busy'),
  ],
  ['Arbeitsbereich konnte nicht geschrieben werden: No space left on device', DISK_FULL],
  ['permission missing', STORAGE],
  ['Request timed out', 'Die lokale Verarbeitung dauert länger als erwartet. Sie können es erneut versuchen.'],
  ['Audio konnte nicht gelesen werden', 'Die Audiodatei konnte nicht verarbeitet werden. Prüfen Sie Format und Datei und versuchen Sie es erneut.'],
  [quelle(100), quelle(100)],
  [quelle(179), quelle(179)],
  [quelle(180), SOURCE],
  [quelle(200), SOURCE],
  ['Passwort oder Wiederherstellungsschlüssel ist falsch.', 'Passwort oder Wiederherstellungsschlüssel ist falsch.'],
  [plain(180), plain(180)],
  [plain(181), FALLBACK],
  ['   ', 'Die lokale Verarbeitung konnte nicht abgeschlossen werden.'],
  ['', 'Die lokale Verarbeitung konnte nicht abgeschlossen werden.'],
  ['  Tresor ist gesperrt.  ', 'Tresor ist gesperrt.'],
];

for (const [input, expected] of ROWS) {
  test(`friendlyError(${JSON.stringify(input.slice(0, 40))}…${input.length})`, () => {
    assert.equal(friendlyError(input), expected);
  });
}

test('an error object is examined by its message, a value without one as text', () => {
  assert.equal(friendlyError(new Error('Command x not allowed by ACL')), BLOCKED);
  assert.equal(friendlyError({ message: '' , toString: () => 'plain' }), 'plain');
  assert.equal(friendlyError(null), 'Die lokale Verarbeitung konnte nicht abgeschlossen werden.');
});
