// Wiring only: the page's modules are assembled here, in an order that matters, since each
// wrapper of the renderer captures the renderer current when it is installed.
import { createAppState } from './core/app-state.js';
import { createBridge } from './core/bridge.js';
import { EventHub } from './core/event-hub.js';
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
import { RegionRenderer } from './render/region-renderer.js';
import { AfterRenderHooks, createRendererHolder } from './render/renderer-holder.js';
import { installRenderScheduler } from './render/render-scheduler.js';
import { createVaultClient } from './vault/vault-client.js';
import { VaultGate } from './vault/vault-gate.js';
import { buildRenderParts } from './views/render-parts.js';
import { listenToEngineProgress } from './workspace/engine-progress.js';
import { startLegacyAudioMigration } from './workspace/legacy-audio-migration.js';
import { createWorkspaceClient } from './workspace/workspace-client.js';
import { WorkspaceLoader } from './workspace/workspace-loader.js';
import { WorkspaceSaver } from './workspace/workspace-saver.js';

const rootElement = document.documentElement;
const appRoot = document.getElementById('app');
const reload = () => window.location.reload();
let localStore = null;
try {
  localStore = window.localStorage;
} catch {
  localStore = null;
}

const hub = new EventHub(document);
const confirmLocal = createConfirmationDialog(document);
const bridge = createBridge();
const workspaceClient = createWorkspaceClient(bridge);
const vaultClient = createVaultClient(bridge);
const preferences = createPreferences(localStore);
const jobs = createJobTracker();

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
  save: (workspace) => workspaceClient.save(workspace),
  afterSuccess: () => preferences.removeLegacyTemplateStore(),
});
const loader = new WorkspaceLoader({ state, client: workspaceClient, saver, render });
const scheduleSave = () => loader.schedule();

const hooks = new AfterRenderHooks();
const clipboard = createClipboardService({ document });
const bindNavigation = createNavigationBinder({ document, state, render, confirmLocal, preferences });
const boundCopyButtons = new WeakSet();
function bindDocuments() {
  for (const name of ['summary', 'transcript', 'report']) {
    for (const button of document.querySelectorAll(`[data-action="copy-${name}"]`)) {
      if (boundCopyButtons.has(button)) continue;
      boundCopyButtons.add(button);
      button.addEventListener('click', () => {
        const record =
          name === 'report'
            ? state.reports.find((entry) => entry.id === state.report.selected)
            : state.recordings.find((entry) => entry.id === state.selected);
        clipboard.copyText(record?.[name === 'report' ? 'content' : name] ?? '');
      });
    }
  }
}
const bind = () => {
  bindNavigation();
  bindDocuments();
};
holder.setRenderer(
  createAppRender({ state, root: appRoot, regions, buildParts: buildRenderParts, bind, scheduleSave, hooks, reload }),
);
const editor = installEditController({ document, hub, state, render, scheduleSave });

loader.hydrate();
render();

hooks.register(createToastTimer({ state, render }));
installMarkdownToolbar({ document });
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
});
holder.setRenderer(() => scheduler.request());
render();
installShortcuts({ document, hub, state, render });
installInlineEditing({ document, hub, state, render, scheduleSave });

const gate = new VaultGate({
  document,
  root: appRoot,
  state,
  client: vaultClient,
  loader,
  editor,
  jobs,
  reload,
  prompt: (text) => window.prompt(text),
});
holder.setRenderer(gate.wrap(holder.getRenderer(), render));
gate.installLocking({ hub });
gate.start();
render();

startLegacyAudioMigration({ state, invoke: bridge.invoke, scheduleSave, render });
listenToEngineProgress({ bridge, state, render });
installMenuClosing({ document, hub, state, render });
