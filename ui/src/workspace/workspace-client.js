// Workspace commands of the back end.
export function createWorkspaceClient(bridge) {
  return {
    load: () => bridge.invoke('load_workspace'),
    save: (workspace) => bridge.invoke('save_workspace', { workspace }),
  };
}
