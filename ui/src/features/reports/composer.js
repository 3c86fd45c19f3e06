// The report composer's choices: documents and audio taken from choosers and drops, and whether
// the composer is ready to generate. Works on `state.report` only; the caller renders.
import { REPORT_TEXTS } from '../../texts/report-texts.js';

const DOCUMENT_NAME = /\.(docx|pdf)$/i;

export function isReportDocument(file) {
  return DOCUMENT_NAME.test(String(file?.name ?? ''));
}

// Appends the PDF and DOCX files among `files` that still fit below the document limit and
// answers the notice to show ('' when everything given was taken).
export function addDocuments(report, files) {
  const given = Array.from(files ?? []);
  const documents = given.filter(isReportDocument);
  const room = Math.max(0, REPORT_TEXTS.maxDocuments - report.files.length);
  const taken = documents.slice(0, room);
  report.files = [...report.files, ...taken];
  if (documents.length < given.length) return REPORT_TEXTS.notices.imagesRefused;
  if (taken.length < documents.length) {
    const { tooManyLead, takenOne, takenMany, noneTaken } = REPORT_TEXTS.notices;
    if (!taken.length) return tooManyLead + noneTaken;
    return tooManyLead + taken.length + (taken.length === 1 ? takenOne : takenMany);
  }
  return '';
}

export function removeDocument(report, position) {
  if (!/^\d+$/.test(String(position))) return false;
  const index = Number(position);
  if (index >= report.files.length) return false;
  report.files = report.files.filter((_, at) => at !== index);
  return true;
}

// The first given file becomes the audio source; an empty choice clears it.
export function setAudio(report, files) {
  report.audio = Array.from(files ?? [])[0] ?? null;
}

export function setSource(report, source) {
  if (source === 'files' || source === 'audio') report.source = source;
}

// The composer holds the chosen template's id as the select's text: a user template may carry a
// built-in's name, and only the id tells the two apart.
export function templateById(templates, id) {
  if (id === null || id === undefined || id === '' || !Array.isArray(templates)) return null;
  return templates.find((template) => template && template.id !== undefined && String(template.id) === String(id)) ?? null;
}

export function sourceFilled(report) {
  return report.source === 'audio' ? Boolean(report.audio) : report.files.length > 0;
}

export function composerReady(report) {
  return Boolean(report.template) && sourceFilled(report);
}

// The three numbered steps of the composer: 'done', 'current' or 'waiting' each.
export function composerSteps(report) {
  const template = Boolean(report.template);
  const source = sourceFilled(report);
  return [
    template ? 'done' : 'current',
    source ? 'done' : template ? 'current' : 'waiting',
    template && source ? 'current' : 'waiting',
  ];
}

// The check of a generation's choices before anything starts: a notice, or '' to go on.
export function choiceProblem(report) {
  if (report.source !== 'files') return '';
  const { noSource, tooManyDocuments, tooLarge } = REPORT_TEXTS.notices;
  if (!report.files.length) return noSource;
  if (report.files.length > REPORT_TEXTS.maxDocuments) return tooManyDocuments;
  if (report.files.some((file) => Number(file?.size) > REPORT_TEXTS.maxDocumentBytes)) return tooLarge;
  return '';
}
