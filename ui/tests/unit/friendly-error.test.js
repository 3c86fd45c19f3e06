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
  ['Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.', MODEL],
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
