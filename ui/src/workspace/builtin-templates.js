// The built-in documentation and report templates. Stored copies are re-synchronised with
// these lists by builtinKey after every workspace load, keeping their stored ids.

import { BUILTIN_DOCUMENTATION_PROMPTS } from '../prompts/documentation-templates.js';
import { BUILTIN_REPORT_PROMPTS } from '../prompts/report-templates.js';

export const builtinDocumentationTemplates = [
  { id: 101, name: 'Gedächtnisprotokoll', builtinKey: 'memory-protocol', color: '#2563EB', language: 'de' },
  { id: 102, name: 'Gruppentherapie', builtinKey: 'group-therapy', color: '#1D4ED8', language: 'de' },
  { id: 104, name: 'Erstgespräch', builtinKey: 'initial-consultation', color: '#1E3A8A', language: 'de' },
].map((template) =>
  Object.freeze({ ...template, builtin: true, prompt: BUILTIN_DOCUMENTATION_PROMPTS[template.builtinKey] }),
);

export const builtinReportTemplates = [
  {
    id: 201,
    name: 'PTV-3 Bericht an den Gutachter',
    builtinKey: 'ptv3-expert-opinion',
    description: 'PTV-3 Bericht nach KBV-Gliederung für Erst- oder Umwandlungsanträge.',
  },
  {
    id: 203,
    name: 'Fortführungsantrag',
    builtinKey: 'continuation-report',
    description: 'Gutachtertauglicher Bericht für einen Fortführungsantrag.',
  },
  {
    id: 202,
    name: 'Umwandlungsbericht',
    builtinKey: 'conversion-report',
    description: 'Gutachtertauglicher Bericht für die Umwandlung in eine Langzeittherapie.',
  },
  {
    id: 204,
    name: 'CH Behandlungsverlängerung nach 30 Sitzungen',
    builtinKey: 'ch-continuation-after-30-sessions',
    description: 'Bericht für die vertrauensärztliche Beurteilung in der Schweiz, maximal zwei Seiten.',
  },
].map((template) =>
  Object.freeze({ ...template, builtin: true, output_format: 'docx', prompt: BUILTIN_REPORT_PROMPTS[template.builtinKey] }),
);
