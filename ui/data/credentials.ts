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
 * A failure of the credential store itself is also handed to the reporter
 * the store installs (`setCredentialFailureReporter`), so the shop sees it.
 *
 * A sign-out whose delete fails leaves the signed-out user's token in the
 * store. Browser storage then keeps a signed-out mark (not the token): while
 * it is set, `loadStoredToken` answers no token and tries the delete again,
 * so the next start never signs the previous user back in. A token kept by
 * a later sign-in, which overwrites the old one, clears the mark.
 *
 * None of these functions reject: a failing store is the fall-back case.
 */
import { invoke } from './bridge';
import { failureText } from './failure';

/** The secret's name in the credential store. */
export const TOKEN_SECRET_NAME = 'cloud_auth_token';

/** Browser-storage key of the signed-out mark: "1" while the store may still hold a signed-out user's token. */
export const SIGNED_OUT_KEY = 'tillwise_signed_out';

/** What the reporter is told, after the store's own reason. */
export const CREDENTIAL_FAILURES = {
  read: 'The saved sign-in could not be read from the system key ring; please sign in',
  keep: 'This sign-in could not be saved in the system key ring; the till will ask for it again after a restart',
  forget: 'The saved sign-in could not be removed from the system key ring; it will not be used to sign in again',
} as const;

let pageToken: string | null = null;
let warned = false;
let reporter: ((text: string) => void) | null = null;

/** Installs what is called with a text for each failure of the credential store (null: none). */
export function setCredentialFailureReporter(report: ((text: string) => void) | null): void {
  reporter = report;
}

function warnOnce(failure: unknown): void {
  if (warned) return;
  warned = true;
  console.warn(
    '[Credentials] the sign-in token is kept until the program closes; the credential store failed:',
    failureText(failure),
  );
}

/**
 * No credential store in this host at all (a browser during development,
 * jsdom, the SQL runner of the tests): nothing failed that the shop should
 * hear about, and nothing can be left behind.
 */
function noHost(failure: unknown): boolean {
  return /^host bridge not available$|^unknown command: secret_/.test(failureText(failure));
}

function failed(failure: unknown, what: keyof typeof CREDENTIAL_FAILURES): void {
  warnOnce(failure);
  if (!noHost(failure)) reporter?.(`${CREDENTIAL_FAILURES[what]} (${failureText(failure)}).`);
}

function signedOutMarked(): boolean {
  try {
    return localStorage.getItem(SIGNED_OUT_KEY) !== null;
  } catch {
    return false;
  }
}

function markSignedOut(on: boolean): void {
  try {
    if (on) localStorage.setItem(SIGNED_OUT_KEY, '1');
    else localStorage.removeItem(SIGNED_OUT_KEY);
  } catch (error) {
    console.warn(`[Credentials] could not ${on ? 'store' : 'remove'} ${SIGNED_OUT_KEY}:`, error);
  }
}

/**
 * The stored sign-in token, or null when none is stored. Reads the
 * credential store; when it fails, answers the copy kept for this page life.
 * After a sign-out that could not delete the token, answers no stored token
 * and deletes it now if the store lets it.
 */
export async function loadStoredToken(): Promise<string | null> {
  if (signedOutMarked()) {
    try {
      await invoke('secret_delete', { name: TOKEN_SECRET_NAME });
      markSignedOut(false);
    } catch (failure) {
      warnOnce(failure);
    }
    return pageToken;
  }
  try {
    const stored = await invoke<string | null>('secret_get', { name: TOKEN_SECRET_NAME });
    if (typeof stored === 'string' && stored !== '') return stored;
    return pageToken;
  } catch (failure) {
    failed(failure, 'read');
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
    // The new token replaced whatever a failed sign-out left behind.
    markSignedOut(false);
  } catch (failure) {
    failed(failure, 'keep');
  }
}

/** Forgets the stored sign-in token, in the credential store and in memory. */
export async function forgetToken(): Promise<void> {
  pageToken = null;
  try {
    await invoke('secret_delete', { name: TOKEN_SECRET_NAME });
    markSignedOut(false);
  } catch (failure) {
    if (!noHost(failure)) markSignedOut(true);
    failed(failure, 'forget');
  }
}

/**
 * Each user's own sign-in token, kept in the credential store under a name
 * of its own ("user.<id>"), so a till where several people signed in with
 * their password can upload as the person at the till after a PIN sign-in.
 * Like the token above these never reject; without a store they live in
 * this module for the page's life.
 */
const userTokens = new Map<string, string>();

/** The secret's name of a user's own token, or null for an id the credential store cannot name. */
export function userTokenName(userId: string): string | null {
  return /^[A-Za-z0-9_.-]{1,100}$/.test(userId) ? `user.${userId}` : null;
}

/** Keeps `token` as the user's own; false when it could be kept for this page life only. */
export async function storeUserToken(userId: string, token: string): Promise<boolean> {
  const name = userTokenName(userId);
  if (name === null || token === '') return false;
  userTokens.set(userId, token);
  try {
    await invoke('secret_set', { name, value: token });
    return true;
  } catch (failure) {
    failed(failure, 'keep');
    return false;
  }
}

/** The user's own token, or null when the till holds none for them. */
export async function loadUserToken(userId: string): Promise<string | null> {
  const name = userTokenName(userId);
  if (name === null) return null;
  try {
    const stored = await invoke<string | null>('secret_get', { name });
    if (typeof stored === 'string' && stored !== '') return stored;
  } catch (failure) {
    warnOnce(failure);
  }
  return userTokens.get(userId) ?? null;
}

/** Forgets the user's own token (a sign-out, a token the cloud refused, an account gone). */
export async function forgetUserToken(userId: string): Promise<void> {
  userTokens.delete(userId);
  const name = userTokenName(userId);
  if (name === null) return;
  try {
    await invoke('secret_delete', { name });
  } catch (failure) {
    failed(failure, 'forget');
  }
}
