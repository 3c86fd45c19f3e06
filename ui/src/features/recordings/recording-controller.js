// RecordingController: the one recording at a time, microphone (WavRecorder on the page's own
// audio graph) or native session (CapturonRecorder). It starts, meters, stops and discards, and
// hands a finished file to the pending uploads or, for a dictation, to the report composer.
// Nothing is transcribed when a recording stops.
//
//   controller.startRecording(target, videoSession)   target "upload" or "report"
//   controller.stopRecording(), controller.cancelRecording()
//   controller.recordedDurations                     WeakMap file -> "mm:ss"
//   controller.onDictation(listener)                 listener(file) after each finished dictation
//   await controller.finishForClose()                before the window closes (below)
//
// A finished recording is stored encrypted before it is handed over: a lock reloads the page.
// A microphone recording goes through `store_audio`. A session recording is stored by the back
// end from the capture program's working folder, once however often it is asked (the recovery's
// own way), and the folder goes only after the workspace that offers the stored recording is
// saved: whenever the program ends during the hand-over, the next unlock finds either the folder
// (and stores or offers the recording from it, exactly once) or the saved workspace offering it.
// The recording counts as running until it is stored, so the lock waits for it. A recording for
// a new entry goes to the pending list as a stored-recording record, which the workspace keeps.
//
// A session whose capture ended on its own (the back end's level fails with the cause) is
// stopped at once; a session whose stop fails is never released: what it recorded is exported
// and stored from the working folder as the recovery does (rescue), and offered among the
// waiting recordings, or, when that fails too, by the recovery after the next unlock.
import { initialRecording } from '../../core/app-state.js';
import { FAILURE } from '../../core/notice.js';
import { isOwnRecording, rememberStored, rememberUnstored, storedRecording } from '../../engine/persist-audio.js';
import { RECORDING_ERRORS, RECOVERY_TEXTS, RESCUE_TEXTS, SESSION_CONSENT } from '../../texts/recording-texts.js';
import { CapturonRecorder } from './capturon-recorder.js';
import { saveThenRelease, skippedSourcesText } from './interrupted-recordings.js';
import { durationText, elapsedSeconds, recordingFileName } from './recording-format.js';
import { WavRecorder } from './wav-recorder.js';

const CLOCK_MS = 250;
const EMPTY_WAV_BYTES = 44;

const messageOf = (error) => (error && typeof error === 'object' ? error.message : error) || '';

export function resetRecording(state) {
  const documentationTemplateId = state.recording?.documentationTemplateId ?? null;
  state.recording = { ...initialRecording(), target: 'upload', documentationTemplateId };
}

export class RecordingController {
  recordedDurations = new WeakMap();
  #state;
  #render;
  #invoke;
  #confirm;
  #media;
  #timers;
  #now;
  #wallClock;
  #meter;
  #writeClock;
  #notify;
  #store;
  #friendlyError;
  #rescue;
  #saveNow;
  #wait;
  #starting = false;
  #clockTimer = null;
  #dictationListeners = [];
  // The hand-over under way (storing the file), or the last one, settled.
  #handingOver = null;

  // media: { mediaDevices, AudioContext } of the web view (either may be missing); meter: a
  // level meter (createLevelMeter); writeClock(text) writes the time readout without a render;
  // store(file) answers the stored path (persistAudioFile); friendlyError(error) its message;
  // rescue({id}) exports and stores a session that ended without a file (the recovery's
  // recoverNow: null when nothing was recorded, else { skipped, saveError }); saveNow() resolves
  // once the workspace is stored; wait(ms) pauses between its retries after a failed save.
  constructor({
    state,
    render,
    invoke,
    confirmLocal,
    media,
    timers,
    now,
    wallClock,
    meter,
    writeClock,
    notify,
    store,
    friendlyError = messageOf,
    rescue = null,
    saveNow = async () => true,
    wait = (ms) => new Promise((resolve) => timers.setTimeout(resolve, ms)),
  }) {
    this.#state = state;
    this.#render = render;
    this.#invoke = invoke;
    this.#confirm = confirmLocal;
    this.#media = media;
    this.#timers = timers;
    this.#now = now;
    this.#wallClock = wallClock;
    this.#meter = meter;
    this.#writeClock = writeClock;
    this.#notify = notify;
    this.#store = store;
    this.#friendlyError = friendlyError;
    this.#rescue = rescue;
    this.#saveNow = saveNow;
    this.#wait = wait;
  }

  onDictation(listener) {
    this.#dictationListeners.push(listener);
  }

