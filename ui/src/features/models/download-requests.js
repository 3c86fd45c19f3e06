// The pause or stop last asked of each model's download, kept in session storage: a lock
// reloads the page while the back end's download runs on, and the reloaded page learns from it
// how a download it finds has ended (the back end keeps no word of that).
export const REQUESTS_KEY = 'tavrino-download-requests';

// get(id) answers "pause", "stop" or null; set(id, request or null). Without a store (or with a
// broken one) the requests last as long as the page.
export function requestMemory(store) {
  let local = {};
  const read = () => {
    try {
      const parsed = JSON.parse(store?.getItem(REQUESTS_KEY) ?? 'null');
      return parsed && typeof parsed === 'object' ? parsed : local;
    } catch {
      return local;
    }
  };
  const write = (all) => {
    local = all;
    try {
      store?.setItem(REQUESTS_KEY, JSON.stringify(all));
    } catch {
      // the page's own copy stays
    }
  };
  return {
    get: (id) => read()[id] ?? null,
    set(id, request) {
      const all = { ...read() };
      if (request) all[id] = request;
      else delete all[id];
      write(all);
    },
  };
}

