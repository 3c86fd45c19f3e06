// The level display of a running recording: 38 bars, each drawn from the recent levels and one
// band of the current spectrum, written only into the bars' style property "--bar".
export const BAR_COUNT = 38;
const BINS_READ = 96;

// Level 0..1 of one spectrum (byte values 0..255); z is the number of bins read.
export function spectrumLevel(bins, binCount) {
  const z = Math.min(binCount, BINS_READ);
  let sum = 0;
  for (let index = 2; index < z; index += 1) sum += bins[index];
  return { level: Math.min(1, (sum / Math.max(1, z - 2) / 255) * 5), z };
}

// Bar heights in percent, from the level history (newest last) and the spectrum.
export function barHeights(history, bins, z, barCount) {
  const heights = [];
  for (let bar = 0; bar < barCount; bar += 1) {
    const q = history[Math.max(0, history.length - barCount + bar)] ?? 0;
    const bin = bins[2 + Math.floor((bar / Math.max(1, barCount - 1)) * (z - 3))] ?? 0;
    const w = Math.min(1, (bin / 255) * 3.4);
    heights.push(Math.round(8 + Math.max(0.8 * q, 0.55 * w) * 84));
  }
  return heights;
}

// Draws on every animation frame while isActive() holds; start() again cancels the previous run.
// findBars() answers the bar elements on screen (none yet: try again next frame).
export function createLevelMeter({ frames, findBars, isActive }) {
  let handle = null;
  const stop = () => {
    if (handle !== null) frames.cancelAnimationFrame(handle);
    handle = null;
  };
  function start(source) {
    stop();
    const history = [];
    const bins = new Uint8Array(source.frequencyBinCount);
    const draw = () => {
      handle = null;
      if (!isActive()) return;
      const bars = findBars();
      if (bars.length) {
        source.getByteFrequencyData(bins);
        const { level, z } = spectrumLevel(bins, bins.length);
        history.push(level);
        while (history.length > bars.length) history.shift();
        barHeights(history, bins, z, bars.length).forEach((height, index) => {
          bars[index].style.setProperty('--bar', `${height}%`);
        });
      }
      handle = frames.requestAnimationFrame(draw);
    };
    handle = frames.requestAnimationFrame(draw);
  }
  return { start, stop };
}
