// WorkspaceLoader: loads the workspace document after the vault gate, checks its shape, merges it
// into AppState, migrates it, and hands saving to the WorkspaceSaver. Nothing is saved before a
// load succeeded, so a failed load can never overwrite the stored document with an empty state.
import { friendlyError } from '../errors/friendly-error.js';
import { repairTemplates } from '../errors/text-repair.js';
import { REPORT_TEXTS } from '../texts/report-texts.js';
import { WORKSPACE_TEXTS } from '../texts/workspace-texts.js';
import { workspaceShapeError } from './document-shape.js';
import { migrateWorkspace } from './migration.js';
import { germanShortDateTime } from '../core/format.js';
import { isOwnRecording, isStoredRecording, storedPathOf, storedRecording, waitingRecordOf } from '../engine/persist-audio.js';

export const LIST_KEYS = ['recordings', 'reports', 'documentationTemplates', 'reportTemplates'];

export function normaliseLegacyRecording(entry, now) {
  if (entry === null || typeof entry !== 'object') return entry;
  if (entry.date !== WORKSPACE_TEXTS.legacyRecordingDate || entry.processedAt !== undefined) return entry;
  return { ...entry, processedAt: now, date: germanShortDateTime(now) };
}

// The top-level members this page writes. Any other member of a loaded document (written by a
// newer version) is kept as it was loaded and stored again unchanged. A member that this page
// writes only at times ("pendingDictation", "pendingRecordings", "templateDraft") is still its
// own: left out, it is gone, not kept from an older load.
export const PAGE_KEYS = [
  'documentationTemplates',
  'pendingDictation',
  'pendingRecordings',
  'profile',
  'recordings',
  'reportTemplates',
  'reports',
  'templateDraft',
  'userName',
  'waitingImports',
];

const TEMPLATE_VIEWS = { documentation: 'templates', report: 'report-templates' };

// An open template editor's working copy, as stored: so that a lock's reload (or a closed
// window) finds the typed text again, as the document editor's draft is kept by saving it.
function storedTemplateDraft(editor) {
  if (!editor || !Object.hasOwn(TEMPLATE_VIEWS, editor.kind) || !editor.template || typeof editor.template !== 'object') return null;
  return { isNew: Boolean(editor.isNew), kind: editor.kind, template: editor.template };
}

function restoredTemplateEditor(draft) {
  if (!draft || typeof draft !== 'object' || !Object.hasOwn(TEMPLATE_VIEWS, draft.kind)) return null;
  const template = draft.template;
  if (!template || typeof template !== 'object' || Array.isArray(template)) return null;
  return { kind: draft.kind, isNew: draft.isNew === true, template: { ...template } };
}

// The composer's choices a kept dictation was recorded with: after a lock's reload the composer
// shows them with it, so a report made from it is written for that patient.
const DICTATION_CHOICES = {
  templateId: (value) => (typeof value === 'string' || typeof value === 'number') && String(value) !== '',
  patient: (value) => REPORT_TEXTS.composer.patients.some(([, stored]) => stored === value),
  method: (value) => value === 'VT' || REPORT_TEXTS.composer.methods.includes(value),
  focus: (value) => REPORT_TEXTS.composer.focuses.includes(value),
};

function waitingDictation(report) {
  const audio = report?.audio;
  if (!audio || audio === report.usedAudio) return null;
  const audioPath = storedPathOf(audio);
  if (!audioPath) return null;
  return {
    ...storedRecording({ name: audio.name, size: audio.size, type: audio.type, duration: audio.duration, audioPath }),
    templateId: report.template,
    patient: report.patient,
    method: report.method,
    focus: report.focus,
  };
}

// Back into a composer that holds no audio: the dictation and the choices it was kept with (a
// document of an earlier version kept none; the composer's own then stay).
function restoreDictation(report, kept) {
  report.audio = storedRecording(kept);
  report.source = 'audio';
  for (const [field, valid] of Object.entries(DICTATION_CHOICES)) {
    if (!valid(kept[field])) continue;
    if (field === 'templateId') report.template = String(kept[field]);
    else report[field] = kept[field];
  }
}

// The document of the state. The writer puts the keys in the order the back end writes them
// (sorted), so that a document loaded and not changed gives back the very text that is stored.
// "pendingRecordings" holds the recordings stored at their hand-over and not yet processed, so
// that a lock's reload offers them again; it is written only while there are any. A recording
// a running processing has taken still waits until its entry is in the list, so that an
// interrupted run loses none. "pendingDictation" does the same for the report composer's
// dictation, with the composer's choices, until a report was made from it or the composer let it
// go. Files chosen from the disk are stored only by their processing and cannot outlive the page;
// "waitingImports" names them, so that the next start can say which to choose again.
export function workspaceSnapshot(state) {
  const waiting = [state.queuedUploads, state.pendingUploads].flatMap((list) => (Array.isArray(list) ? list : []));
  const pending = waiting.map(waitingRecordOf).filter(Boolean);
  const imports = waiting
    .filter((item) => typeof item?.name === 'string' && !isOwnRecording(item) && !waitingRecordOf(item))
    .map((item) => item.name);
  const dictation = waitingDictation(state.report);
  const draft = storedTemplateDraft(state.templateEditor);
  return {
    ...state.foreignMembers,
    documentationTemplates: state.documentationTemplates,
    ...(dictation ? { pendingDictation: dictation } : {}),
    ...(pending.length ? { pendingRecordings: pending } : {}),
    profile: state.profile,
    recordings: state.recordings,
    reportTemplates: state.reportTemplates,
    reports: state.reports,
    ...(draft ? { templateDraft: draft } : {}),
    userName: state.userName,
    ...(imports.length ? { waitingImports: imports } : {}),
  };
}

