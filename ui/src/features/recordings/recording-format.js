// Texts and names of recordings: clock, sizes, file names and titles. Pure.
import { FILE_WORDS, PROCESSING_TEXTS } from '../../texts/recording-texts.js';

const two = (value) => String(value).padStart(2, '0');

// Whole seconds between two monotonic clock readings in milliseconds, never below 0.
export function elapsedSeconds(startedAt, now) {
  const seconds = Math.floor((now - startedAt) / 1000);
  return Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
}

// Minutes:seconds, two digits each at least; minutes are not wrapped at 60 (75:00).
export function durationText(totalSeconds) {
  const seconds = Math.max(0, Math.floor(Number(totalSeconds) || 0));
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

// B below 1,024 bytes, KB below 1,048,576, else MB; one decimal with a full stop.
export function sizeText(bytes) {
  const size = Math.max(0, Number(bytes) || 0);
  if (size < 1024) return `${size} B`;
  if (size < 1048576) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1048576).toFixed(1)} MB`;
}

export function extensionFor(mimeType) {
  return String(mimeType).includes('wav') ? 'wav' : 'm4a';
}

// "Aufzeichnung 12-12-2026--15-10-45.wav": the local date and time in German notation with
// every full stop, colon, comma and blank made a hyphen.
export function recordingFileName({ native, mimeType, at }) {
  const stamp =
    `${two(at.getDate())}.${two(at.getMonth() + 1)}.${at.getFullYear()}, ` +
    `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
  const word = native ? FILE_WORDS.session : FILE_WORDS.microphone;
  return `${word} ${stamp.replace(/[.:, ]/g, '-')}.${extensionFor(mimeType)}`;
}

// The file name without its extension ("Sitzung.final.m4a" -> "Sitzung.final").
export function entryTitle(fileName) {
  const title = String(fileName ?? '').replace(/\.[^./]+$/, '');
  return title || PROCESSING_TEXTS.newTitle;
}

export function isValidTranscript(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed !== '' && !trimmed.startsWith(PROCESSING_TEXTS.unfinishedTranscript);
}

// Milliseconds since 1970 plus a random whole number from 0 to 99,999, drawn again while the
// id is taken: two entries with one id would be edited and deleted together.
export function newEntryId(now, random, taken) {
  let id = now + Math.floor(random() * 100000);
  for (let draws = 1; taken.has(id) && draws < 1000; draws += 1) id = now + Math.floor(random() * 100000);
  while (taken.has(id)) id += 1;
  return id;
}

export function isAcceptedUpload(file) {
  const type = String(file?.type ?? '');
  const name = String(file?.name ?? '').toLowerCase();
  return type.startsWith('audio/') || type.startsWith('video/') || name.endsWith('.mkv') || name.endsWith('.amr');
}
