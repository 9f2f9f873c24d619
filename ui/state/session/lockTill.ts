/**
 * Locking the till: the people list covers the workspace and the session
 * stays (the store keeps the cart, the page and the rest). A "Lock till"
 * button, Ctrl+L, and an idle time (a setting kept in browser storage, off
 * by default) lock it. Leaving the lock for the e-mail form keeps the last
 * session's token valid; the next sign-in hands over as usual.
 */
import { STORAGE_KEYS, readStored, removeStored, writeStored } from '../../data/storageKeys';
import { store } from '..';
import { recordAudit } from '../actions/audit';
import { lockView, setLockView } from './lockState';
import { loadPeople } from './pinSignIn';

/** Locks the till when someone is signed in; the audit log notes it. */
export function lockTill(reason: 'button' | 'key' | 'idle' = 'button'): void {
  const app = store();
  if (app.stage !== 'dashboard' || !app.user || lockView().locked) return;
  setLockView({ locked: true, chosen: null, pinMessage: '' });
  void loadPeople();
  void recordAudit('till_locked', reason === 'idle' ? 'Till locked after being left idle' : 'Till locked', { reason });
}

/** From the lock to the e-mail form. */
export function signInInstead(): void {
  setLockView({ locked: false, chosen: null, pinMessage: '' });
  store().setSignInForm({ identifier: '', password: '', passwordShown: false, error: '' });
  store().setStage('login');
}

/** The idle minutes offered on the Settings page (0: off). */
export const LOCK_IDLE_CHOICES: readonly number[] = [0, 1, 2, 5, 10, 15, 30];

/** The idle time in minutes; 0 for never (the default). */
export function readLockIdleMinutes(): number {
  const value = Number(readStored(STORAGE_KEYS.lockIdleMinutes) ?? '0');
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function writeLockIdleMinutes(minutes: number): void {
  if (minutes > 0) writeStored(STORAGE_KEYS.lockIdleMinutes, String(minutes));
  else removeStored(STORAGE_KEYS.lockIdleMinutes);
}
