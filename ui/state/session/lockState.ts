/**
 * The people list, the PIN pad and the till lock: a small store of its own
 * beside the app store, as none of it belongs to one person's session.
 *
 * - `people`: who has a PIN on this till (no hashes), loaded from the side file.
 * - `chosen`: the person whose PIN pad is open, or null for the list.
 * - `locked`: the workspace is covered by the people list; the session
 *   (cart, page, everything in the app store) stays as it was.
 * - `proof`: how the current session was opened; a PIN may be set freely
 *   after a password (or a confirmed stored) sign-in, and is asked for again
 *   to change or remove it in a session opened by PIN.
 * - `setup`: the PIN set-up window is open ("offer" after a password
 *   sign-in, "manage" from Settings).
 */
import { create } from 'zustand';

export interface PersonEntry {
  userId: string;
  name: string;
  role: string;
  initials: string;
  /** Off after too many wrong tries, until a password sign-in. */
  pinOff: boolean;
  /** ISO time before which no try is taken, or null. */
  lockedUntil: string | null;
}

export type SessionProof = 'password' | 'stored' | 'pin' | null;

export interface LockView {
  people: PersonEntry[];
  chosen: string | null;
  locked: boolean;
  /** The PIN pad's message (a wrong PIN, a wait, the PIN off), or empty. */
  pinMessage: string;
  /** A PIN is being checked. */
  checking: boolean;
  proof: SessionProof;
  setup: 'offer' | 'manage' | null;
  /** Whether the signed-in user has a PIN on this till (known after the first look). */
  ownPin: boolean | null;
  /** Whose token the cloud client holds (a sign-out revokes it), or null. */
  tokenOwner: string | null;
  /**
   * The person signed in by PIN has no token of their own on this till: the
   * calm prompt asks for their password once (online only; "Later" hides it
   * for the session).
   */
  passwordWanted: boolean;
}

export const useLockView = create<LockView>()(() => ({
  people: [],
  chosen: null,
  locked: false,
  pinMessage: '',
  checking: false,
  proof: null,
  setup: null,
  ownPin: null,
  tokenOwner: null,
  passwordWanted: false,
}));

export const lockView = (): LockView => useLockView.getState();

export function setLockView(changes: Partial<LockView>): void {
  useLockView.setState(changes);
}

/**
 * The open PIN pad's key handler. The till's own key listener, installed
 * before any page's, hands every key to it first and stops it there, so
 * digits typed on the pad never reach the page underneath (the POS would
 * take a quick "digits + Enter" for a barcode scan).
 */
let padKeys: ((event: KeyboardEvent) => void) | null = null;

export function setPadKeyHandler(handler: ((event: KeyboardEvent) => void) | null): void {
  padKeys = handler;
}

export function padKeyHandler(): ((event: KeyboardEvent) => void) | null {
  return padKeys;
}
