// The duration text of an audio file: a recording knows its own (a stored recording carries it
// across a reload); any other file is measured by
// loading only its metadata into a hidden audio element, giving up after 5 seconds.
import { isStoredRecording } from '../../engine/persist-audio.js';
import { durationText } from './recording-format.js';

const METADATA_WAIT_MS = 5000;

export function durationFromSeconds(seconds) {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;
  return whole === 0 ? '' : durationText(whole);
}

export function createAudioDuration({ recordedDurations, document, URL, timers = globalThis }) {
  return function getAudioDuration(file) {
    const known = recordedDurations.get(file) ?? (isStoredRecording(file) ? String(file.duration ?? '') : undefined);
    if (known !== undefined) return Promise.resolve(known);
    return new Promise((resolve) => {
      const address = URL.createObjectURL(file);
      const audio = document.createElement('audio');
      audio.preload = 'metadata';
      audio.hidden = true;
      let timer = null;
      const settle = () => {
        if (timer === null) return;
        timers.clearTimeout(timer);
        timer = null;
        const seconds = audio.duration;
        URL.revokeObjectURL(address);
        audio.removeAttribute('src');
        audio.remove();
        resolve(durationFromSeconds(seconds));
      };
      timer = timers.setTimeout(settle, METADATA_WAIT_MS);
      audio.addEventListener('loadedmetadata', settle, { once: true });
      audio.addEventListener('error', settle, { once: true });
      document.body.append(audio);
      audio.src = address;
    });
  };
}
