// The recordings workspace for both engines: the capture view, the detail view and its menu.
import { eventually } from '../eventually.js';

export class Recordings {
  constructor(driver) {
    this.driver = driver;
  }

  async openCapture() {
    await this.driver.click('.sidebar [data-action="new"]');
    await this.driver.waitFor('[data-capture-view]');
  }

  // Drops a WAV of a sine made in the page (16 kHz mono 16-bit) onto the drop zone, beside a
  // file of another type.
  dropTone(name, hertz, seconds) {
    return this.dropTones([[name, hertz]], seconds);
  }

  // Drops several such WAVs at once ([name, hertz] each), beside a file of another type: the
  // drop zone is there only while no file waits.
  async dropTones(tones, seconds) {
    await this.driver.evaluate(
      ({ tones: list, seconds: length }) => {
        const wav = (frequency) => {
          const samples = Math.round(16000 * length);
          const view = new DataView(new ArrayBuffer(44 + 2 * samples));
          const ascii = (offset, text) => [...text].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
          ascii(0, 'RIFF');
          view.setUint32(4, 36 + 2 * samples, true);
          ascii(8, 'WAVEfmt ');
          view.setUint32(16, 16, true);
          view.setUint16(20, 1, true);
          view.setUint16(22, 1, true);
          view.setUint32(24, 16000, true);
          view.setUint32(28, 32000, true);
          view.setUint16(32, 2, true);
          view.setUint16(34, 16, true);
          ascii(36, 'data');
          view.setUint32(40, 2 * samples, true);
          for (let i = 0; i < samples; i += 1) {
            view.setInt16(44 + 2 * i, Math.round(16000 * Math.sin((2 * Math.PI * frequency * i) / 16000)), true);
          }
          return view.buffer;
        };
        const transfer = new DataTransfer();
        for (const [fileName, frequency] of list) {
          transfer.items.add(new File([wav(frequency)], fileName, { type: 'audio/wav' }));
        }
        transfer.items.add(new File(['%PDF'], 'Notiz.pdf', { type: 'application/pdf' }));
        const zone = document.querySelector('[data-dropzone="upload"]');
        zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      { tones, seconds },
    );
  }

  // The microphone becomes a steady tone made in the page, so a microphone recording runs in
  // either engine without a sound card. Holds until the page reloads.
  async useToneAsMicrophone() {
    await this.driver.evaluate(() => {
      navigator.mediaDevices.getUserMedia = async () => {
        const context = new AudioContext();
        const tone = context.createOscillator();
        const line = context.createMediaStreamDestination();
        tone.connect(line);
        tone.start();
        await context.resume();
        return line.stream;
      };
    });
  }

  // The session recording (the native capture of the call's sound), after its notice.
  async startSessionRecording() {
    await this.driver.click('[data-action="record-video"]');
    await this.confirm();
    await this.driver.waitFor('[data-recording-panel]');
  }

  async stopRecording() {
    await this.driver.click('[data-action="stop-recording"]');
  }

  pendingFiles() {
    return this.driver.evaluate(() => document.querySelector('[data-pending-files]')?.textContent ?? '');
  }

  // Processes the pending files; answers the id of the entry the detail view shows.
  async processPending() {
    await this.driver.click('[data-action="process-uploads"]');
    await this.driver.waitFor('[data-detail-view]');
    return this.driver.attribute('[data-detail-view]', 'data-detail-view');
  }

  // Records every status text the detail view shows from now on, however briefly.
  async watchStatus() {
    await this.driver.evaluate(() => {
      window.__statusesSeen = [];
      window.__statusWatch?.disconnect();
      window.__statusWatch = new MutationObserver(() => {
        const text = document.querySelector('[data-session-status]')?.textContent;
        if (text && window.__statusesSeen.at(-1) !== text) window.__statusesSeen.push(text);
      });
      window.__statusWatch.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }

  statusesSeen() {
    return this.driver.evaluate(() => window.__statusesSeen ?? []);
  }

  status() {
    return this.driver.text('[data-session-status]');
  }

  document() {
    return this.driver.text('[data-document-panel]');
  }

  async showTab(name) {
    await this.driver.click(`[data-tab="${name}"]`);
  }

  async documentAction(name) {
    await this.driver.click('[data-action="toggle-document-menu"]');
    await this.driver.click(`[data-document-menu] [data-action="${name}"]`);
  }

  // Makes a half of the shown entry anew from the document menu (the documentation with the
  // template the picker offers) and waits until the status has shown `running` and come back to
  // `done`: a status that never left `done` would not prove the job ran.
  async remakeDocument(action, { running, done, limitMs }) {
    await this.watchStatus();
    await this.documentAction(action);
    if (action === 'new-summary') {
      await this.driver.waitFor('[data-summary-template-picker]');
      await this.driver.click('[data-action="generate-summary"]');
    }
    await eventually(
      async () => {
        const seen = await this.statusesSeen();
        return seen.includes(running) && seen.at(-1) === done;
      },
      `${action} to run and end`,
      limitMs,
    );
  }

  // The ids of the sidebar's entries, in list order (texts, as the attributes hold them).
  sidebarIds() {
    return this.driver.evaluate(() => [...document.querySelectorAll('.sidebar [data-recording]')].map((e) => e.dataset.recording));
  }

  // Waits until the sidebar lists more than `count` entries: a running job inserted its next one.
  async waitForEntriesBeyond(count, limitMs = 90000) {
    const end = Date.now() + limitMs;
    while ((await this.sidebarIds()).length <= count) {
      if (Date.now() > end) throw new Error(`timed out waiting for more than ${count} entries`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // The id of the entry the detail view shows, or null.
  shownId() {
    return this.driver.evaluate(() => document.querySelector('[data-detail-view]')?.dataset.detailView ?? null);
  }

  // The failure block of the detail view: its retry action, or null without one.
  failureRetry() {
    return this.driver.evaluate(
      () => document.querySelector('[data-status-block="failed"] [data-action]')?.dataset.action ?? null,
    );
  }

  // Chooses the salutation in the capture view's session settings, as a click on the list does.
  async chooseSalutation(value) {
    if (!(await this.driver.count('[data-session-salutation]'))) await this.driver.click('[data-action="toggle-advanced-settings"]');
    await this.driver.waitFor('[data-session-salutation]');
    await this.driver.evaluate((text) => {
      const select = document.querySelector('[data-session-salutation]');
      select.value = text;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, value);
  }

  // Pending rows and failure blocks that say their audio is held by this page only.
  unstoredMarks() {
    return this.driver.count('[data-pending-unstored], [data-audio-unstored]');
  }

  captureError() {
    return this.driver.evaluate(() => document.querySelector('[data-capture-error]')?.textContent ?? '');
  }

  // Records a session with the capture program and waits until it waits on the capture view as
  // the `count`th pending file.
  async recordSession(count) {
    await this.startSessionRecording();
    await this.stopRecording();
    const end = Date.now() + 30000;
    while ((await this.driver.count('[data-pending-file]')) < count) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${count} pending files`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async confirm() {
    await this.driver.click('#tavrino-confirmation [role="alertdialog"] .primary-button');
  }
}
