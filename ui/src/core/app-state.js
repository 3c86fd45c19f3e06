// AppState: the page's one in-memory record. Handlers change it and then request a render.

export const DEMO_DOCUMENTATION_TEMPLATES = Object.freeze([
  Object.freeze({
    id: 1,
    name: 'Erstgespräch',
    color: '#3B82F6',
    language: 'de',
    builtin: true,
    prompt:
      'Fasse die Anamnese, aktuelle Beschwerden, Ressourcen und den vereinbarten nächsten Schritt strukturiert zusammen.',
  }),
  Object.freeze({
    id: 2,
    name: 'Verlaufssitzung',
    color: 'oklch(.55 .12 155)',
    language: 'de',
    builtin: true,
    prompt: 'Fasse Themen, Interventionen, Veränderung und Vereinbarungen der Sitzung präzise zusammen.',
  }),
]);

export function initialRecording() {
  return {
    active: false,
    seconds: 0,
    target: 'recording',
    recorder: null,
    stream: null,
    chunks: [],
    error: '',
    documentationTemplateId: null,
  };
}

export function initialReport() {
  return {
    template: '',
    source: 'files',
    files: [],
    audio: null,
    method: 'VT',
    focus: 'Erwachsene (PP)',
    selected: null,
    generating: false,
    patient: 'w',
  };
}

export function createAppState(userAgent = '') {
  return {
    view: 'workspace',
    workspace: 'detail',
    sidebar: 'recordings',
    detailTab: 'summary',
    ram: 16,
    modelDownloads: new Map(),
    workspaceLoaded: false,
    editingDocument: null,
    editingDocumentId: null,
    editDraft: null,
    fontSize: 'normal',
    vaultUnlocked: false,
    toast: '',
    menuOpen: false,
    recordingMenuOpen: false,
    reportMenuOpen: false,
    selectionMode: false,
    reportSelectionMode: false,
    selectedRecordingIds: [],
    selectedReportIds: [],
    platform: String(userAgent).includes('Windows') ? 'windows' : 'macos',
    hardware: null,
    theme: 'system',
    onboarding: { visible: true, step: 0 },
    userName: '',
    profile: { name: '', salutation: '', therapyMethod: '', treatmentArea: '' },
    templateEditor: null,
    documentationTemplates: DEMO_DOCUMENTATION_TEMPLATES.map((template) => ({ ...template })),
    reportTemplates: [],
    selected: null,
    pendingUploads: [],
    recording: initialRecording(),
    report: initialReport(),
    recordings: [],
    reports: [],
  };
}

export function selectedRecording(state) {
  const list = Array.isArray(state.recordings) ? state.recordings : [];
  return list.find((entry) => entry.id === state.selected) ?? list[0] ?? null;
}

export function selectedReport(state) {
  const list = Array.isArray(state.reports) ? state.reports : [];
  return list.find((entry) => entry.id === state.report.selected) ?? null;
}

// The document on screen that an open edit may belong to, or null.
export function visibleDocument(state) {
  if (state.view !== 'workspace') return null;
  if (state.sidebar === 'reports') return selectedReport(state) ? 'report' : null;
  return state.workspace === 'detail' ? state.detailTab : null;
}

export function visibleRecordId(state) {
  if (state.sidebar === 'reports') return selectedReport(state)?.id ?? null;
  return selectedRecording(state)?.id ?? null;
}

export function cancelStaleEdit(state) {
  if (!state.editingDocument) return;
  if (state.editingDocument === visibleDocument(state) && state.editingDocumentId === visibleRecordId(state)) return;
  state.editingDocument = null;
  state.editingDocumentId = null;
  state.editDraft = null;
}

export function normaliseState(state) {
  for (const key of ['recordings', 'reports', 'selectedRecordingIds', 'selectedReportIds']) {
    if (!Array.isArray(state[key])) state[key] = [];
  }
  if (state.recordings.length && !state.recordings.some((entry) => entry.id === state.selected)) {
    state.selected = state.recordings[0].id;
  }
}

export function editorKey(state) {
  return state.editingDocument ? `${state.editingDocumentId}:${state.editingDocument}` : null;
}
