// ModelDownloadController: starts, pauses, resumes and stops catalog downloads and keeps each
// model's record in `state.modelDownloads`, fed by the back end's progress events and, while
// this page's own download call runs, by a poll every second.
//
// Progress events arrive many times a second; they only mark the model's row for painting,
// and one paint per 125 ms touches the rows that changed. A full render happens only when the
// page itself changes a phase and on completion.
import { errorText, friendlyError } from '../../errors/friendly-error.js';
import { MODEL_TEXTS } from '../../texts/model-texts.js';
import { MODEL_CATALOG, catalogEntry, ramFromProfile } from './catalog.js';
import { acceptsProgress, emptyRecord, mergeProgress } from './download-record.js';

export const PAINT_INTERVAL_MS = 125;
export const POLL_INTERVAL_MS = 1000;
export const PROGRESS_EVENT = 'model-download-progress';

export class ModelDownloadController {
  #state;
  #client;
  #render;
  #paintRow;
  #confirm;
  #timers;
  #catalog;
  // Model id to the session of this page's running download call; at most one per model, since
  // the back end would let two downloads write the same partial file.
  #running = new Map();
  #marked = new Set();
  #paintTimer = null;

  // `timers` is looked up on every use, so a test's mocked clock takes effect.
  constructor({ state, client, render, paintRow = () => {}, confirm = async () => false, timers = globalThis, catalog = MODEL_CATALOG }) {
    this.#state = state;
    this.#client = client;
    this.#render = render;
    this.#paintRow = paintRow;
    this.#confirm = confirm;
    this.#timers = timers;
    this.#catalog = catalog;
  }

