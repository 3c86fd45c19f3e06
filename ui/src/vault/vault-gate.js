// VaultGate: nothing clinical is shown, loaded or saved before the vault is set up or unlocked.
// Owns locking too: the menu entry and the idle lock save what is open, lock the back end and
// reload the page so nothing decrypted stays in memory.
import { friendlyError } from '../errors/friendly-error.js';
import { VAULT_TEXTS } from '../texts/vault-texts.js';
import { IDLE_CHECK_MS, gateFormError, idleLockDue, lockRefusal } from './gate-rules.js';
import { recoveryKeyScreen, setupScreen, unlockScreen } from './gate-screens.js';
import { showFailure } from '../core/notice.js';
import { HeldRecordingNotStored } from '../workspace/held-recordings.js';

export class VaultGate {
  #document;
  #root;
  #state;
  #client;
  #loader;
  #editor;
  #openEdits;
  #storeHeld;
  #jobs;
  #reload;
  #prompt;
  #now;
  #render = () => {};
  #exists = null;
  #unlocked = false;
  #recoveryKey = '';
  #error = '';
  #lastActivity;
  #busy = false;
  #submitting = false;
  #idleNoticeShown = false;

  // openEdits: { commitOpen() } of the in-place fields (titles, salutations), whose typed text
  // the lock keeps like the document editor's draft. storeHeldRecordings(): stores the recordings
  // that live only in this page, rejecting with HeldRecordingNotStored.
  constructor({
    document,
    root,
    state,
    client,
    loader,
    editor,
    openEdits = null,
    storeHeldRecordings = async () => {},
    jobs,
    reload,
    prompt,
    now = Date.now,
  }) {
    this.#document = document;
    this.#root = root;
    this.#state = state;
    this.#client = client;
    this.#loader = loader;
    this.#editor = editor;
    this.#openEdits = openEdits;
    this.#storeHeld = storeHeldRecordings;
    this.#jobs = jobs;
    this.#reload = reload;
    this.#prompt = prompt;
    this.#now = now;
    this.#lastActivity = now();
  }

  get unlocked() {
    return this.#unlocked;
  }

  // Wraps the current renderer once; returns the wrapper.
  wrap(inner, requestRender) {
    this.#render = requestRender;
    return () => (this.#unlocked ? inner() : this.#draw());
  }

  start() {
    this.#client.status().then(
      (exists) => {
        this.#exists = Boolean(exists);
        this.#render();
      },
      () => {
        this.#error = VAULT_TEXTS.statusFailed;
        this.#render();
      },
    );
  }

