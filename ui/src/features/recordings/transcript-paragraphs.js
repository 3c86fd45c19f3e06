// Paragraphs of a transcript from its segments: a new paragraph where the speaker changes or
// a pause of 1.5 (in the segments' time unit) lies between two segments, and after a sentence end
// once a paragraph holds four sentences or 500 characters. Pure.

// A full stop, exclamation mark, question mark or ellipsis, then any closing quotation marks
// and round brackets, then white space or the end.
const SENTENCE_END = /[.!?…]["'“”‘’»)]*(?=\s|$)/gu;
const ENDS_IN_SENTENCE = /[.!?…]["'“”‘’»)]*$/u;
const PAUSE = 1.5;

const firstNumber = (...values) => values.find((value) => typeof value === 'number');
const textOf = (value) => (typeof value === 'string' ? value.trim() : '');

// Answers [{speaker, text}] in order; speaker is '' when unknown.
export function transcriptParagraphs(sentences) {
  if (!Array.isArray(sentences)) return [];
  const paragraphs = [];
  let open = null;
  let lastEnd;
  const close = () => {
    if (open && open.text) paragraphs.push({ speaker: open.speaker, text: open.text });
    open = null;
  };
  for (const segment of sentences) {
    if (!segment || typeof segment !== 'object') continue;
    const text = textOf(segment.sentence) || textOf(segment.text);
    if (!text) continue;
    const named = textOf(segment.speaker);
    const speaker = named === 'Unbekannt' ? '' : named;
    const start = firstNumber(segment.startTime, segment.start_time);
    const end = firstNumber(segment.endTime, segment.end_time);
    const gap = start !== undefined && lastEnd !== undefined ? Math.max(0, start - lastEnd) : 0;
    if (open && (open.speaker !== speaker || gap >= PAUSE)) close();
    if (!open) open = { speaker, text: '', ends: 0 };
    open.text = open.text ? `${open.text} ${text}` : text;
    open.ends += (text.match(SENTENCE_END) ?? []).length;
    if (ENDS_IN_SENTENCE.test(text) && (open.ends >= 4 || open.text.length >= 500)) close();
    if (Number.isFinite(end)) lastEnd = end;
  }
  close();
  return paragraphs;
}
