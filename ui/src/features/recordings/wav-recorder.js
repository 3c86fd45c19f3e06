// WavRecorder: the page's own encoder of the microphone path. It sits in the audio graph
// (source -> processing node -> monitor) and turns every input block into 16 kHz mono 16-bit
// PCM; the WAV file is assembled once, at stop.
import { RECORDING_ERRORS } from '../../texts/recording-texts.js';

export const WAV_RATE = 16000;
const BLOCK_FRAMES = 4096;
const HEADER_BYTES = 44;

// Block averaging to 16 kHz. The phase is kept as a whole count of 1/rate steps, so that no
// rounding drifts over an hour of input: after n input samples exactly floor(n * 16000 / rate)
// samples have been emitted. Below 16 kHz one input sample yields several output samples (its
// mean repeated), or the file would play too fast.
export class BlockAverager {
  #rate;
  #sum = 0;
  #count = 0;
  #phase = 0;

  constructor(inputRate) {
    this.#rate = inputRate;
  }

  push(input) {
    const out = [];
    for (let index = 0; index < input.length; index += 1) {
      this.#sum += input[index];
      this.#count += 1;
      this.#phase += WAV_RATE;
      if (this.#phase < this.#rate) continue;
      const value = Math.max(-32768, Math.min(32767, Math.round((this.#sum / this.#count) * 32767)));
      while (this.#phase >= this.#rate) {
        out.push(value);
        this.#phase -= this.#rate;
      }
      this.#sum = 0;
      this.#count = 0;
    }
    return Int16Array.from(out);
  }
}

export function wavHeader(sampleCount) {
  const header = new DataView(new ArrayBuffer(HEADER_BYTES));
  const ascii = (offset, text) => {
    for (let index = 0; index < text.length; index += 1) header.setUint8(offset + index, text.charCodeAt(index));
  };
  ascii(0, 'RIFF');
  header.setUint32(4, 36 + 2 * sampleCount, true);
  ascii(8, 'WAVEfmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 1, true);
  header.setUint32(24, WAV_RATE, true);
  header.setUint32(28, WAV_RATE * 2, true);
  header.setUint16(32, 2, true);
  header.setUint16(34, 16, true);
  ascii(36, 'data');
  header.setUint32(40, 2 * sampleCount, true);
  return new Uint8Array(header.buffer);
}

// One buffer of the header and the samples, little-endian whatever the machine.
export function wavBytes(blocks, sampleCount) {
  const bytes = new Uint8Array(HEADER_BYTES + 2 * sampleCount);
  bytes.set(wavHeader(sampleCount), 0);
  const view = new DataView(bytes.buffer);
  let offset = HEADER_BYTES;
  for (const block of blocks) {
    for (let index = 0; index < block.length; index += 1) {
      view.setInt16(offset, block[index], true);
      offset += 2;
    }
  }
  return bytes;
}

export class WavRecorder {
  mimeType = 'audio/wav';
  state = 'inactive';
  ondataavailable = null;
  onstop = null;
  #source;
  #monitor;
  #node;
  #averager;
  #blocks = [];
  #sampleCount = 0;

  constructor(context, source, monitor) {
    if (typeof context?.createScriptProcessor !== 'function') throw new Error(RECORDING_ERRORS.noScriptProcessor);
    this.#source = source;
    this.#monitor = monitor;
    this.#averager = new BlockAverager(context.sampleRate);
    this.#node = context.createScriptProcessor(BLOCK_FRAMES, 1, 1);
    this.#node.onaudioprocess = (event) => this.#process(event);
    source.connect(this.#node);
    this.#node.connect(monitor);
  }

  #process(event) {
    const output = event.outputBuffer;
    for (let channel = 0; channel < (output?.numberOfChannels ?? 0); channel += 1) {
      output.getChannelData(channel).fill(0);
    }
    if (this.state !== 'recording') return;
    const samples = this.#averager.push(event.inputBuffer.getChannelData(0));
    this.#blocks.push(samples);
    this.#sampleCount += samples.length;
  }

  // A time-slice argument is accepted and ignored: the file is delivered whole at stop.
  start() {
    if (this.state !== 'inactive') throw new Error(RECORDING_ERRORS.alreadyRunning);
    this.state = 'recording';
  }

  stop() {
    if (this.state === 'inactive') return;
    this.state = 'inactive';
    for (const [from, to] of [
      [this.#node, this.#monitor],
      [this.#source, this.#node],
    ]) {
      try {
        from.disconnect(to);
      } catch {
        // Already apart: a graph torn down elsewhere has nothing left to disconnect.
      }
    }
    const data = new Blob([wavBytes(this.#blocks, this.#sampleCount)], { type: 'audio/wav' });
    this.#blocks = [];
    this.ondataavailable?.({ data });
    this.onstop?.();
  }
}
