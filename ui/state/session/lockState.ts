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
}));

export const lockView = (): LockView => useLockView.getState();

export function setLockView(changes: Partial<LockView>): void {
  useLockView.setState(changes);
}
