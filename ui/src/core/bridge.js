// The command bridge: the only module that knows the shell's call transport.

const MISSING_TRANSPORT = 'Die Verbindung zum lokalen Programm ist nicht verfügbar.';

export function createBridge(transport = globalThis.__TAVRINO_IPC__) {
  // Byte arguments (`bytes`, `chunk`) go in as Uint8Array or ArrayBuffer and are handed over
  // untouched: the transport carries them as bytes, and a byte answer (`read_capturon`) comes
  // back as a Uint8Array. Never turn them into arrays of numbers here.
  function invoke(command, args = {}) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      return Promise.resolve(transport.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // The JSON text of the command's value, for a caller that parses it once and keeps the text
  // (the workspace saver's baseline).
  function invokeText(command, args = {}) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      if (typeof transport.invokeText === 'function') return Promise.resolve(transport.invokeText(command, args));
      return Promise.resolve(transport.invoke(command, args)).then((value) => JSON.stringify(value ?? null));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // As invokeText, answering { text, kept }: `kept` names the answer as the transport keeps it
  // (for textKeeper().parts), or is null.
  function invokeKeptText(command, args = {}) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      if (typeof transport.invokeKeptText === 'function') return Promise.resolve(transport.invokeKeptText(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
    return invokeText(command, args).then((text) => ({ text, kept: null }));
  }

  // As invokeKeptText, or { outline }: the outline's JSON text of a long answer whose long
  // values the transport keeps apart (read by textKeeper().text), when it has one.
  function invokeOutlined(command, args = {}) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      if (typeof transport.invokeOutlined === 'function') return Promise.resolve(transport.invokeOutlined(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
    return invokeKeptText(command, args);
  }

  // A call whose arguments are given as their JSON object text, which the transport sends as it
  // is (the workspace's stored text runs to hundreds of megabytes; writing it again would cost
  // the page as much as the text). A transport without that way gets the parsed arguments.
  function invokeArgsText(command, argsText) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      if (typeof transport.invokeArgsText === 'function') return Promise.resolve(transport.invokeArgsText(command, argsText));
      return Promise.resolve(transport.invoke(command, JSON.parse(argsText)));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // A call whose arguments' JSON object text is given in parts: strings, and numbers of texts
  // the transport keeps (textKeeper), sent from its own copy. A transport without that way
  // has kept nothing, so the parts are all strings and go as one text.
  function invokeArgsParts(command, parts) {
    if (!transport) return Promise.reject(MISSING_TRANSPORT);
    try {
      if (typeof transport.invokeArgsParts === 'function') return Promise.resolve(transport.invokeArgsParts(command, parts));
    } catch (error) {
      return Promise.reject(error);
    }
    if (!parts.every((part) => typeof part === 'string')) return Promise.reject(new TypeError('kept text without a keeper'));
    return invokeArgsText(command, parts.join(''));
  }

  // Keeps texts in the transport, to be sent again by number without the page writing them
  // once more: { keep(text) -> number | null, parts(kept, ranges) -> [number | null] | null,
  // text(number) -> string | null, release(number) }, `parts` taking the [start, end) parts
  // of a kept answer's text (invokeKeptText) by their positions in it; null when the transport
  // cannot keep.
  function textKeeper() {
    if (!transport || typeof transport.keepText !== 'function' || typeof transport.releaseText !== 'function') return null;
    return {
      keep: (text) => transport.keepText(text),
      parts: (kept, ranges) => (typeof transport.keepParts === 'function' ? transport.keepParts(kept, ranges) : null),
      text: (number) => (typeof transport.keptText === 'function' ? transport.keptText(number) : null),
      release: (number) => transport.releaseText(number),
    };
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

  return { invoke, invokeText, invokeKeptText, invokeOutlined, invokeArgsText, invokeArgsParts, textKeeper, listen };
}
