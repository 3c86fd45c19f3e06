// Writes prompts built by the page's own prompt builders into a folder, with the engine checks
// each prompt must switch on, for prompt_contract_test.cpp. Usage: node write_page_prompts.mjs DIR
//
// Folder layout: one file "<name>.txt" per prompt and "cases.txt" with one line per prompt:
// "documentation <name> <feminine> <masculine> <structure> <custom>" or
// "report <name> <kbv> <continuation>", every switch written as 0 or 1.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { getDocumentationPrompt } from '../../ui/src/prompts/documentation-prompt.js';
import { ReportPromptBuilder } from '../../ui/src/prompts/report-prompt.js';
import { builtinDocumentationTemplates, builtinReportTemplates } from '../../ui/src/workspace/builtin-templates.js';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node write_page_prompts.mjs DIR');
  process.exit(2);
}
mkdirSync(folder, { recursive: true });

const EMPTY_PROFILE = { name: '', salutation: '', therapyMethod: '', treatmentArea: '' };
const FULL_PROFILE = { name: 'Dr. Beispiel', salutation: 'Frau', therapyMethod: 'ST', treatmentArea: 'kjp' };
const userTemplate = (prompt) => ({ id: 1700000000000, name: 'Eigene', color: '#000000', language: 'de', prompt });
const builtin = (list, key) => list.find((template) => template.builtinKey === key);

const bit = (value) => (value ? 1 : 0);
const lines = [];

// [name, template, patient, profile, switches]
const documentationCases = [
  ['standard-no-gender', null, '', EMPTY_PROFILE, { structure: true }],
  ['standard-blank-template', userTemplate('  \n\t '), 'Divers', EMPTY_PROFILE, { structure: true }],
  ['standard-female', null, 'W', FULL_PROFILE, { feminine: true, structure: true }],
  ['standard-male', null, ' männlich ', EMPTY_PROFILE, { masculine: true, structure: true }],
  ['standard-neutral-choice', null, 'Patient:in', FULL_PROFILE, { structure: true }],
  ...builtinDocumentationTemplates.map((template) => [
    `builtin-${template.builtinKey}`,
    template,
    'female',
    FULL_PROFILE,
    { feminine: true, custom: true },
  ]),
  ['user-template-male', userTemplate('## Verlauf\nKurz.'), 'm', EMPTY_PROFILE, { masculine: true, custom: true }],
  // The template text itself spells the structure phrases: the marker still turns the checks off.
  [
    'user-template-with-structure-phrases',
    userTemplate('Schreibe in maximal zwei Saetzen mit Zwischenueberschriften.'),
    '',
    EMPTY_PROFILE,
    { custom: true },
  ],
];

for (const [name, template, patient, profile, switches] of documentationCases) {
  writeFileSync(join(folder, `${name}.txt`), getDocumentationPrompt(template, { person: patient }, { profile }));
  const { feminine, masculine, structure, custom } = switches;
  lines.push(['documentation', name, bit(feminine), bit(masculine), bit(structure), bit(custom)].join(' '));
}

const reportCases = [
  ['builtin-initial', builtin(builtinReportTemplates, 'ptv3-expert-opinion'), 'Systemische Therapie (ST)', { kbv: true }],
  ['builtin-continuation', builtin(builtinReportTemplates, 'continuation-report'), 'VT', { kbv: true, continuation: true }],
  ['builtin-conversion', builtin(builtinReportTemplates, 'conversion-report'), 'Analytische Psychotherapie (AP)', { kbv: true }],
  ['builtin-swiss', builtin(builtinReportTemplates, 'ch-continuation-after-30-sessions'), 'VT', {}],
  ['user-without-kbv-title', { prompt: 'Kurzer Verlaufsbericht.\n{{source_text}}' }, 'TP', { kbv: true }],
  ['user-lower-case-continuation', { prompt: 'bericht zum fortführungsantrag\n{{source_text}}' }, '', { kbv: true, continuation: true }],
];

for (const [name, template, method, switches] of reportCases) {
  const prompt = ReportPromptBuilder({ template, patient: 'w', method, focus: 'Erwachsene (PP)' });
  writeFileSync(join(folder, `${name}.txt`), prompt);
  lines.push(['report', name, bit(switches.kbv), bit(switches.continuation)].join(' '));
}

writeFileSync(join(folder, 'cases.txt'), `${lines.join('\n')}\n`);
