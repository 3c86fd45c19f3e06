// The report composer's choices and the markup of the reports workspace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppState } from '../../src/core/app-state.js';
import { rememberStored, rememberUnstored } from '../../src/engine/persist-audio.js';
import { startNewReport } from '../../src/navigation/navigation-actions.js';
import { addDocuments, composerSteps, removeDocument, setAudio } from '../../src/features/reports/composer.js';
import {
  composerMarkup,
  reportEntryMarkup,
  previewMarkup,
  reportEntryContent,
  reportProgress,
  reportProgressSteps,
} from '../../src/features/reports/report-views.js';

const named = (...names) => names.map((name) => ({ name, size: 10 }));

test('documents taken from a choice or a drop, and the notice that follows', () => {
  const cases = [
    { name: 'two images and one PDF', had: [], given: named('a.png', 'b.jpg', 'c.pdf'), kept: ['c.pdf'], notice: 'Das Mac-Modell verarbeitet nur Text. Bitte laden Sie PDF- oder DOCX-Dateien statt Bildern hoch.' },
    { name: 'endings in any letter case', had: [], given: named('A.PDF', 'b.Docx'), kept: ['A.PDF', 'b.Docx'], notice: '' },
    { name: 'two more to two', had: named('a.pdf', 'b.pdf'), given: named('c.pdf', 'd.docx'), kept: ['a.pdf', 'b.pdf', 'c.pdf'], notice: 'Für einen Bericht sind maximal 3 Dateien möglich. 1 Datei wurde übernommen.' },
    { name: 'four to none', had: [], given: named('a.pdf', 'b.pdf', 'c.pdf', 'd.pdf'), kept: ['a.pdf', 'b.pdf', 'c.pdf'], notice: 'Für einen Bericht sind maximal 3 Dateien möglich. 3 Dateien wurden übernommen.' },
    { name: 'one more to three', had: named('a.pdf', 'b.pdf', 'c.pdf'), given: named('d.pdf'), kept: ['a.pdf', 'b.pdf', 'c.pdf'], notice: 'Für einen Bericht sind maximal 3 Dateien möglich. Bitte entfernen Sie zuerst eine ausgewählte Datei.' },
    { name: 'an image beside too many wins the notice', had: named('a.pdf', 'b.pdf', 'c.pdf'), given: named('d.pdf', 'e.png'), kept: ['a.pdf', 'b.pdf', 'c.pdf'], notice: 'Das Mac-Modell verarbeitet nur Text. Bitte laden Sie PDF- oder DOCX-Dateien statt Bildern hoch.' },
    { name: 'a name that only contains .pdf', had: [], given: named('a.pdf.exe', 'pdf'), kept: [], notice: 'Das Mac-Modell verarbeitet nur Text. Bitte laden Sie PDF- oder DOCX-Dateien statt Bildern hoch.' },
  ];
  for (const item of cases) {
    const report = createAppState().report;
    report.files = item.had;
    const notice = addDocuments(report, item.given);
    assert.deepEqual(report.files.map((file) => file.name), item.kept, item.name);
    assert.equal(notice, item.notice, item.name);
  }
});

test('removing a document and choosing audio', () => {
  const report = createAppState().report;
  report.files = named('a.pdf', 'b.pdf', 'c.pdf');
  assert.equal(removeDocument(report, '1'), true);
  assert.deepEqual(report.files.map((file) => file.name), ['a.pdf', 'c.pdf']);
  for (const position of ['5', '-1', 'x', '']) assert.equal(removeDocument(report, position), false, position);
  setAudio(report, named('diktat.m4a', 'zweite.m4a'));
  assert.equal(report.audio.name, 'diktat.m4a');
  setAudio(report, []);
  assert.equal(report.audio, null);
});

test('the composer steps follow template and source', () => {
  const cases = [
    { template: '', files: [], steps: ['current', 'waiting', 'waiting'] },
    { template: 'T', files: [], steps: ['done', 'current', 'waiting'] },
    { template: 'T', files: named('a.pdf'), steps: ['done', 'done', 'current'] },
    { template: 'T', source: 'audio', files: named('a.pdf'), steps: ['done', 'current', 'waiting'] },
  ];
  for (const item of cases) {
    const report = { ...createAppState().report, template: item.template, files: item.files, source: item.source ?? 'files' };
    assert.deepEqual(composerSteps(report), item.steps, JSON.stringify(item));
  }
});

