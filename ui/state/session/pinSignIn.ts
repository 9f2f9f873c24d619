/**
 * Quick sign-in by PIN for people who signed in on this till with their
 * password before: choosing a person, checking the PIN (in the host), the
 * guessing rules, the hand-over, the till lock, and setting, changing or
 * removing one's own PIN.
 *
 * A PIN sign-in needs no network: the person's last known profile and
 * rights come from the side file, and `adoptSignedInUser` applies the
 * hand-over (a fresh session, their own cashier settings). The same person
 * unlocking a locked till goes back to the session as they left it.
 */
import { forgetUserToken, loadUserToken, storeToken, storeUserToken } from '../../data/credentials';
import { hashPin, isPinShape, verifyPin } from '../../data/pinHash';
import { STORAGE_KEYS, removeStored } from '../../data/storageKeys';
import { failureText } from '../../data/failure';
import { KnownUsersService, PIN_MAX_FAILURES, describeProfile, userIdOf, type KnownUser } from '../../services/knownUsersService';
import { ApiService } from '../../sync/apiService';
import { store } from '..';
import { recordAudit } from '../actions/audit';
import { writeAudit } from '../actions/auditWrite';
import type { SessionUser } from '../types';
import { adoptSignedInUser } from './adoptUser';
import { keepCashierSettings, keptCashierSettings } from './handOver';
import { lockView, setLockView, type PersonEntry } from './lockState';

export const PIN_TEXTS = {
  wrong: (left: number) => `Wrong PIN. ${left} ${left === 1 ? 'try' : 'tries'} left before the PIN is turned off.`,
  off: 'This PIN is turned off after too many wrong tries. Sign in with your e-mail and password to turn it on again.',
  wait: (seconds: number) => `Please wait ${seconds} s before the next try.`,
  shape: 'A PIN is 4 to 6 digits.',
  gone: 'This person has no PIN on this till any more.',
  mismatch: 'The two PINs are not the same.',
  current: 'The current PIN is not right.',
} as const;

function toEntry(user: KnownUser): PersonEntry {
  return { userId: user.userId, name: user.name, role: user.role, initials: user.initials, pinOff: user.pinOff, lockedUntil: user.lockedUntil };
}

/** Loads the people list (everybody with a PIN here); an unreadable side file leaves the list empty. */
export async function loadPeople(): Promise<void> {
  try {
    const people = await KnownUsersService.listWithPin();
    setLockView({ people: people.map(toEntry) });
  } catch (error) {
    console.warn('[App] The people list could not be read:', error);
    setLockView({ people: [] });
  }
}

export function choosePerson(userId: string | null): void {
  setLockView({ chosen: userId, pinMessage: '' });
}

function currentUserId(): string | null {
  return userIdOf(store().user);
}

const rightsOf = keptCashierSettings;

/**
 * The person's rights as last downloaded become theirs for the session:
 * the side file's copy fills in when this browser storage has none, and a
 * person with no rights known here gets none of the last person's.
 */
function applyKnownRights(person: KnownUser): void {
  let own = rightsOf(person.userId);
  if (own === null && person.rights !== null) {
    keepCashierSettings(person.userId, person.rights);
    own = person.rights;
  }
  if (own === null) removeStored(STORAGE_KEYS.cashierSettings);
}

/**
 * The cloud client takes the person's own token when the till holds one
 * (it becomes the stored sign-in as well); otherwise the client keeps the
 * token it has, and the records still carry the person's id.
 */
async function takeOwnToken(userId: string): Promise<boolean> {
  const token = await loadUserToken(userId);
  if (token === null) return false;
  ApiService.setAuthToken(token);
  setLockView({ tokenOwner: userId });
  await storeToken(token);
  return true;
}

/**
 * At sign-out the cloud revokes the token the client holds: the till
 * forgets it as its owner's own token too, so no PIN sign-in uses it again.
 */
export async function forgetRevokedToken(): Promise<void> {
  const owner = lockView().tokenOwner;
  setLockView({ tokenOwner: null, locked: false, chosen: null, proof: null, ownPin: null, setup: null, passwordWanted: false });
  if (owner !== null) await forgetUserToken(owner);
}

function auditFor(person: KnownUser, kind: 'pin_failed' | 'pin_locked_out', summary: string, details: Record<string, unknown>): Promise<void> {
  const app = store();
  return writeAudit({ user: person.profile as SessionUser, activeBranch: app.activeBranch, logActivity: app.logActivity }, kind, summary, details);
}

/**
 * The PIN pad's submit for the chosen person. A right PIN signs them in (or
 * unlocks their own session); a wrong one counts, waits and finally turns
 * the PIN off. Never throws; the outcome shows on the pad.
 */
