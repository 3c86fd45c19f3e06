// ModelDownloadController: starts, pauses, resumes and stops catalog downloads and keeps each
// model's record in `state.modelDownloads`, fed by the back end's progress events and, while
// this page's own download call runs, by a poll every second. A download the back end runs
// without a call of this page (begun before a lock reloaded the page) is watched until it ends.
//
// Progress events arrive many times a second; they only mark the model's row for painting,
// and one paint per 125 ms touches the rows that changed. A full render happens on the phase
// changes (the page's own and the back end's) and on completion.
import { errorText, friendlyError } from '../../errors/friendly-error.js';
import { MODEL_TEXTS } from '../../texts/model-texts.js';
import { MODEL_CATALOG, catalogEntry, ramFromProfile } from './catalog.js';
import { acceptsProgress, emptyRecord, mergeProgress, recordFromProgress } from './download-record.js';
import { requestMemory } from './download-requests.js';
import { showFailure } from '../../core/notice.js';

export const PAINT_INTERVAL_MS = 125;
export const POLL_INTERVAL_MS = 1000;
export const PROGRESS_EVENT = 'model-download-progress';
// The back end's refusal of a second download call while one runs for the model.
export const BUSY_REFUSAL = 'bereits heruntergeladen';
const BACK_END_RUNNING = new Set(['resolving', 'downloading', 'verifying']);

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
  // Model id to the watch of a back-end download that no call of this page waits for (one begun
  // before the page was reloaded, or one that refused this page's second call).
  #watched = new Map();
  #marked = new Set();
  #paintTimer = null;
  #requests;

  // `timers` is looked up on every use, so a test's mocked clock takes effect. `store`: session
  // storage for the asked pauses and stops.
  constructor({
    state,
    client,
    render,
    paintRow = () => {},
    confirm = async () => false,
    timers = globalThis,
    catalog = MODEL_CATALOG,
    store = null,
  }) {
    this.#requests = requestMemory(store);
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
    return this.#running.has(id) || this.#watched.has(id);
  }

  // Once at page start; every failure leaves the state as it is. After the installed list,
  // each other catalog model's last report tells whether the back end still downloads it.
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
      .catch(() => {})
      .then(() => Promise.all(this.#catalog.map((entry) => this.#resume(entry.id))))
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
    if (typeof id !== 'string') return;
    const before = this.#records.get(id)?.phase;
    if (!this.#store(id, payload)) return;
    if (payload.phase === 'complete') {
      this.#marked.delete(id);
      this.#ended(id);
      this.#render();
      return;
    }
    // A download that no call of this page waits for: begun before a lock reloaded the page.
    if (BACK_END_RUNNING.has(payload.phase) && !this.isDownloading(id)) {
      this.#records.set(id, this.#heldRecord(id, this.#records.get(id)));
      this.#watch(id);
    }
    // A new phase changes the row's actions (the check of a finished file offers neither pause
    // nor stop), and so does the check's progress, which is its action label; a paint would
    // only touch the bar. The check reports twice per file.
    if (before !== this.#records.get(id).phase || payload.phase === 'verifying') {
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
    if (!entry || this.isDownloading(id)) return false;
    const session = { ended: false, pollWaiting: false };
    this.#running.set(id, session);
    // What was asked of an earlier download no longer holds, unless that one still runs.
    const asked = this.#requests.get(id);
    this.#requests.set(id, null);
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
      this.#requests.set(id, null);
      this.#records.set(id, emptyRecord('complete'));
      this.#render();
      return true;
    } catch (error) {
      this.#finish(id, session, poll);
      const text = errorText(error);
      if (text.includes(BUSY_REFUSAL)) {
        // An earlier download of the model still runs in the back end (begun before a reload,
        // or its pause not yet seen): follow it instead of calling it failed.
        if (this.#records.get(id)?.phase === 'complete') return false;
        this.#requests.set(id, asked);
        this.#records.set(id, this.#heldRecord(id, this.#records.get(id)));
        this.#watch(id);
        this.#render();
        return false;
      }
      if (text.includes('DOWNLOAD_PAUSED')) {
        this.#requests.set(id, 'pause');
        this.#settlePaused(id);
      } else if (text.includes('DOWNLOAD_CANCELLED')) {
        this.#requests.set(id, 'stop');
        this.#records.set(id, emptyRecord('cancelled'));
      } else {
        this.#records.set(id, { ...emptyRecord('error'), error: friendlyError(error) });
        showFailure(this.#state, MODEL_TEXTS.downloadFailedNotice);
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
      this.#requests.set(id, 'pause');
      return true;
    } catch (error) {
      // Unless the download has moved on meanwhile (finished or failed), show it as before.
      if (this.#records.get(id) === pausing) this.#records.set(id, kept);
      showFailure(this.#state, MODEL_TEXTS.pauseFailed(friendlyError(error)));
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
      this.#requests.set(id, 'stop');
      // A running download call reports its own end, and a watched one is seen to end; a paused
      // one has nobody to do it.
      if (!this.isDownloading(id) && this.#records.get(id) === stopping) {
        this.#records.set(id, emptyRecord('cancelled'));
        this.#render();
      }
      return true;
    } catch (error) {
      if (this.#records.get(id) === stopping) this.#records.set(id, kept);
      showFailure(this.#state, MODEL_TEXTS.stopFailed(friendlyError(error)));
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
      showFailure(this.#state, MODEL_TEXTS.uninstallFailed(friendlyError(error)));
      this.#render();
      return false;
    }
  }

  // At page start: a model the back end still downloads (its last report is of a running
  // phase) is followed until its download ends.
  async #resume(id) {
    if (this.#records.get(id) || this.isDownloading(id)) return;
    let answer = null;
    try {
      answer = await this.#client.progress(id);
    } catch {
      return;
    }
    if (!answer || typeof answer !== 'object' || !BACK_END_RUNNING.has(answer.phase)) return;
    if (this.#records.get(id) || this.isDownloading(id)) return;
    this.#records.set(id, this.#heldRecord(id, recordFromProgress(answer)));
    this.#watch(id);
    this.#render();
  }

  // The record of a download this page follows without its call: a pause or stop asked for it
  // is shown as under way until the download is seen to end.
  #heldRecord(id, record) {
    const base = record && BACK_END_RUNNING.has(record.phase) ? record : { ...emptyRecord('resolving'), ...record, phase: 'resolving' };
    const request = this.#requests.get(id);
    if (request === 'pause') return { ...base, phase: 'pausing', file: MODEL_TEXTS.pausingCaption };
    if (request === 'stop') return { ...base, phase: 'stopping', file: MODEL_TEXTS.stoppingCaption };
    return base;
  }

  // Every second: the last report, and whether the back end's download call still runs. The
  // back end answers a download call with a file it does not serve before anything else, and
  // with its refusal while the model's download runs; the probe changes nothing but a pause
  // value, which is put back when the download is seen paused.
  #watch(id) {
    if (this.#watched.has(id) || this.#running.has(id)) return;
    const entry = catalogEntry(id, this.#catalog);
    if (!entry) return;
    const watch = { waiting: false, timer: null, seenRunning: false };
    this.#watched.set(id, watch);
    watch.timer = this.#timers.setInterval(async () => {
      if (watch.waiting || this.#watched.get(id) !== watch) return;
      watch.waiting = true;
      try {
        const answer = await this.#client.progress(id).catch(() => null);
        if (this.#watched.get(id) !== watch) return;
        if (answer && typeof answer === 'object' && answer.phase !== 'complete' && this.#store(id, { ...answer, model_id: id })) {
          this.#paintRow(id);
        }
        const running = await this.#client.download(id, entry.repo, '').then(
          () => false,
          (error) => errorText(error).includes(BUSY_REFUSAL),
        );
        if (running) watch.seenRunning = true;
        else if (this.#watched.get(id) === watch) await this.#settleWatched(id, watch.seenRunning);
      } finally {
        watch.waiting = false;
      }
    }, POLL_INTERVAL_MS);
  }

  #ended(id) {
    const watch = this.#watched.get(id);
    if (watch) {
      this.#timers.clearInterval(watch.timer);
      this.#watched.delete(id);
    }
    this.#requests.set(id, null);
  }

  // The watched download has ended; the back end keeps no word of how, so the page tells it
  // from the files and from what it asked. `seenRunning`: the end came while this page looked
  // on; an end from before the page started is shown without a notice.
  async #settleWatched(id, seenRunning) {
    const request = this.#requests.get(id);
    this.#ended(id);
    const installed = await this.#client.installedModels().catch(() => null);
    if (Array.isArray(installed) && installed.includes(id)) {
      this.#records.set(id, emptyRecord('complete'));
    } else if (this.#records.get(id)?.phase === 'complete') {
      // a "complete" event came first
    } else if (request === 'pause') {
      this.#requests.set(id, 'pause');
      this.#settlePaused(id);
      // The probe reset the model's pause value; a stop of the paused download needs it.
      await this.#client.pause(id).catch(() => {});
    } else if (request === 'stop') {
      this.#requests.set(id, 'stop');
      this.#records.set(id, emptyRecord('cancelled'));
    } else {
      this.#records.set(id, { ...emptyRecord('error'), error: MODEL_TEXTS.downloadFailed });
      if (seenRunning) showFailure(this.#state, MODEL_TEXTS.downloadFailedNotice);
    }
    this.#render();
  }

  #settlePaused(id) {
    const current = this.#records.get(id) ?? emptyRecord('paused');
    this.#records.set(id, { ...current, phase: 'paused', file: MODEL_TEXTS.pausedCaption });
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