test('the composer shows the chosen values and draws names as text', () => {
  const state = createAppState();
  state.reportTemplates = [{ id: 'a"<b>', name: 'Vorlage "<b>"', description: '<i>Beschreibung</i>' }];
  const empty = composerMarkup(state);
  assert.match(empty, /<option value="" disabled selected>Berichtsvorlage auswählen<\/option>/);
  assert.match(empty, /Wählen Sie zuerst eine Berichtsvorlage aus\. Danach erscheinen Quelle und Einstellungen\./);
  assert.doesNotMatch(empty, /data-action="generate-report"/);

  state.report.template = 'a"<b>';
  state.report.patient = 'm';
  state.report.files = [{ name: '<img src=x onerror=alert(1)>.pdf', size: 1 }];
  const chosen = composerMarkup(state);
  assert.match(chosen, /<option value="a&quot;&lt;b&gt;" selected>Vorlage &quot;&lt;b&gt;&quot;<\/option>/);
  assert.match(chosen, /&lt;i&gt;Beschreibung&lt;\/i&gt;/);
  assert.match(chosen, /<option value="m" selected>Männlich<\/option>/);
  assert.match(chosen, /<option value="Verhaltenstherapie \(VT\)" selected>/, 'the reset "VT" shows the first method');
  assert.match(chosen, /&lt;img src=x onerror=alert\(1\)&gt;\.pdf/);
  assert.doesNotMatch(chosen, /<img/);
  assert.match(chosen, /Bereit zur lokalen Verarbeitung\./);
  assert.match(chosen, /<button type="button" class="primary-button" data-action="generate-report">Bericht generieren<\/button>/);

  state.report.generating = true;
  assert.match(composerMarkup(state), /data-action="generate-report" disabled>Wird erstellt …</);
  state.report.source = 'audio';
  state.report.generating = false;
  const audio = composerMarkup(state);
  assert.match(audio, /Noch keine Audiodatei ausgewählt\./);
  assert.match(audio, /Wählen Sie eine Quelle für den Bericht\./);
  assert.match(audio, /data-action="generate-report" disabled>/);
});

test('the progress of a report: its source step, its stage and the two steps', () => {
  const cases = [
    [{ source: 'audio', lifecycle: 'transcribing-audio', stage: '' }, false, 'Audio transkribieren', 'Audio wird lokal transkribiert.'],
    [{ source: 'files', lifecycle: 'extracting-source', stage: '' }, false, 'Quellen lesen', 'Text wird aus den Quellen gelesen.'],
    [{ source: 'files', lifecycle: 'uploading-source', stage: '' }, false, 'Quellen lesen', 'Dokumente und Bilder werden lokal vorbereitet.'],
    [{ source: 'files', lifecycle: 'generating-report', stage: '' }, true, 'Quellen lesen', 'Bericht wird lokal erstellt.'],
    [{ source: 'files', lifecycle: 'generating-report', stage: 'Modell lädt' }, true, 'Quellen lesen', 'Modell lädt'],
  ];
  for (const [entry, creatingReport, sourceLabel, stage] of cases) {
    assert.deepEqual(reportProgress(entry), { creatingReport, sourceLabel, stage }, JSON.stringify(entry));
  }
  const reading = reportProgressSteps({ source: 'files', lifecycle: 'uploading-source', stage: 'Quelle 1 von 2 wird vorbereitet.' });
  assert.match(reading, /data-report-step="current">.*Quellen lesen.*Quelle 1 von 2 wird vorbereitet\./);
  assert.match(reading, /data-report-step="waiting">.*Bericht erstellen.*Beginnt nach der Quellenverarbeitung/);
  const writing = reportProgressSteps({ source: 'files', lifecycle: 'generating-report', stage: '<b>' });
  assert.match(writing, /data-report-step="complete">.*Abgeschlossen/);
  assert.match(writing, /data-report-step="current">.*Bericht erstellen.*&lt;b&gt;/);
});

test('the preview by status, with error texts drawn as text', () => {
  const state = createAppState();
  const base = { id: 9, title: 'T<', template: 'T<', date: '12.12.2026', content: '', error: '', stage: '' };
  const cases = [
    { status: 'PROCESSING', lifecycle: 'uploading-source', has: [/Wird erstellt/, /data-action="cancel-report"/, /Die Verarbeitung läuft lokal auf diesem Gerät\./] },
    { status: 'COMPLETED', content: '**Befund**', has: [/Abgeschlossen/, /data-action="copy-report"/, /data-action="download-report"/, /<h3>Befund<\/h3>/] },
    { status: 'FAILED', atHand: true, error: '<script>x</script>', has: [/Fehlgeschlagen/, /Bericht konnte nicht erstellt werden/, /&lt;script&gt;x&lt;\/script&gt; Ihre ausgewählten Quellen bleiben erhalten\./, /data-action="retry-report">Erneut versuchen/] },
    { status: 'FAILED', atHand: true, has: [/Die lokale Verarbeitung wurde nicht abgeschlossen\. Ihre ausgewählten Quellen bleiben erhalten\./] },
    // Sources the page no longer holds are not claimed as kept.
    { status: 'FAILED', error: 'Unterbrochen.', has: [/Unterbrochen\. Für einen neuen Versuch wählen Sie die Quelle bitte erneut aus\./, /Erneut versuchen/] },
    { status: 'CANCELED', atHand: true, error: 'Die Verarbeitung wurde abgebrochen.', has: [/Abgebrochen/, /Verarbeitung abgebrochen/, /Quelle oder Vorlage ändern/] },
  ];
  for (const { atHand = false, ...item } of cases) {
    const markup = previewMarkup(state, { ...base, ...item }, atHand);
    for (const pattern of item.has) assert.match(markup, pattern, `${item.status}: ${pattern}`);
    assert.doesNotMatch(markup, /<script>|T</, item.status);
  }
});