export async function submitPin(pin: string): Promise<boolean> {
  const userId = lockView().chosen;
  if (userId === null || lockView().checking) return false;
  if (!isPinShape(pin)) {
    setLockView({ pinMessage: PIN_TEXTS.shape });
    return false;
  }
  setLockView({ checking: true, pinMessage: '' });
  try {
    const person = await KnownUsersService.get(userId);
    const hash = await KnownUsersService.pinHash(userId);
    if (!person || hash === null || hash === '') {
      setLockView({ pinMessage: PIN_TEXTS.gone });
      await loadPeople();
      return false;
    }
    if (person.pinOff) {
      setLockView({ pinMessage: PIN_TEXTS.off });
      return false;
    }
    const now = Date.now();
    const until = person.lockedUntil ? Date.parse(person.lockedUntil) : NaN;
    if (Number.isFinite(until) && until > now) {
      setLockView({ pinMessage: PIN_TEXTS.wait(Math.ceil((until - now) / 1000)) });
      return false;
    }
    if (!(await verifyPin(pin, hash))) {
      const outcome = await KnownUsersService.recordFailure(userId, new Date(now));
      await auditFor(person, 'pin_failed', `Wrong PIN for ${person.name}`, { user_id: userId, failures: outcome.failures });
      if (outcome.turnedOff) {
        await auditFor(person, 'pin_locked_out', `PIN of ${person.name} turned off after ${PIN_MAX_FAILURES} wrong tries`, {
          user_id: userId,
          failures: outcome.failures,
        });
        setLockView({ pinMessage: PIN_TEXTS.off });
      } else {
        setLockView({ pinMessage: PIN_TEXTS.wrong(PIN_MAX_FAILURES - outcome.failures) });
      }
      await loadPeople();
      return false;
    }
    await KnownUsersService.recordSuccess(userId);
    const sameSession = lockView().locked && currentUserId() === userId && store().stage === 'dashboard';
    if (sameSession) {
      setLockView({ locked: false, chosen: null, pinMessage: '' });
      await recordAudit('pin_sign_in', `${person.name} unlocked the till by PIN`, { user_id: userId, unlocked: true });
      return true;
    }
    applyKnownRights(person);
    const ownToken = await takeOwnToken(userId);
    postponedBy = null;
    setLockView({ locked: false, chosen: null, pinMessage: '', proof: 'pin', ownPin: true, setup: null, passwordWanted: !ownToken });
    adoptSignedInUser(person.profile);
    store().bumpRights();
    await recordAudit('pin_sign_in', `${person.name} signed in by PIN`, { user_id: userId, own_token: ownToken });
    return true;
  } catch (error) {
    console.error('[App] PIN sign-in failed:', error);
    setLockView({ pinMessage: `The PIN could not be checked: ${failureText(error)}` });
    return false;
  } finally {
    setLockView({ checking: false });
  }
}

/**
 * After a sign-in with e-mail and password: the person is known here (profile
 * and rights), a PIN turned off by guessing is on again, their own token is
 * kept for uploads, and a person without a PIN is offered one. Never throws.
 */
export async function afterPasswordSignIn(profile: unknown, token: string): Promise<void> {
  const userId = userIdOf(profile);
  setLockView({ proof: 'password', locked: false, chosen: null, tokenOwner: token !== '' ? userId : null, passwordWanted: false });
  if (userId === null || !profile || typeof profile !== 'object') return;
  try {
    if (token !== '') await storeUserToken(userId, token);
    await KnownUsersService.passwordSignedIn(profile as Record<string, unknown>, rightsOf(userId) ?? undefined);
    const known = await KnownUsersService.get(userId);
    const hasPin = known?.hasPin === true;
    setLockView({ ownPin: hasPin, setup: hasPin ? null : 'offer' });
    await loadPeople();
  } catch (error) {
    console.warn('[App] The quick sign-in details could not be kept:', error);
  }
}

/** A confirmed stored sign-in at start: the profile is kept up to date; the PIN state is not touched. */
export async function afterStoredSignIn(profile: unknown, token: string): Promise<void> {
  const userId = userIdOf(profile);
  setLockView({ proof: 'stored', tokenOwner: userId });
  if (!profile || typeof profile !== 'object' || userId === null) return;
  try {
    await storeUserToken(userId, token);
    await KnownUsersService.remember(profile as Record<string, unknown>);
    const known = await KnownUsersService.get(userIdOf(profile) as string);
    setLockView({ ownPin: known?.hasPin === true });
  } catch (error) {
    console.warn('[App] The quick sign-in details could not be kept:', error);
  }
}

/** After a download: the signed-in user's rights as downloaded are kept for their next PIN sign-in. */
export async function keepKnownRights(): Promise<void> {
  const userId = currentUserId();
  if (userId === null) return;
  try {
    await KnownUsersService.updateRights(userId, rightsOf(userId));
  } catch (error) {
    console.warn('[App] The rights for quick sign-in could not be kept:', error);
  }
}

/** Whether changing or removing the own PIN needs the current PIN first. */
export function currentPinNeeded(): boolean {
  return lockView().ownPin === true && lockView().proof === 'pin';
}

async function checkCurrent(userId: string, current: string | undefined): Promise<string | null> {
  if (!currentPinNeeded()) return null;
  const hash = await KnownUsersService.pinHash(userId);
  if (hash === null || current === undefined || !isPinShape(current) || !(await verifyPin(current, hash))) return PIN_TEXTS.current;
  return null;
}

