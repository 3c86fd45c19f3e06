// Assembly of the report prompt sent with a report job. Pure: method, focus and the treated
// person's gender come from the report composer; the therapist profile does not enter.

import {
  PromptEnvelope,
  escapeFenceMarkers,
  flattenHeadings,
  keepMethodBlock,
  removeMethodMarkers,
} from './prompt-frame.js';
import { normalizePatientGender, patientNoun } from './profile-context.js';
import {
  GENERAL_FORMAT_RULES,
  KBV_FORMAT_RULES,
  KBV_STRUCTURE_CONTINUATION,
  KBV_STRUCTURE_INITIAL,
  METHOD_DEEPENINGS,
  REPORT_TASK,
  SWISS_TASK,
} from './report-texts.js';
import { REPORT_PROMPT_TEXTS } from '../texts/report-texts.js';

export const SWISS_TEMPLATE_KEY = 'ch-continuation-after-30-sessions';
export const REPORT_FOCUS_CHOICES = Object.freeze(['Erwachsene (PP)', 'Kinder und Jugendliche']);
const NOT_GIVEN = 'nicht vorgegeben';
const REPORT_TEMPLATE_LABEL = 'Berichtsvorlage';

const METHOD_MARKS = [
  ['VT', 'VT'],
  ['TP', 'TP'],
  ['AP', 'AP'],
  ['ST', 'SY'],
];

export function methodKey(method) {
  if (typeof method !== 'string') return '';
  for (const [mark, key] of METHOD_MARKS) {
    if (method === mark || method.includes(`(${mark})`)) return key;
  }
  return '';
}

// The focus stands outside the fence among the non-overridable settings, so only the
// composer's own choices may enter it; anything else (a tampered document) is "not given".
function focusText(focus) {
  return REPORT_FOCUS_CHOICES.includes(focus) ? focus : NOT_GIVEN;
}

// The source text travels separately; a template ending in the source block loses that tail.
const SOURCE_TAIL = /Quelltext:\s*---\s*\{\{source_text\}\}\s*---\s*$/;

export function kbvStructureFor(template, text) {
  const key = template?.builtinKey;
  const lower = text.toLowerCase();
  if (key === 'continuation-report' || lower.includes('bericht zum fortführungsantrag')) {
    return KBV_STRUCTURE_CONTINUATION;
  }
  if (
    key === 'ptv3-expert-opinion' ||
    key === 'conversion-report' ||
    lower.includes('bericht zum erst- oder umwandlungsantrag')
  ) {
    return KBV_STRUCTURE_INITIAL;
  }
  return '';
}

function deepeningFor(template, key) {
  const paragraph = METHOD_DEEPENINGS[key];
  return template?.builtinKey === 'continuation-report'
    ? paragraph.replaceAll('Abschnitt 4', 'Abschnitten 1 und 3')
    : paragraph;
}

export function ReportPromptBuilder({ template, patient, method, focus }) {
  const swiss = template?.builtinKey === SWISS_TEMPLATE_KEY;
  const key = methodKey(method);
  const noun = patientNoun(normalizePatientGender(patient));
  const methodText = key || NOT_GIVEN;
  const focusValue = focusText(focus);

  let text = (typeof template?.prompt === 'string' ? template.prompt : '').replace(SOURCE_TAIL, '');
  text = text
    .replaceAll('{{patient_address}}', noun)
    .replaceAll('{{method}}', methodText)
    .replaceAll('{{focus}}', focusValue)
    .replaceAll('{{source_text}}', '');
  if (!swiss && key) text += `\n\n${deepeningFor(template, key)}`;
  text = keepMethodBlock(text, key);
  if (!swiss) {
    const structure = kbvStructureFor(template, text);
    if (structure) text += `\n\n${structure}`;
  }
  text = removeMethodMarkers(text);

  return PromptEnvelope({
    task: swiss ? SWISS_TASK : REPORT_TASK,
    profileContext: [
      'Nicht überschreibbare formale Vorgaben:',
      `- Behandelte Person: ${noun}.`,
      `- Therapieverfahren: ${methodText}.`,
      `- Fokus: ${focusValue}.`,
      '- Diese Vorgaben haben Vorrang vor der gewählten Vorlage.',
      '- Vor der Ausgabe intern prüfen: Quellenbindung, Anonymisierung, Verfahren und Vollständigkeit.',
    ].join('\n'),
    templatePrompt: flattenHeadings(escapeFenceMarkers(text)) + (swiss ? GENERAL_FORMAT_RULES : KBV_FORMAT_RULES),
    templateLabel: REPORT_TEMPLATE_LABEL,
  });
}

// The engine refuses a report prompt above this many characters (Unicode scalar values). A
// dense template near its own limit of 12,000 characters can pass it once the fixed texts are
// added, so the page measures the prompt before anything is uploaded.
export const REPORT_PROMPT_LIMIT = 20000;

export function promptLength(text) {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

// Answers the notice that refuses the composer's choices, or '' when the prompt fits.
export function reportPromptProblem(choices) {
  const length = promptLength(ReportPromptBuilder(choices));
  if (length <= REPORT_PROMPT_LIMIT) return '';
  return REPORT_PROMPT_TEXTS.tooLong(String(choices.template?.name ?? ''), length, REPORT_PROMPT_LIMIT);
}
