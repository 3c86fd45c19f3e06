// The command bridge: the only module that knows the shell's call transport.

const MISSING_TRANSPORT = 'Die Verbindung zum lokalen Programm ist nicht verfügbar.';

export function createBridge(transport = globalThis.__TAVRINO_IPC__) {
  function invoke(command, args = {}) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      return Promise.resolve(transport.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // Resolves to an unlisten operation. The handler receives {event, id, payload}.
  async function listen(event, handler, options = {}) {
    if (!transport) throw MISSING_TRANSPORT;
    let active = true;
    const callbackId = transport.transformCallback((message) => {
      if (active) handler(message);
    }, false);
    const listenerId = await transport.listen(event, options.target ?? null, callbackId);
    return async () => {
      active = false;
      await transport.unlisten(event, listenerId);
    };
  }

  return { invoke, listen };
}
