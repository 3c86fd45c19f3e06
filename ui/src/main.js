// Wiring only: the page's foundation is assembled here, in an order that matters, since each
// wrapper of the renderer captures the renderer current when it is installed. Features are not
// wired here: they are listed in FEATURES and declare their own views, binders and handlers
// (see features/README.md).
import { createAppState } from './core/app-state.js';
import { createBridge } from './core/bridge.js';
import { EventHub, installSubmitGuard } from './core/event-hub.js';
import { FeatureRegistry } from './core/feature-registry.js';
import { createJobTracker } from './core/job-tracker.js';
import { applyFontSize, applyTheme, createPreferences } from './core/preferences.js';
import { repairTemplates } from './errors/text-repair.js';
import { createClipboardService } from './editor/clipboard-service.js';
import { installEditController, installMarkdownToolbar } from './editor/edit-controller.js';
import { installInlineEditing } from './editor/inline-edit.js';
import { createConfirmationDialog } from './navigation/confirmation-dialog.js';
import { createNavigationBinder } from './navigation/navigation-binder.js';
import {
  createDialogFocusHook,
  createToastTimer,
  decorateTabLists,
  installMenuClosing,
  installShortcuts,
  installTabKeys,
  updateLiveStatus,
} from './navigation/page-handlers.js';
import { createAppRender } from './render/app-render.js';
import { createUnloadedScreen } from './render/unloaded-screen.js';
import { installFeatures } from './render/feature-runtime.js';
import { RegionRenderer } from './render/region-renderer.js';
import { AfterRenderHooks, createRendererHolder } from './render/renderer-holder.js';
import { installRenderScheduler } from './render/render-scheduler.js';
import { createVaultClient } from './vault/vault-client.js';
import { VaultGate } from './vault/vault-gate.js';
import { createPartsBuilder } from './views/render-parts.js';
import { listenToEngineProgress } from './workspace/engine-progress.js';
import { startLegacyAudioMigration } from './workspace/legacy-audio-migration.js';
import { createWorkspaceClient } from './workspace/workspace-client.js';
import { WorkspaceLoader } from './workspace/workspace-loader.js';
import { WorkspaceSaver } from './workspace/workspace-saver.js';
import { answerCloseRequests } from './workspace/window-close.js';
import { storeHeldRecordings } from './workspace/held-recordings.js';
import { sharedEngineClient } from './engine/engine-client.js';
import { friendlyError } from './errors/friendly-error.js';
import { WORKSPACE_TEXTS } from './texts/workspace-texts.js';

import documents from './features/documents/index.js';
import recordings, { finishRecordingForClose } from './features/recordings/index.js';
import reports, { reportsRemoved } from './features/reports/index.js';
import models from './features/models/index.js';
import onboarding from './features/onboarding/index.js';
import settingsPages from './features/settings-pages/index.js';
import templates from './features/templates/index.js';

// The features of the page, one line each.
const FEATURES = [
  documents,
  recordings,
  reports,
  models,
  onboarding,
  settingsPages,
  templates,
];

const rootElement = document.documentElement;
const appRoot = document.getElementById('app');
const reload = () => window.location.reload();
let localStore = null;
try {
  localStore = window.localStorage;
} catch {
  localStore = null;
}

const registry = new FeatureRegistry(FEATURES);
const hub = new EventHub(document);
installSubmitGuard(hub);
const confirmLocal = createConfirmationDialog(document, hub);
const bridge = createBridge();
const workspaceClient = createWorkspaceClient(bridge);
const vaultClient = createVaultClient(bridge);
const preferences = createPreferences(localStore);
// A job's result is stored when it arrives, not after the debounce: the handler that takes the
// result runs right after the job's promise settles, before this next turn.
const jobs = createJobTracker({
  settled: () => setTimeout(() => {
    if (state.workspaceLoaded) loader.flush().catch(() => {});
  }, 0),
});

const state = createAppState(navigator.userAgent);
state.documentationTemplates = repairTemplates(state.documentationTemplates).templates;

const regions = new RegionRenderer(appRoot);