// The stored document and its text: parsed once, and the text kept as what is stored; `kept`
// names the text as the bridge keeps it, when it does. From the bridge's outline the document
// comes without its text, its entries' texts kept by the bridge under `entries`.
async function loadStored(client) {
  const keeping = client.loadOutlined ?? client.loadKeptText;
  if (typeof keeping === 'function') {
    const answer = await keeping();
    if (answer.entries) return { value: answer.value, text: null, kept: null, entries: answer.entries };
    try {
      return { value: JSON.parse(answer.text), text: answer.text, kept: answer.kept };
    } catch (error) {
      client.releaseKept?.(answer.kept);
      throw error;
    }
  }
  if (typeof client.loadText !== 'function') return { value: await client.load(), text: null, kept: null };
  const text = await client.loadText();
  return { value: JSON.parse(text), text, kept: null };
}

function foreignMembers(value) {
  const kept = {};
  if (value === null || typeof value !== 'object') return kept;
  for (const [key, member] of Object.entries(value)) if (!PAGE_KEYS.includes(key)) kept[key] = member;
  return kept;
}

// Merges a checked document into the state; answers whether the text repair changed anything.
export function mergeWorkspace(state, value, now) {
  if (value !== null && typeof value === 'object') {
    if (Array.isArray(value.recordings)) {
      state.recordings = value.recordings.map((entry) => normaliseLegacyRecording(entry, now));
    }
    for (const key of LIST_KEYS.slice(1)) if (Array.isArray(value[key])) state[key] = value[key];
  }
  const documentation = repairTemplates(state.documentationTemplates);
  const reports = repairTemplates(state.reportTemplates);
  state.documentationTemplates = documentation.templates;
  state.reportTemplates = reports.templates;
  if (value !== null && typeof value === 'object') {
    if (Array.isArray(value.pendingRecordings)) {
      const stored = value.pendingRecordings.filter(isStoredRecording).map(storedRecording);
      const kept = new Set(stored.map((item) => item.audioPath));
      state.pendingUploads = [...stored, ...state.pendingUploads.filter((item) => !kept.has(item?.audioPath))];
    }
    // A dictation kept from before the lock is the composer's audio again, unless the composer
    // holds another by now.
    if (isStoredRecording(value.pendingDictation) && state.report && !state.report.audio) {
      restoreDictation(state.report, value.pendingDictation);
    }
    // Files chosen before the page went: the capture view names them to be chosen again.
    const gone = Array.isArray(value.waitingImports) ? value.waitingImports.filter((name) => typeof name === 'string' && name) : [];
    if (gone.length && state.recording) {
      state.recording.error = WORKSPACE_TEXTS.chooseAgain(gone);
      state.workspace = 'capture';
    }
    if (typeof value.userName === 'string' && value.userName.trim() !== '') state.userName = value.userName;
    if (value.profile && typeof value.profile === 'object') state.profile = { ...state.profile, ...value.profile };
    const editor = restoredTemplateEditor(value.templateDraft);
    if (editor) {
      state.templateEditor = editor;
      state.view = TEMPLATE_VIEWS[editor.kind];
    }
  }
  state.foreignMembers = foreignMembers(value);
  return documentation.changed || reports.changed;
}

export class WorkspaceLoader {
  #state;
  #client;
  #saver;
  #render;
  #now;
  #generation = 0;

  constructor({ state, client, saver, render, now = Date.now }) {
    this.#state = state;
    this.#client = client;
    this.#saver = saver;
    this.#render = render;
    this.#now = now;
  }

  snapshot() {
    return workspaceSnapshot(this.#state);
  }

  schedule() {
    if (this.#state.workspaceLoaded) this.#saver.schedule();
  }

  flush() {
    return this.#saver.flush();
  }

  async hydrate() {
    const state = this.#state;
    if (state.loadProblem) {
      // Loading again: the screen says so instead of the last failure.
      state.loadProblem = '';
      this.#render();
    }
    // The load at page start may still be under way when an unlock starts another: only the
    // newest may touch the state, or a late failure of the first would switch saving off.
    const generation = ++this.#generation;
    try {
      const { value, text, kept, entries = null } = await loadStored(this.#client);
      // The kept answer serves only the entries' texts taken from it right here.
      const adoptable = generation === this.#generation && !workspaceShapeError(value);
      if (adoptable && entries !== null) this.#saver.adoptKept(value, entries);
      else if (entries !== null) this.#client.releaseEntries(entries);
      else if (adoptable && text !== null && typeof this.#saver.adoptLoaded === 'function') this.#saver.adoptLoaded(text, value, kept);
      else if (kept) this.#client.releaseKept?.(kept);
      if (generation !== this.#generation) return;
      const problem = workspaceShapeError(value);
      if (problem) throw new Error(problem);
      const repaired = mergeWorkspace(state, value, this.#now());
      const migrated = migrateWorkspace(state);
      if (repaired || migrated) this.#saver.markDirty();
      // The stored text is what is stored: the saver compares against it without writing the
      // whole document once more. Should the snapshot's text differ after all (a document
      // written by another version), the next save merely stores it again.
      else if (text !== null && value !== null) this.#saver.primeText(text);
      else this.#saver.prime(this.snapshot());
      state.workspaceLoaded = true;
      state.loadProblem = '';
      if (repaired || migrated) this.#saver.schedule();
    } catch (error) {
      if (generation !== this.#generation) return;
      state.workspaceLoaded = false;
      // Said on the screen that stands in for the workspace until a load succeeds.
      if (state.vaultUnlocked) state.loadProblem = friendlyError(error);
    } finally {
      this.#render();
    }
  }
}
