/**
 * A person whose account the cloud reports disabled or gone loses their PIN
 * on this till. After each download the till asks the cloud, in one request
 * ("/till/users/status"), about everybody with a PIN here; for each one
 * reported disabled or gone, their row of `known_users` (the PIN hash, the
 * last profile and rights) and their own token in the key ring
 * ("user.<id>") are forgotten, and the audit log notes it under their name.
 *
 * Nothing changes when the cloud cannot say: offline, no token, a refusal,
 * a server error, or a cloud that does not offer the route (404, an older
 * cloud; quietly, no notification). The next download asks once again.
 *
 * The person at the till right now, when it is their account: the session
 * stays, so a sale being made can be finished and goes up with the queue,
 * but their PIN is gone, so they cannot unlock the till or sign in by PIN
 * again; a notification tells them so and the till no longer asks for
 * their password (the cloud refuses a disabled account's password).
 */
import { forgetUserToken } from '../../data/credentials';
import { failureText } from '../../data/failure';
import { KnownUsersService, userIdOf, type KnownUser } from '../../services/knownUsersService';
import { ApiService } from '../../sync/apiService';
import type { AccountStatus, ApiError } from '../../sync/protocol';
import { store } from '..';
import { writeAudit } from '../actions/auditWrite';
import type { SessionUser } from '../types';
import { lockView, setLockView } from './lockState';
import { loadPeople, postponePassword } from './pinSignIn';

/** A PIN removed from this till, and why. */
export interface WithdrawnPin {
  userId: string;
  name: string;
  status: Extract<AccountStatus, 'disabled' | 'gone'>;
}

const WORDS: Record<WithdrawnPin['status'], string> = { disabled: 'disabled', gone: 'removed' };

/** The texts shown; exported for tests. */
export const CLOSED_ACCOUNT_TEXTS = {
  summary: (name: string, status: WithdrawnPin['status']) => `PIN of ${name} removed from this till: the account is ${WORDS[status]} in the cloud`,
  yours: (status: WithdrawnPin['status']) =>
    `Your account is ${WORDS[status]} in the cloud, so your PIN is removed from this till. You may finish what you are doing; you cannot sign in by PIN again.`,
} as const;

function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

function statusOf(failure: unknown): number | null {
  const status = (failure as Partial<ApiError> | null)?.status;
  return typeof status === 'number' ? status : null;
}

/** Whose account the answer reports closed, of the people asked about. */
function closedOf(people: readonly KnownUser[], answer: unknown): WithdrawnPin[] {
  const users = (answer as { data?: { users?: unknown } } | null)?.data?.users;
  const reported = new Map<string, unknown>();
  if (Array.isArray(users)) {
    for (const entry of users) {
      if (entry && typeof entry === 'object') reported.set(String((entry as { id?: unknown }).id), (entry as { status?: unknown }).status);
    }
  }
  const closed: WithdrawnPin[] = [];
  for (const person of people) {
    const status = reported.get(person.userId);
    if (status === 'disabled' || status === 'gone') closed.push({ userId: person.userId, name: person.name, status });
  }
  return closed;
}

async function withdraw(person: KnownUser, closed: WithdrawnPin): Promise<void> {
  await KnownUsersService.forget(person.userId);
  await forgetUserToken(person.userId);
  const app = store();
  const summary = CLOSED_ACCOUNT_TEXTS.summary(person.name, closed.status);
  await writeAudit({ user: person.profile as SessionUser, activeBranch: app.activeBranch, logActivity: app.logActivity }, 'pin_withdrawn', summary, {
    user_id: person.userId,
    status: closed.status,
  });
  store().logActivity(`${summary}.`);
  if (userIdOf(store().user) === person.userId) {
    postponePassword();
    setLockView({ ownPin: false, setup: null });
    store().showToast(CLOSED_ACCOUNT_TEXTS.yours(closed.status), 'warning');
  }
  if (lockView().chosen === person.userId) setLockView({ chosen: null, pinMessage: '' });
}

/**
 * Asks the cloud about everybody with a PIN on this till and removes the
 * PINs of closed accounts. Answers the PINs removed (none when the cloud
 * could not say). Never throws.
 */
export async function withdrawClosedAccounts(): Promise<WithdrawnPin[]> {
  if (isOffline() || ApiService.getAuthToken() === null) return [];
  try {
    // Ids the cloud can name (its ids are whole numbers); a row under any other key is left alone.
    const people = (await KnownUsersService.listWithPin()).filter((person) => /^\d+$/.test(person.userId));
    if (people.length === 0) return [];
    let answer: unknown;
    try {
      answer = await ApiService.getAccountStatuses({ user_ids: people.map((person) => person.userId) });
    } catch (error) {
      // 404: a cloud without the route; anything else: it could not say this time.
      if (statusOf(error) !== 404) console.warn('[App] The accounts of the people with a PIN could not be checked:', failureText(error));
      return [];
    }
    const closed = closedOf(people, answer);
    for (const entry of closed) await withdraw(people.find((person) => person.userId === entry.userId)!, entry);
    if (closed.length > 0) await loadPeople();
    return closed;
  } catch (error) {
    console.error('[App] Removing the PINs of closed accounts failed:', error);
    return [];
  }
}