  installLocking({ hub, timers = globalThis }) {
    hub.on('click', (event) => {
      if (!event.target?.closest?.('[data-action="lock-vault"]')) return;
      event.preventDefault();
      this.lock();
    });
    const touch = () => {
      this.#lastActivity = this.#now();
      this.#idleNoticeShown = false;
    };
    for (const type of ['pointerdown', 'keydown', 'input']) hub.on(type, touch, { capture: true, slot: 'watch' });
    timers.setInterval(() => {
      if (this.#unlocked && idleLockDue(this.#now(), this.#lastActivity)) this.lock({ idle: true });
    }, IDLE_CHECK_MS);
  }

  // The idle lock tells once why it waits; it tries again every minute without a word until
  // the user is back or the lock went through.
  async lock({ idle = false } = {}) {
    const state = this.#state;
    if (this.#busy) return false;
    const refusal = lockRefusal({ unlocked: this.#unlocked, state, runningJobs: this.#jobs.running() });
    if (refusal) {
      if (refusal !== 'closed' && !(idle && this.#idleNoticeShown)) {
        this.#idleNoticeShown = idle;
        showFailure(state, VAULT_TEXTS.lockWaits[refusal]);
        this.#render();
      }
      return false;
    }
    this.#busy = true;
    try {
      await this.storeOpenWork();
      await this.#client.lock();
    } catch (error) {
      showFailure(state, error instanceof HeldRecordingNotStored ? VAULT_TEXTS.lockKeepsRecording(error.detail) : friendlyError(error));
      this.#busy = false;
      this.#render();
      return false;
    }
    this.#reload();
    return true;
  }

  // Everything typed and not yet taken goes into the saved document: the in-place fields, the
  // document editor's draft, and with the document the template editor's working copy; and
  // every recording that lives only in this page is stored first, so that the document keeps
  // it. Used by the lock and when the window closes; rejects with the save's error, or, before
  // it, with HeldRecordingNotStored: a recording that would be lost weighs more than an edit.
  async storeOpenWork() {
    const state = this.#state;
    this.#openEdits?.commitOpen();
    if (state.editingDocument) this.#editor.save();
    let held = null;
    try {
      await this.#storeHeld();
    } catch (error) {
      held = error;
    }
    try {
      if (state.workspaceLoaded) await this.#loader.flush();
    } catch (error) {
      throw held ?? error;
    }
    if (held) throw held;
  }

  #pass() {
    if (this.#unlocked) return;
    this.#unlocked = true;
    this.#recoveryKey = '';
    this.#error = '';
    this.#state.vaultUnlocked = true;
    this.#state.workspaceLoaded = false;
    this.#root.innerHTML = '';
    this.#loader.hydrate();
  }

  #draw() {
    const fields = [...this.#root.querySelectorAll('[data-gate-field]')];
    const kept = new Map(fields.map((field) => [field.id, field.value]));
    const focused = fields.find((field) => field === this.#document.activeElement)?.id;
    let markup;
    if (this.#recoveryKey) markup = recoveryKeyScreen(this.#recoveryKey);
    else if (this.#exists === false) markup = setupScreen(this.#error);
    else markup = unlockScreen(this.#error);
    this.#root.innerHTML = markup;
    for (const [id, value] of kept) {
      const field = this.#root.querySelector(`#${id}`);
      if (field) field.value = value;
    }
    const refocus = focused && this.#root.querySelector(`#${focused}`);
    if (refocus) {
      refocus.focus();
      refocus.setSelectionRange(refocus.value.length, refocus.value.length);
    }
    this.#attach();
  }

  #attach() {
    const root = this.#root;
    root.querySelector('[data-gate-form]')?.addEventListener('submit', (event) => {
      event.preventDefault();
      this.#submit();
    });
    root.querySelector('[data-gate-action="recovery-saved"]')?.addEventListener('click', () => this.#pass());
    root.querySelector('[data-gate-action="use-recovery"]')?.addEventListener('click', () => this.#useRecovery());
    for (const toggle of root.querySelectorAll('[data-gate-toggle]')) {
      toggle.addEventListener('click', () => {
        const field = root.querySelector(`#${toggle.dataset.gateToggle}`);
        const show = field.type === 'password';
        field.type = show ? 'text' : 'password';
        const label = show ? VAULT_TEXTS.hidePassword : VAULT_TEXTS.showPassword;
        toggle.setAttribute('aria-pressed', String(show));
        toggle.setAttribute('aria-label', label);
        toggle.title = label;
        field.focus();
        field.setSelectionRange(field.value.length, field.value.length);
      });
    }
  }

  // One answer at a time: a second submit (Enter pressed twice, a double click) while the first
  // is on its way would set up or unlock twice and load the workspace twice.
  async #submit() {
    if (this.#submitting) return;
    this.#submitting = true;
    const button = this.#root.querySelector('[data-gate-submit]');
    if (button) button.disabled = true;
    try {
      await this.#submitOnce();
    } finally {
      this.#submitting = false;
      if (button) button.disabled = false;
    }
  }

  async #submitOnce() {
    const setup = this.#exists === false;
    const password = this.#root.querySelector('#vault-password')?.value ?? '';
    const confirmation = this.#root.querySelector('#vault-confirm')?.value ?? '';
    const problem = gateFormError({ setup, password, confirmation });
    if (problem) {
      this.#error = problem;
      this.#render();
      return;
    }
    try {
      if (setup) {
        this.#recoveryKey = String(await this.#client.setup(password));
        this.#exists = true;
        this.#error = '';
        this.#root.innerHTML = '';
        this.#render();
      } else {
        await this.#client.unlock(password);
        this.#pass();
      }
    } catch (error) {
      this.#error = friendlyError(error);
      this.#render();
    }
  }

  async #useRecovery() {
    if (this.#submitting) return;
    const key = this.#prompt(VAULT_TEXTS.recoveryPrompt);
    if (!key) return;
    this.#submitting = true;
    try {
      await this.#client.unlockWithRecovery(key);
      this.#pass();
    } catch (error) {
      this.#error = friendlyError(error);
      this.#render();
    } finally {
      this.#submitting = false;
    }
  }
}
