/**
 * The cloud sign-in token, kept in the operating system's credential store.
 *
 * The token is a secret: it never goes to browser storage. The host keeps it
 * under one name through the bridge commands `secret_get`, `secret_set` and
 * `secret_delete` (libsecret's Secret Service on Linux). Where no credential
 * store answers (no keyring on the machine, a locked one, no host bridge as in
 * jsdom tests), the token lives in this module for the page's life only, so
 * the user signs in again after a restart, and one console warning says so.
 *
 * None of these functions reject: a failing store is the fall-back case.
 */
import { invoke } from './bridge';
import { failureText } from './failure';

/** The secret's name in the credential store. */
export const TOKEN_SECRET_NAME = 'cloud_auth_token';

let pageToken: string | null = null;
let warned = false;

function warnOnce(failure: unknown): void {
  if (warned) return;
  warned = true;
  console.warn(
    '[Credentials] the sign-in token is kept until the program closes; the credential store failed:',
    failureText(failure),
  );
}

/**
 * The stored sign-in token, or null when none is stored. Reads the
 * credential store; when it fails, answers the copy kept for this page life.
 */
export async function loadStoredToken(): Promise<string | null> {
  try {
    const stored = await invoke<string | null>('secret_get', { name: TOKEN_SECRET_NAME });
    if (typeof stored === 'string' && stored !== '') return stored;
    return pageToken;
  } catch (failure) {
    warnOnce(failure);
    return pageToken;
  }
}

/**
 * Keeps `token` as the stored sign-in token: in the credential store, and
 * for this page life in memory (the only copy when the store fails).
 */
export async function storeToken(token: string): Promise<void> {
  pageToken = token;
  try {
    await invoke('secret_set', { name: TOKEN_SECRET_NAME, value: token });
  } catch (failure) {
    warnOnce(failure);
  }
}

/** Forgets the stored sign-in token, in the credential store and in memory. */
export async function forgetToken(): Promise<void> {
  pageToken = null;
  try {
    await invoke('secret_delete', { name: TOKEN_SECRET_NAME });
  } catch (failure) {
    warnOnce(failure);
  }
}