state.theme = preferences.theme();
state.fontSize = preferences.fontSize();
state.onboarding.visible = !preferences.onboardingComplete();
applyTheme(rootElement, state.theme);
applyFontSize(rootElement, state.fontSize);

const holder = createRendererHolder();
const render = () => holder.render();
const saver = new WorkspaceSaver({
  snapshot: () => loader.snapshot(),
  save: (workspace, text) => workspaceClient.save(workspace, text),
  afterSuccess: () => preferences.removeLegacyTemplateStore(),
  // The lasting sign on screen while the document is not stored, with the cause.
  onOutcome: (error) => {
    const problem = error ? friendlyError(error) : '';
    if (state.saveProblem === problem) return;
    state.saveProblem = problem;
    render();
  },
  keeper: bridge.textKeeper(),
});
const loader = new WorkspaceLoader({ state, client: workspaceClient, saver, render });
const scheduleSave = () => loader.schedule();
// A notice that claims a save waits for this: true when stored now, false when the document was
// stored already; rejects with the store call's error. Before the load nothing may be stored,
// or a fresh state would replace the user's document.
const saveNow = () =>
  state.workspaceLoaded ? loader.flush() : Promise.reject(new Error(WORKSPACE_TEXTS.notLoadedYet));

const hooks = new AfterRenderHooks();
const clipboard = createClipboardService({ document });
const features = installFeatures({
  registry,
  hub,
  hooks,
  services: {
    document,
    window,
    root: appRoot,
    state,
    render,
    scheduleSave,
    saveNow,
    bridge,
    workspaceClient,
    vaultClient,
    preferences,
    clipboard,
    confirmLocal,
    jobs,
  },
});
const bindNavigation = createNavigationBinder({
  document,
  state,
  render,
  confirmLocal,
  reportsRemoved: () => reportsRemoved(state),
});
const bind = () => {
  bindNavigation();
  features.bind();
};
holder.setRenderer(
  createAppRender({
    state,
    root: appRoot,
    regions,
    buildParts: createPartsBuilder(registry),
    bind,
    scheduleSave,
    saveNow,
    render,
    hooks,
    reload,
    unloaded: createUnloadedScreen(appRoot, () => loader.hydrate()),
  }),
);
const editor = installEditController({ document, hub, state, render, scheduleSave, saveNow });

loader.hydrate();
render();

hooks.register(createToastTimer({ state, render }));
installMarkdownToolbar({ hub });
hooks.register(() => decorateTabLists(document));
hooks.register(createDialogFocusHook({ document, hub }));
installTabKeys({ hub });
const appRender = holder.getRenderer();
const scheduler = installRenderScheduler({
  document,
  hub,
  state,
  renderNow: appRender,
  afterFrame: () => updateLiveStatus(document, state),
  saveWhileHeld: scheduleSave,
  protectedFields: registry.protectedFields(),
});
holder.setRenderer(() => scheduler.request());
render();
installShortcuts({ document, hub, state, render, confirmLocal });
const inlineEdits = installInlineEditing({ document, hub, state, render, scheduleSave });

const gate = new VaultGate({
  document,
  root: appRoot,
  state,
  client: vaultClient,
  loader,
  editor,
  openEdits: inlineEdits,
  storeHeldRecordings: () => storeHeldRecordings({ state, engine: sharedEngineClient({ invoke: bridge.invoke, jobs }) }),
  jobs,
  reload,
  prompt: (text) => window.prompt(text),
});
holder.setRenderer(gate.wrap(holder.getRenderer(), render));
gate.installLocking({ hub });
gate.start();
render();

startLegacyAudioMigration({ state, invoke: bridge.invoke, scheduleSave, render });
listenToEngineProgress({ bridge, state, render, engine: sharedEngineClient({ invoke: bridge.invoke, jobs }) });
// The lock waits for a running recording; the close cannot wait, so it stops a microphone
// recording and stores it, as its stop button would, before the rest is stored.
answerCloseRequests({
  bridge,
  state,
  storeOpenWork: async () => {
    await finishRecordingForClose(state);
    await gate.storeOpenWork();
  },
  render,
});
installMenuClosing({ document, hub, state, render });
features.start();
