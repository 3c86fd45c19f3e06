// Workspace commands of the back end.
import { outlinedDocument, releaseEntries } from './outlined-document.js';

export function createWorkspaceClient(bridge) {
  return {
    load: () => bridge.invoke('load_workspace'),
    // The stored document's JSON text as the back end answers it (null when nothing is stored).
    loadText: () => bridge.invokeText('load_workspace'),
    // The same as { text, kept }, `kept` naming the text as the bridge keeps it (or null).
    loadKeptText: () => bridge.invokeKeptText('load_workspace'),
    // { value, entries } of the bridge's outline (outlined-document.js), or, when the answer
    // has none, { text, kept } as loadKeptText answers.
    loadOutlined: async () => {
      const answer = await bridge.invokeOutlined('load_workspace');
      if (typeof answer?.outline !== 'string') return answer;
      return outlinedDocument(answer.outline, bridge.textKeeper());
    },
    releaseEntries: (entries) => releaseEntries(entries, bridge.textKeeper()),
    releaseKept: (kept) => {
      if (kept) bridge.textKeeper()?.release(kept.number);
    },
    // `text`, when given, is the document's JSON text and is sent as it is; or its parts, as
    // the saver's writer gives them (strings and numbers of texts the bridge keeps).
    save: (workspace, text) => {
      if (Array.isArray(text)) return bridge.invokeArgsParts('save_workspace', ['{"workspace":', ...text, '}']);
      return typeof text === 'string' && typeof bridge.invokeArgsText === 'function'
        ? bridge.invokeArgsText('save_workspace', `{"workspace":${text}}`)
        : bridge.invoke('save_workspace', { workspace });
    },
  };
}
