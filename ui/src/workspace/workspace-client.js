// Workspace commands of the back end.
export function createWorkspaceClient(bridge) {
  return {
    load: () => bridge.invoke('load_workspace'),
    // The stored document's JSON text as the back end answers it (null when nothing is stored).
    loadText: () => bridge.invokeText('load_workspace'),
    save: (workspace) => bridge.invoke('save_workspace', { workspace }),
  };
}