  startRecording(target, videoSession = false) {
    if (this.#starting || this.#state.recording.active) return Promise.resolve();
    return videoSession ? this.#startSession(target) : this.#startMicrophone(target);
  }

  stopRecording() {
    const recording = this.#state.recording;
    if (!recording.active || !recording.recorder) return;
    recording.seconds = elapsedSeconds(recording.startedAt, this.#now());
    recording.stoppedAt = this.#now();
    // The native stop reads the file back; it is not awaited, the hand-over or the failure
    // callback ends the recording. Its export takes minutes for a long session, so the page says
    // what it waits for.
    if (recording.recorder.state === 'inactive') return;
    if (recording.videoSession) {
      recording.stopping = true;
      this.#stopClock();
      this.#render();
    }
    recording.recorder.stop();
  }

  // The window's close ends the page: a microphone recording still running is stopped as its
  // stop button would, and this settles once its hand-over has stored it or holds it as a
  // recording only in this window (which keeps the window open). A session recording is left to
  // the capture program, whose working folder outlives the program and is recovered after the
  // next unlock; only a hand-over already under way is waited for.
  async finishForClose() {
    const recording = this.#state.recording;
    if (recording.active && !recording.videoSession && recording.recorder?.state === 'recording') this.stopRecording();
    await this.#handingOver?.catch(() => {});
  }

  cancelRecording() {
    const recording = this.#state.recording;
    const recorder = recording.active ? recording.recorder : null;
    if (!recorder) return;
    if (typeof recorder.cancel === 'function') {
      // Whatever the native recorder still delivers after this belongs to no recording.
      recorder.ondataavailable = null;
      recorder.onstop = null;
      recorder.onerror = null;
      Promise.resolve()
        .then(() => recorder.cancel())
        .catch(() => {});
      this.#reset();
    } else if (recorder.state !== 'inactive') {
      recorder.onstop = () => this.#reset();
      recorder.stop();
    } else {
      this.#reset();
    }
  }

  async #startSession(target) {
    this.#starting = true;
    let recorder = null;
    try {
      const confirmed = await this.#confirm(SESSION_CONSENT.text, {
        title: SESSION_CONSENT.title,
        confirmLabel: SESSION_CONSENT.confirm,
        cancelLabel: SESSION_CONSENT.cancel,
        confirmClass: 'primary-button',
      });
      if (!confirmed) return;
      recorder = await CapturonRecorder.create(this.#invoke);
      await this.#invoke('set_recording_power_state', { active: true });
      this.#state.recording = {
        ...this.#freshRecording(target, true),
        recorder,
        analyser: recorder.analyser,
        sourceStreams: [],
      };
      this.#wire(recorder);
      recorder.onerror = (error) => this.#sessionFailed(recorder, target, error);
      recorder.onended = (error) => this.#captureEnded(recorder, error);
      recorder.start();
      this.#startClock(() => recorder.updateLevel());
      this.#state.workspace = 'capture';
      this.#render();
      this.#meter.start(recorder.analyser);
    } catch (error) {
      if (recorder) await Promise.resolve(recorder.cancel()).catch(() => {});
      await this.#powerOff();
      this.#showError(target, RECORDING_ERRORS.sessionStartFailed + messageOf(error));
    } finally {
      this.#starting = false;
    }
  }

  async #startMicrophone(target) {
    const mediaDevices = this.#media.mediaDevices;
    if (typeof mediaDevices?.getUserMedia !== 'function') {
      this.#showError(target, RECORDING_ERRORS.noMediaCapture);
      return;
    }
    this.#starting = true;
    let stream = null;
    let context = null;
    try {
      stream = await mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: false },
      });
      const AudioContextClass = this.#media.AudioContext;
      if (typeof AudioContextClass !== 'function') throw new Error(RECORDING_ERRORS.noAudioContext);
      context = new AudioContextClass();
      await context.resume?.();
      const audioSource = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = 1024;
      analyser.smoothingTimeConstant = 0.55;
      analyser.minDecibels = -90;
      analyser.maxDecibels = -20;
      const monitor = context.createGain();
      monitor.gain.value = 0;
      audioSource.connect(analyser);
      analyser.connect(monitor);
      monitor.connect(context.destination);
      const recorder = new WavRecorder(context, audioSource, monitor);
      await this.#invoke('set_recording_power_state', { active: true });
      this.#state.recording = {
        ...this.#freshRecording(target, false),
        recorder,
        stream,
        sourceStreams: [stream],
        audioContext: context,
        analyser,
        monitor,
        audioSource,
      };
      this.#wire(recorder);
      // A microphone that goes away (unplugged) ends the recording with what was taken so far.
      for (const track of stream.getAudioTracks?.() ?? []) {
        track.addEventListener?.('ended', () => {
          const current = this.#state.recording;
          if (current.active && current.recorder === recorder && recorder.state !== 'inactive') this.stopRecording();
        });
      }
      recorder.start();
      this.#startClock(null);
      this.#state.workspace = 'capture';
      this.#render();
      this.#meter.start(analyser);
    } catch (error) {
      await this.#powerOff();
      stopTracks(stream);
      await Promise.resolve()
        .then(() => context?.close?.())
        .catch(() => {});
      const text =
        error?.name === 'NotAllowedError'
          ? RECORDING_ERRORS.accessRefused
          : RECORDING_ERRORS.startFailed + (messageOf(error) || RECORDING_ERRORS.unknown);
      this.#showError(target, text);
    } finally {
      this.#starting = false;
    }
  }

  #freshRecording(target, videoSession) {
    return {
      active: true,
      startedAt: this.#now(),
      seconds: 0,
      target,
      videoSession,
      recorder: null,
      stream: null,
      sourceStreams: [],
      audioContext: null,
      analyser: null,
      monitor: null,
      audioSource: null,
      chunks: [],
      error: '',
      documentationTemplateId: this.#state.recording.documentationTemplateId ?? null,
    };
  }

  #wire(recorder) {
    recorder.ondataavailable = (event) => {
      if (event?.data?.size > 0) this.#state.recording.chunks.push(event.data);
    };
    recorder.onstop = () => {
      this.#handingOver = typeof recorder.storeOnce === 'function' ? this.#handOverSession(recorder) : this.#handOver(recorder);
      return this.#handingOver;
    };
  }

  #startClock(tick) {
    this.#stopClock();
    this.#clockTimer = this.#timers.setInterval(() => {
      tick?.();
      const recording = this.#state.recording;
      if (!recording.active) return;
      recording.seconds = elapsedSeconds(recording.startedAt, this.#now());
      this.#writeClock(durationText(recording.seconds));
    }, CLOCK_MS);
  }

  #stopClock() {
    if (this.#clockTimer !== null) this.#timers.clearInterval(this.#clockTimer);
    this.#clockTimer = null;
  }

  async #handOver(recorder) {
    const recording = this.#state.recording;
    this.#powerOff();
    const bytes = recording.chunks.reduce((total, chunk) => total + chunk.size, 0);
    if (bytes <= EMPTY_WAV_BYTES) {
      this.#reset();
      this.#showError(recording.target, RECORDING_ERRORS.noAudioData);
      return;
    }
    const name = recordingFileName({ native: false, mimeType: recorder.mimeType, at: this.#wallClock() });
    const file = new File(recording.chunks, name, { type: recorder.mimeType });
    const ended = recording.stoppedAt ?? this.#now();
    const duration = durationText(elapsedSeconds(recording.startedAt, ended));
    this.recordedDurations.set(file, duration);
    this.#stopClock();
    this.#cleanUpGraph(recording);
    stopTracks(...(recording.sourceStreams ?? []));
    let audioPath = null;
    let storeError = '';
    try {
      audioPath = await this.#store(file);
    } catch (error) {
      // Kept in the page all the same: the processing tries to store it again.
      storeError = RECORDING_ERRORS.notStored + this.#friendlyError(error);
    }
    resetRecording(this.#state);
    this.#state.recording.error = storeError;
    if (recording.target === 'report') {
      // A dictation the disk would not take is held in the page until a store has it.
      if (audioPath !== null) rememberStored(file, audioPath);
      else rememberUnstored(file, duration);
      this.#takeDictation(file, storeError);
    } else {
      const item = audioPath === null ? file : storedRecording({ name, size: file.size, type: file.type, duration, audioPath });
      if (item !== file) this.recordedDurations.set(item, duration);
      else rememberUnstored(file, duration);
      this.#offer(item);
    }
    this.#render();
  }

  #takeDictation(file, storeError = '') {
    this.#state.report.audio = file;
    this.#state.sidebar = 'reports';
    this.#state.workspace = 'reports';
    if (storeError) this.#notify(storeError, FAILURE);
    for (const listener of this.#dictationListeners) listener(file);
  }

  // Files chosen earlier make way for the new recording; an earlier recording stays offered,
  // stored or not.
  #offer(item) {
    this.#state.pendingUploads = [...this.#state.pendingUploads.filter(isOwnRecording), item];
    this.#state.workspace = 'capture';
  }

  // The session is stored from the working folder (see the head of this file); a store that
  // fails leaves the folder to the recovery after the next unlock, with everything recorded.
  async #handOverSession(recorder) {
    const recording = this.#state.recording;
    this.#powerOff();
    const name = recordingFileName({ native: true, mimeType: recorder.mimeType, at: this.#wallClock() });
    const duration = durationText(elapsedSeconds(recording.startedAt, recording.stoppedAt ?? this.#now()));
    this.#stopClock();
    this.#cleanUpGraph(recording);
    let item;
    try {
      const stored = await recorder.storeOnce(name);
      const audioPath = typeof stored?.audioPath === 'string' ? stored.audioPath : '';
      if (audioPath === '') throw new Error(RECOVERY_TEXTS.noStoredPath);
      item = storedRecording({ name, size: Number(stored.size) || 0, type: recorder.mimeType, duration, audioPath });
    } catch (error) {
      recorder.forget();
      resetRecording(this.#state);
      this.#showError(recording.target, RECORDING_ERRORS.sessionNotStored(this.#friendlyError(error)));
      return;
    }
    this.recordedDurations.set(item, duration);
    resetRecording(this.#state);
    // A capture that ended on its own and still exported says so beside the file it left.
    this.#state.recording.error = recording.endedCause ? RESCUE_TEXTS.ended + recording.endedCause : '';
    if (recording.target === 'report') this.#takeDictation(item);
    else this.#offer(item);
    this.#render();
    // A failed save is told by the saver's own line; the folder waits for a save that goes through.
    await saveThenRelease({ saveNow: this.#saveNow, release: () => recorder.release().catch(() => {}), wait: this.#wait });
  }

  // The capture program ended on its own: nothing is recorded any more, so the clock stops and
  // the session is stopped as if the user had pressed stop, with the cause on screen.
  #captureEnded(recorder, error) {
    const recording = this.#state.recording;
    if (!recording.active || recording.recorder !== recorder || recorder.state !== 'recording') return;
    recording.endedCause = messageOf(error) || RECORDING_ERRORS.nativeEnded;
    recording.error = RESCUE_TEXTS.ended + recording.endedCause;
    this.stopRecording();
  }

  // The stop or the read-back failed: the back end still has everything recorded, and it is
  // stored from there now; the working folder is never released here.
  async #sessionFailed(recorder, target, error) {
    const cause = this.#state.recording.recorder === recorder ? this.#state.recording.endedCause : null;
    const lead = cause ? RESCUE_TEXTS.ended + cause : RECORDING_ERRORS.sessionFailed + messageOf(error);
    this.#reset();
    if (!this.#rescue || typeof recorder.forget !== 'function') {
      // Left to the recovery after the next unlock.
      recorder.forget?.();
      this.#showError(target, lead);
      return;
    }
    const saving = `${lead} ${RESCUE_TEXTS.saving}`;
    this.#showError(target, saving);
    let tail;
    try {
      const outcome = await this.#rescue({ id: recorder.id });
      if (!outcome) tail = RESCUE_TEXTS.nothing;
      else tail = (outcome.saveError ? RESCUE_TEXTS.savedUnsaved(outcome.saveError) : RESCUE_TEXTS.saved) + skippedSourcesText(outcome.skipped);
    } catch (failure) {
      tail = RESCUE_TEXTS.failed(messageOf(failure));
    } finally {
      // Stored, or left to the recovery after the next unlock.
      recorder.forget();
    }
    const text = `${lead} ${tail}`;
    const recording = this.#state.recording;
    if (!recording.active && recording.error === saving) {
      recording.error = text;
      this.#render();
    } else {
      this.#notify(text, FAILURE);
    }
  }

  // After a cancel or a failure.
  #reset() {
    const recording = this.#state.recording;
    this.#powerOff();
    this.#stopClock();
    this.#cleanUpGraph(recording);
    stopTracks(...(recording.sourceStreams ?? []));
    resetRecording(this.#state);
    if (recording.target === 'report') this.#state.workspace = 'reports';
    this.#render();
  }

  // The report composer does not show the recording's error, so a failed dictation is also told
  // as a notice: otherwise it would fail without a word.
  #showError(target, text) {
    this.#state.recording.error = text;
    if (target === 'report') this.#notify(text, FAILURE);
    this.#render();
  }

  #cleanUpGraph(recording) {
    this.#meter.stop();
    for (const node of [recording.audioSource, recording.analyser, recording.monitor]) {
      try {
        node?.disconnect?.();
      } catch {
        // A node already apart.
      }
    }
    Promise.resolve()
      .then(() => recording.audioContext?.close?.())
      .catch(() => {});
  }

  #powerOff() {
    return Promise.resolve()
      .then(() => this.#invoke('set_recording_power_state', { active: false }))
      .catch(() => {});
  }
}

function stopTracks(...streams) {
  for (const stream of streams) {
    for (const track of stream?.getTracks?.() ?? []) track.stop();
  }
}
