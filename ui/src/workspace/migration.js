// WorkspaceMigration: cleans old content out of a loaded workspace and brings the built-in
// templates up to date. Works on AppState in place and answers whether anything changed.
import { builtinDocumentationTemplates, builtinReportTemplates } from './builtin-templates.js';

const RETIRED_REPORT_TEMPLATE_NAMES = new Set(['PTV 3 Bericht', 'Verlaufsbericht']);
// User templates get their creation time in milliseconds as id; anything from this value on
// (September 2001) is such an id, never one of the small fixed ids of old releases.
const FIRST_CREATION_TIME_ID = 1e12;

function isUserCreated(template) {
  return typeof template?.id === 'number' && template.id >= FIRST_CREATION_TIME_ID && template.builtin !== true;
}

function removeWhere(list, predicate) {
  const kept = list.filter((item) => !predicate(item));
  return { kept, removed: list.length - kept.length };
}

function removeDemonstrationRecordings(state) {
  const { kept, removed } = removeWhere(
    state.recordings,
    (entry) => (entry?.id === 1 && entry.title === 'Verlaufssitzung') || (entry?.id === 2 && entry.title === 'Erstgespräch'),
  );
  if (!removed) return false;
  state.recordings = kept;
  state.selected = kept[0]?.id ?? null;
  return true;
}

function removeDemonstrationReport(state) {
  const isDemo = (entry) => entry?.id === 1 && entry.title === 'Verlaufsbericht' && entry.date === '30. Juli 2026';
  const { kept, removed } = removeWhere(state.reports, isDemo);
  if (!removed) return false;
  state.reports = kept;
  if (state.report.selected === 1) state.report.selected = null;
  return true;
}

function removeLegacyDocumentationTemplates(state) {
  const unlinked = new Set();
  const { kept, removed } = removeWhere(state.documentationTemplates, (template) => {
    if (template === null || typeof template !== 'object') return false;
    const standard = template.builtinKey === 'standard-documentation';
    const demoFirst =
      template.id === 1 &&
      template.name === 'Erstgespräch' &&
      typeof template.prompt === 'string' &&
      template.prompt.startsWith('Fasse die Anamnese');
    if (standard || demoFirst) unlinked.add(template.id);
    return standard || demoFirst || (template.id === 2 && template.name === 'Verlaufssitzung');
  });
  if (!removed) return false;
  state.documentationTemplates = kept;
  for (const entry of state.recordings) {
    if (entry && unlinked.has(entry.documentationTemplateId)) entry.documentationTemplateId = null;
  }
  return true;
}

function removeRetiredReportTemplates(state) {
  const { kept, removed } = removeWhere(
    state.reportTemplates,
    (template) => RETIRED_REPORT_TEMPLATE_NAMES.has(template?.name) && !isUserCreated(template),
  );
  if (!removed) return false;
  state.reportTemplates = kept;
  const chosen = state.report.template;
  if (chosen !== '' && !kept.some((template) => template && String(template.id) === String(chosen))) {
    state.report.template = '';
  }
  return true;
}

function synchroniseBuiltins(list, builtins) {
  let changed = false;
  const result = [...list];
  for (const fixed of builtins) {
    const index = result.findIndex((template) => template?.builtinKey === fixed.builtinKey);
    if (index === -1) {
      result.push({ ...fixed });
      changed = true;
    } else if (result[index].prompt !== fixed.prompt || result[index].builtin !== true) {
      result[index] = { ...result[index], ...fixed, id: result[index].id };
      changed = true;
    }
  }
  return { list: result, changed };
}

export function migrateWorkspace(state) {
  let changed = false;
  changed = removeDemonstrationRecordings(state) || changed;
  changed = removeDemonstrationReport(state) || changed;
  changed = removeLegacyDocumentationTemplates(state) || changed;
  changed = removeRetiredReportTemplates(state) || changed;
  const documentation = synchroniseBuiltins(state.documentationTemplates, builtinDocumentationTemplates);
  state.documentationTemplates = documentation.list;
  const reports = synchroniseBuiltins(state.reportTemplates, builtinReportTemplates);
  state.reportTemplates = reports.list;
  return changed || documentation.changed || reports.changed;
}
