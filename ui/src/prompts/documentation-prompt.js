// Assembly of the documentation prompt sent with a documentation job. Pure: the caller hands
// in the profile and, when the capture view's patient choice is on screen, its value.

import {
  DOCUMENTATION_TASK,
  SESSION_FORMAT_RULES,
  STANDARD_DOCUMENTATION_PROMPT,
  TEMPLATE_DOCUMENTATION_TASK,
} from './documentation-texts.js';
import { buildProfileContext } from './profile-context.js';
import { PromptEnvelope, escapeFenceMarkers, filterMethodBlocks, flattenHeadings } from './prompt-frame.js';

const DOCUMENTATION_TEMPLATE_LABEL = 'Dokumentationsvorlage';

export function DocumentationPromptBuilder({ template, profile, patient, fallbackPrompt }) {
  const templateText = typeof template?.prompt === 'string' ? template.prompt.trim() : '';
  const onTemplatePath = templateText !== '';
  const instructions = filterMethodBlocks(onTemplatePath ? templateText : fallbackPrompt, profile);
  return PromptEnvelope({
    task: onTemplatePath ? TEMPLATE_DOCUMENTATION_TASK : DOCUMENTATION_TASK,
    profileContext: buildProfileContext({ profile, patient }),
    templatePrompt: onTemplatePath ? instructions : flattenHeadings(escapeFenceMarkers(instructions)) + SESSION_FORMAT_RULES,
    templateLabel: DOCUMENTATION_TEMPLATE_LABEL,
  });
}

// The recording's own patient gender wins; else the capture view's choice when it is shown.
export function getDocumentationPrompt(template, recording, { profile, capturePatient = '' } = {}) {
  const person = typeof recording?.person === 'string' ? recording.person : '';
  return DocumentationPromptBuilder({
    template: template ?? null,
    profile,
    patient: person.trim() !== '' ? person : capturePatient ?? '',
    fallbackPrompt: STANDARD_DOCUMENTATION_PROMPT,
  });
}
