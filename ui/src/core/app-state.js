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
    // The text of the toast when it reports a failure (core/notice.js).
    toastFailure: '',
    // Why the workspace document is not stored at the moment (the last save's failure,
    // friendly text), or empty while what is shown is stored or on its way.
    saveProblem: '',
    // Why no workspace is loaded after the gate was passed (a failed load), or empty.
    loadProblem: '',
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
    // Top-level members of the loaded document that this page does not write itself (a newer
    // version's), stored again unchanged.
    foreignMembers: {},
    documentationTemplates: DEMO_DOCUMENTATION_TEMPLATES.map((template) => ({ ...template })),
    reportTemplates: [],
    selected: null,
    pendingUploads: [],
    // Files a processing run has taken and not yet turned into entries: still waiting for the
    // workspace document.
    queuedUploads: [],
    // Entry -> the file whose storing failed: the page's only copy of that audio until a retry.
    unstoredAudio: new WeakMap(),
    // Recording entries whose engine job waits in the queue behind another job.
    queuedEntries: new WeakSet(),
    recording: initialRecording(),
    report: initialReport(),
    recordings: [],
    reports: [],
  };
}

// A stored list may hold an entry that is not a record at all (null, a number, a list): it is
// drawn as damaged, kept as it is in the document, and never selected or edited.
export function isRecord(entry) {
  return entry !== null && typeof entry === 'object' && !Array.isArray(entry);
}

export function findRecord(list, id) {
  return Array.isArray(list) ? (list.find((entry) => isRecord(entry) && entry.id === id) ?? null) : null;
}

export function selectedRecording(state) {
  const list = Array.isArray(state.recordings) ? state.recordings : [];
  return findRecord(list, state.selected) ?? list.find(isRecord) ?? null;
}

export function selectedReport(state) {
  return findRecord(state.reports, state.report.selected);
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

export function normaliseState(state) {
  for (const key of ['recordings', 'reports', 'selectedRecordingIds', 'selectedReportIds']) {
    if (!Array.isArray(state[key])) state[key] = [];
  }
  if (!findRecord(state.recordings, state.selected)) {
    const first = state.recordings.find(isRecord);
    if (first) state.selected = first.id;
  }
}

export function editorKey(state) {
  return state.editingDocument ? `${state.editingDocumentId}:${state.editingDocument}` : null;
}