/**
 * Sets (or changes) the signed-in user's PIN: `pin` typed twice alike, 4 to
 * 6 digits; the current PIN when the session was opened by PIN. Answers
 * null when done, else the text to show.
 */
export async function setOwnPin(pin: string, again: string, current?: string): Promise<string | null> {
  const user = store().user;
  const userId = userIdOf(user);
  if (!user || userId === null) return 'Nobody is signed in.';
  if (!isPinShape(pin)) return PIN_TEXTS.shape;
  if (pin !== again) return PIN_TEXTS.mismatch;
  try {
    const refused = await checkCurrent(userId, current);
    if (refused) return refused;
    const hash = await hashPin(pin);
    await KnownUsersService.setPinHash(user as Record<string, unknown>, hash, rightsOf(userId));
    setLockView({ ownPin: true, setup: null });
    store().showToast(`PIN set for ${describeProfile(user as Record<string, unknown>).name} on this till.`, 'success');
    await loadPeople();
    return null;
  } catch (error) {
    console.error('[App] The PIN could not be set:', error);
    return `The PIN could not be set: ${failureText(error)}`;
  }
}

/** Removes the signed-in user's PIN from this till; null when done, else the text to show. */
export async function removeOwnPin(current?: string): Promise<string | null> {
  const userId = currentUserId();
  if (userId === null) return 'Nobody is signed in.';
  try {
    const refused = await checkCurrent(userId, current);
    if (refused) return refused;
    await KnownUsersService.removePin(userId);
    setLockView({ ownPin: false, setup: null });
    store().showToast('PIN removed from this till.', 'info');
    await loadPeople();
    return null;
  } catch (error) {
    console.error('[App] The PIN could not be removed:', error);
    return `The PIN could not be removed: ${failureText(error)}`;
  }
}

export function openPinSetup(): void {
  setLockView({ setup: 'manage' });
}

export function closePinSetup(): void {
  setLockView({ setup: null });
}

/** Reads whether the signed-in user has a PIN on this till (for Settings). */
export async function loadOwnPinState(): Promise<void> {
  const userId = currentUserId();
  if (userId === null) return;
  try {
    const known = await KnownUsersService.get(userId);
    setLockView({ ownPin: known?.hasPin === true });
  } catch (error) {
    console.warn('[App] The PIN state could not be read:', error);
  }
}

/** The identifier a profile signs in with: its e-mail, else its phone number, else its user name. */
function identifierOf(profile: Record<string, unknown> | null | undefined): string | null {
  for (const key of ['email', 'phone', 'username'] as const) {
    const value = profile?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

/**
 * The calm prompt's answer: the person signed in by PIN types their password
 * once, and from then on the till uploads with their own token (kept for
 * their next PIN sign-in too). Answers null when done, else the text to show.
 */
export async function confirmOwnPassword(password: string): Promise<string | null> {
  const user = store().user as Record<string, unknown> | null;
  const userId = userIdOf(user);
  const identifier = identifierOf(user);
  if (!user || userId === null || identifier === null) return 'This account has no e-mail or phone number to sign in with.';
  if (password === '') return 'Please enter your password.';
  try {
    const answer = await ApiService.login(identifier, password);
    const data = (answer?.data ?? {}) as { tokens?: { accessToken?: string }; user?: unknown };
    const token = data.tokens?.accessToken ?? '';
    if (answer?.success !== true || token === '') {
      return typeof answer?.message === 'string' && answer.message !== '' ? answer.message : 'The cloud did not accept the password.';
    }
    // The person may have been replaced while the cloud answered: the token is still theirs to keep.
    await storeUserToken(userId, token);
    if (currentUserId() === userId) {
      ApiService.setAuthToken(token);
      await storeToken(token);
      setLockView({ tokenOwner: userId, passwordWanted: false });
    }
    await KnownUsersService.passwordSignedIn(data.user && typeof data.user === 'object' ? (data.user as Record<string, unknown>) : user);
    return null;
  } catch (error) {
    const failure = (error ?? {}) as { message?: unknown };
    return typeof failure.message === 'string' && failure.message !== '' ? failure.message : failureText(error);
  }
}

/** The person who answered "Later" to the password prompt in this session: not asked again until the next sign-in. */
let postponedBy: string | null = null;

export function postponePassword(): void {
  postponedBy = currentUserId();
  setLockView({ passwordWanted: false });
}

/**
 * The cloud refused the token in use. In a session opened by PIN the person
 * stays signed in (the records keep being made and queued): the refused
 * token is no longer kept as anyone's own, and the person is asked for the
 * password once. Answers whether the refusal was handled so; any other
 * session is left to the usual sign-out.
 */
export async function tokenRefusedInPinSession(): Promise<boolean> {
  if (lockView().proof !== 'pin') return false;
  const owner = lockView().tokenOwner;
  if (owner !== null) await forgetUserToken(owner);
  ApiService.setAuthToken(null);
  const userId = currentUserId();
  setLockView({ tokenOwner: null, passwordWanted: userId !== null && postponedBy !== userId });
  return true;
}