  get #records() {
    return this.#state.modelDownloads;
  }

  isDownloading(id) {
    return this.#running.has(id);
  }

  // Once at page start; every failure leaves the state as it is.
  start({ listen } = {}) {
    this.#client
      .installedModels()
      .then((ids) => {
        if (!Array.isArray(ids)) return;
        for (const id of ids) {
          if (typeof id === 'string' && !this.#running.has(id)) this.#records.set(id, emptyRecord('complete'));
        }
        this.#render();
      })
      .catch(() => {});
    this.#client
      .hardwareProfile()
      .then((profile) => {
        if (!profile || typeof profile !== 'object') return;
        this.#state.hardware = profile;
        if (typeof profile.platform === 'string') this.#state.platform = profile.platform;
        this.#state.ram = ramFromProfile(profile, this.#state.ram);
        this.#render();
      })
      .catch(() => {});
    if (listen) {
      Promise.resolve()
        .then(() => listen(PROGRESS_EVENT, (message) => this.applyProgress(message?.payload)))
        .catch(() => {});
    }
  }

  applyProgress(payload) {
    const id = payload?.model_id;
    if (typeof id !== 'string' || !this.#store(id, payload)) return;
    if (payload.phase === 'complete') {
      this.#marked.delete(id);
      this.#render();
      return;
    }
    this.#marked.add(id);
    if (this.#paintTimer === null) {
      this.#paintTimer = this.#timers.setTimeout(() => this.#paintMarked(), PAINT_INTERVAL_MS);
    }
  }

  // Answers true when the model was downloaded and verified.
  async downloadModel(id) {
    const entry = catalogEntry(id, this.#catalog);
    if (!entry || this.#running.has(id)) return false;
    const session = { ended: false, pollWaiting: false };
    this.#running.set(id, session);
    const previous = this.#records.get(id);
    this.#records.set(id, {
      phase: 'resolving',
      file: MODEL_TEXTS.resolvingCaption,
      downloaded_bytes: previous?.downloaded_bytes ?? 0,
      total_bytes: previous?.total_bytes ?? null,
    });
    this.#render();
    const poll = this.#timers.setInterval(() => this.#poll(id, session), POLL_INTERVAL_MS);
    try {
      await this.#client.download(id, entry.repo, entry.file);
      this.#finish(id, session, poll);
      this.#records.set(id, emptyRecord('complete'));
      this.#render();
      return true;
    } catch (error) {
      this.#finish(id, session, poll);
      const text = errorText(error);
      if (text.includes('DOWNLOAD_PAUSED')) {
        const current = this.#records.get(id) ?? emptyRecord('paused');
        this.#records.set(id, { ...current, phase: 'paused', file: MODEL_TEXTS.pausedCaption });
      } else if (text.includes('DOWNLOAD_CANCELLED')) {
        this.#records.set(id, emptyRecord('cancelled'));
      } else {
        this.#records.set(id, { ...emptyRecord('error'), error: friendlyError(error) });
        this.#state.toast = MODEL_TEXTS.downloadFailedNotice;
      }
      this.#render();
      return false;
    }
  }

  async pauseDownload(id) {
    const kept = this.#records.get(id);
    if (!kept) return false;
    const pausing = { ...kept, phase: 'pausing', file: MODEL_TEXTS.pausingCaption };
    this.#records.set(id, pausing);
    this.#render();
    try {
      await this.#client.pause(id);
      return true;
    } catch (error) {
      // Unless the download has moved on meanwhile (finished or failed), show it as before.
      if (this.#records.get(id) === pausing) this.#records.set(id, kept);
      this.#state.toast = MODEL_TEXTS.pauseFailed(friendlyError(error));
      this.#render();
      return false;
    }
  }

  async cancelDownload(id) {
    const kept = this.#records.get(id);
    if (!kept) return false;
    const stopping = { ...kept, phase: 'stopping', file: MODEL_TEXTS.stoppingCaption };
    this.#records.set(id, stopping);
    this.#render();
    try {
      await this.#client.cancel(id);
      // A running download call reports its own end; a paused one has nobody to do it.
      if (!this.#running.has(id) && this.#records.get(id) === stopping) {
        this.#records.set(id, emptyRecord('cancelled'));
        this.#render();
      }
      return true;
    } catch (error) {
      if (this.#records.get(id) === stopping) this.#records.set(id, kept);
      this.#state.toast = MODEL_TEXTS.stopFailed(friendlyError(error));
      this.#render();
      return false;
    }
  }

  // `button` is the clicked element; it stays disabled while the removal runs.
  async uninstall(id, button = null) {
    if (!(await this.#confirm(MODEL_TEXTS.uninstallQuestion))) return false;
    if (button) button.disabled = true;
    try {
      await this.#client.uninstall(id);
      this.#records.delete(id);
      this.#state.toast = MODEL_TEXTS.uninstalled;
      this.#render();
      return true;
    } catch (error) {
      if (button) button.disabled = false;
      this.#state.toast = MODEL_TEXTS.uninstallFailed(friendlyError(error));
      this.#render();
      return false;
    }
  }

  #store(id, progress) {
    const stored = this.#records.get(id);
    if (!acceptsProgress(stored, progress)) return false;
    this.#records.set(id, mergeProgress(stored, progress));
    return true;
  }

  // Polls never overlap, and an answer that arrives after its download call ended is dropped:
  // by then the call's own end (complete, paused, cancelled, error) is the newer word.
  async #poll(id, session) {
    if (session.ended || session.pollWaiting) return;
    session.pollWaiting = true;
    let answer = null;
    try {
      answer = await this.#client.progress(id);
    } catch {
      answer = null;
    } finally {
      session.pollWaiting = false;
    }
    if (session.ended || !answer || typeof answer !== 'object') return;
    // The back end keeps the last report of an earlier download of this model (also
    // "complete"); only this download call's own answer may say it is complete.
    if (answer.phase === 'complete') return;
    if (this.#store(id, { ...answer, model_id: id })) this.#paintRow(id);
  }

  #finish(id, session, poll) {
    session.ended = true;
    this.#timers.clearInterval(poll);
    this.#running.delete(id);
  }

  #paintMarked() {
    this.#paintTimer = null;
    const ids = [...this.#marked];
    this.#marked.clear();
    for (const id of ids) this.#paintRow(id);
  }
}