test('report entries of the sidebar list show their source and state', () => {
  const cases = [
    [{ status: 'PROCESSING', source: 'files' }, /Dokumentquelle.*is-processing[^>]*>Wird erstellt/],
    [{ status: 'FAILED', source: 'audio' }, /Audio-Diktat.*is-failed[^>]*>Fehlgeschlagen/],
    [{ status: 'CANCELED', source: 'files' }, /is-processing[^>]*>Abgebrochen/],
    [{ status: 'COMPLETED', source: 'files' }, /is-completed[^>]*>Abgeschlossen/],
  ];
  for (const [entry, pattern] of cases) {
    assert.match(reportEntryContent({ title: 'B', date: 'd', ...entry }, false), pattern, entry.status);
    assert.doesNotMatch(reportEntryContent({ title: 'B', date: 'd', ...entry }, true), /data-report-state/, entry.status);
  }
  assert.match(reportEntryContent({ title: '', template: '<T>', date: '' }, false), /item-title">&lt;T&gt;</);
  assert.match(reportEntryContent({ date: '' }, false), /item-title">Bericht</);
});

test('the report list labels its first entry and chooses entries in selection mode', () => {
  const entry = { id: 3, title: 'B', date: 'd', status: 'COMPLETED', source: 'files' };
  assert.match(reportEntryMarkup(entry, { active: true, chosen: false, selecting: false }, true), /^<p[^>]*data-report-list-label>Letzte Berichte<\/p><button[^>]*is-active[^>]*data-report="3"/);
  assert.match(reportEntryMarkup(entry, { active: false, chosen: true, selecting: true }), /^<button[^>]*data-select-report="3" aria-pressed="true"/);
});

test('a new report asks before it lets an unused dictation go, and only then', async () => {
  const recorded = () => new File(['abc'], 'Diktat.wav', { type: 'audio/wav' });
  const stored = () => {
    const file = recorded();
    rememberStored(file, '/data/audio/1-Diktat.wav.vault');
    return file;
  };
  const unstored = () => {
    const file = recorded();
    rememberUnstored(file, '00:05');
    return file;
  };
  const kept = { name: 'Diktat.wav', size: 3, type: 'audio/wav', duration: '00:05', audioPath: '/data/audio/1-Diktat.wav.vault' };
  const cases = [
    { name: 'no audio', audio: () => null, asked: false },
    { name: 'a chosen audio file', audio: recorded, asked: false },
    { name: 'a dictation stored at its hand-over', audio: stored, asked: true },
    { name: 'a dictation the disk would not take', audio: unstored, asked: true },
    { name: 'a dictation kept across a lock', audio: () => ({ ...kept }), asked: true },
    { name: 'a dictation a report was made from', audio: stored, used: true, asked: false },
    { name: 'a dictation a report is being made from', audio: stored, generating: true, asked: false },
    { name: 'a dictation a cancelled report keeps for its retry', audio: stored, held: 'CANCELED', asked: false },
    { name: 'a dictation only a finished report was made from', audio: () => ({ ...kept }), held: 'COMPLETED', asked: true },
  ];
  for (const item of cases) {
    for (const answer of [true, false]) {
      const state = createAppState('');
      const audio = item.audio();
      Object.assign(state.report, { audio, source: 'audio', template: '201', generating: Boolean(item.generating) });
      if (item.used) state.report.usedAudio = audio;
      if (item.held) state.reports = [{ id: 1, status: item.held, source: 'audio', audio: { ...kept } }];
      const before = state.report;
      const questions = [];
      const reset = await startNewReport(state, async (text) => {
        questions.push(text);
        return answer;
      });
      assert.equal(questions.length, item.asked ? 1 : 0, item.name);
      const expectReset = !item.asked || answer;
      assert.equal(reset, expectReset, `${item.name}, answer ${answer}`);
      if (expectReset) {
        assert.notEqual(state.report, before);
        assert.equal(state.report.audio, null, 'never carried into the next report');
        assert.equal(state.report.template, '');
      } else {
        assert.equal(state.report, before);
        assert.equal(state.report.audio, audio);
      }
    }
  }
});
