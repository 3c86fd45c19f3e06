// Rules of the vault gate that need no document: form checks, the lock guard, the idle rule.
import { VAULT_TEXTS } from '../texts/vault-texts.js';

export const MIN_PASSWORD_LENGTH = 12;
export const MAX_PASSWORD_LENGTH = 256;
export const IDLE_LOCK_MS = 30 * 60 * 1000;
export const IDLE_CHECK_MS = 60 * 1000;

// Answers the error line for a submitted form, or null when the back end may be asked.
export function gateFormError({ setup, password, confirmation }) {
  if (!password) return VAULT_TEXTS.emptyPassword;
  if (setup && password.length < MIN_PASSWORD_LENGTH) return VAULT_TEXTS.tooShort;
  if (setup && confirmation !== password) return VAULT_TEXTS.mismatch;
  return null;
}

// Why the workspace may not be locked now: 'closed', 'recording', 'report' or 'processing', or
// null when it may. Work counts as running only when this page session runs it: a record left
// "PROCESSING" by a closed window must not block locking for good.
export function lockRefusal({ unlocked, state, runningJobs }) {
  if (!unlocked) return 'closed';
  if (state.recording.active) return 'recording';
  if (state.report.generating) return 'report';
  if (runningJobs > 0) return 'processing';
  return null;
}

export function mayLock(args) {
  return lockRefusal(args) === null;
}

export function idleLockDue(now, lastActivity) {
  return now - lastActivity >= IDLE_LOCK_MS;
}
