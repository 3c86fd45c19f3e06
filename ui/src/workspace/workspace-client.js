// Workspace commands of the back end.
export function createWorkspaceClient(bridge) {
  return {
    load: () => bridge.invoke('load_workspace'),
    // The stored document's JSON text as the back end answers it (null when nothing is stored).
    loadText: () => bridge.invokeText('load_workspace'),
    // `text`, when given, is the document's JSON text and is sent as it is.
    save: (workspace, text) =>
      typeof text === 'string' && typeof bridge.invokeArgsText === 'function'
        ? bridge.invokeArgsText('save_workspace', `{"workspace":${text}}`)
        : bridge.invoke('save_workspace', { workspace }),
  };
}
