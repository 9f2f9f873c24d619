/**
 * PINs of closed accounts, against the real reference cloud (seeded demo
 * shop, a fresh one per test) and the host runner (the real SQL plug-in for
 * both files and the real PIN hashing), with the credential store answered
 * here, through real downloads of the sync engine followed by the store:
 *
 * - an administrator disables one person with a PIN and removes another in
 *   the cloud: after the next download both PINs and kept tokens are gone
 *   from this till, each with an audit entry, and the third person keeps
 *   hers; one status request per download;
 * - the person signed in by PIN when their account is disabled keeps the
 *   session and the cart, is told, and cannot sign in by PIN again;
 * - a cloud without the route (404), and a till offline, change nothing.
 */
import http from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogueItem } from '../../services/productService';
import { getTillDatabase, runTillSerialized } from '../../data/tillFile';
import { KnownUsersService } from '../../services/knownUsersService';
import { ApiService, configureApiTransportForTests } from '../../sync/apiService';
import { resetSyncEngineForTests, syncEngine } from '../../sync/syncService';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { hostRunnerPath, startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { keyringBridge } from '../../test-support/keyringBridge';
import { installInvoke } from '../../test-support/testInvoke';
import { resetStoreForTests, store } from '..';
import { subscribeToEngine } from '../engineEvents';
import { adoptSignedInUser } from './adoptUser';
import { CLOSED_ACCOUNT_TEXTS, withdrawClosedAccounts } from './closedAccounts';
import { lockView, setLockView, useLockView } from './lockState';
import { lockTill } from './lockTill';
import { PIN_TEXTS, afterPasswordSignIn, choosePerson, forgetRevokedToken, setOwnPin, submitPin } from './pinSignIn';

const PINS = { admin: '1357', cashier: '2468', aisha: '3579' } as const;
const EMAILS = { admin: 'admin@mamankechi.ng', cashier: 'cashier@mamankechi.ng', aisha: 'aisha@mamankechi.ng' } as const;
type Who = keyof typeof EMAILS;

let cloud: CloudServer;
let runner: SqlRunner;
let online = true;
let unsubscribe: () => void = () => undefined;
/** The credential store of this test: secret name -> value. */
const keyring = new Map<string, string>();

beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
  runner = await startSqlRunner({ executable: hostRunnerPath() });
  installInvoke(keyringBridge(runner, keyring));
  configureApiTransportForTests({ adapter: 'http' });
  await getTillDatabase();
});
afterAll(async () => {
  unsubscribe();
  vi.restoreAllMocks();
  configureApiTransportForTests({});
  installInvoke(null);
  await runner.close();
});
beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  cloud = await startCloudServer({ seed: true });
  online = true;
  unsubscribe();
  localStorage.clear();
  keyring.clear();
  resetSyncEngineForTests();
  resetStoreForTests();
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(null);
  setLockView(useLockView.getInitialState());
  const db = await getTillDatabase();
  await runTillSerialized(async () => {
    await db.execute('DELETE FROM known_users');
    await db.execute('DELETE FROM audit_entries');
  });
  unsubscribe = subscribeToEngine();
});
afterEach(async () => {
  await syncEngine.whenIdle();
  await cloud.close();
});

interface SignedIn {
  id: number;
  token: string;
  branch: number;
}

/** A real password sign-in as the sign-in screen makes it, then a PIN set in that session. */
async function signInAndSetPin(who: Who): Promise<SignedIn> {
  const answer = await ApiService.login(EMAILS[who], cloud.demoPassword);
  const data = answer.data as { tokens: { accessToken: string }; user: { id: number; branch_id: number } };
  ApiService.setAuthToken(data.tokens.accessToken);
  adoptSignedInUser(data.user);
  await afterPasswordSignIn(data.user, data.tokens.accessToken);
  expect(await setOwnPin(PINS[who], PINS[who])).toBeNull();
  return { id: data.user.id, token: data.tokens.accessToken, branch: data.user.branch_id };
}

/** One request to the cloud outside the till's client (the administrator's own tools). */
function cloudCall(method: string, path: string, token: string): Promise<{ status: number; body: any }> {
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${cloud.baseUrl}${path}`,
      { method, headers: { Accept: 'application/json', Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(Buffer.concat(chunks).toString('utf8') || 'null') }));
      },
    );
    req.on('error', reject);
    req.end(method === 'POST' ? '{}' : undefined);
  });
}

async function adminToken(): Promise<string> {
  const answer = await ApiService.login(EMAILS.admin, cloud.demoPassword);
  return (answer.data as { tokens: { accessToken: string } }).tokens.accessToken;
}

const until = async (check: () => boolean | Promise<boolean>, what: string, ms = 30000): Promise<void> => {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};

const withPin = async (): Promise<number[]> => (await KnownUsersService.listWithPin()).map((person) => Number(person.userId)).sort((a, b) => a - b);

async function withdrawnEntries(): Promise<Array<{ user_id: number; summary: string; status: string }>> {
  const db = await getTillDatabase();
  const rows = await db.select<{ user_id: number; summary: string; details: string }>(
    "SELECT user_id, summary, details FROM audit_entries WHERE kind = 'pin_withdrawn' ORDER BY user_id",
  );
  return rows.map((row) => ({ user_id: Number(row.user_id), summary: row.summary, status: (JSON.parse(row.details) as { status: string }).status }));
}

/** A real download by the engine; answers when the cloud's status answer (if any was asked for) has come back. */
async function download(branch: number, asked: { mock: { results: Array<{ value: unknown }> } }): Promise<void> {
  const before = asked.mock.results.length;
  expect(await syncEngine.initialSync(branch, true)).not.toBeNull();
  await syncEngine.whenIdle();
  await until(() => asked.mock.results.length > before, 'the status request after the download');
  await (asked.mock.results[asked.mock.results.length - 1].value as Promise<unknown>).catch(() => undefined);
}

describe('after a download', () => {
  it('removes the PINs and kept tokens of a disabled and a removed person, each noted in the audit log; the third keeps hers', async () => {
    const cashier = await signInAndSetPin('cashier');
    const aisha = await signInAndSetPin('aisha');
    const admin = await signInAndSetPin('admin');
    expect(await withPin()).toEqual([admin.id, cashier.id, aisha.id].sort((a, b) => a - b));
    for (const id of [admin.id, cashier.id, aisha.id]) expect(keyring.has(`user.${id}`)).toBe(true);

    const token = await adminToken();
    expect((await cloudCall('POST', `/users/${cashier.id}/disable`, token)).status).toBe(200);
    expect((await cloudCall('DELETE', `/users/${aisha.id}`, token)).status).toBe(200);

    const asked = vi.spyOn(ApiService, 'getAccountStatuses');
    await download(admin.branch, asked);
    // The people list is read again last, once every PIN of a closed account is gone.
    await until(() => lockView().people.length === 1, 'the two PINs to go');

    expect(await withPin()).toEqual([admin.id]);
    expect(await KnownUsersService.get(String(cashier.id))).toBeNull();
    expect(await KnownUsersService.get(String(aisha.id))).toBeNull();
    expect(keyring.has(`user.${cashier.id}`)).toBe(false);
    expect(keyring.has(`user.${aisha.id}`)).toBe(false);
    expect(keyring.has(`user.${admin.id}`)).toBe(true);
    expect(lockView().people.map((p) => Number(p.userId))).toEqual([admin.id]);
    expect(await withdrawnEntries()).toEqual(
      [
        { user_id: cashier.id, summary: CLOSED_ACCOUNT_TEXTS.summary('Tunde Bakare', 'disabled'), status: 'disabled' },
        { user_id: aisha.id, summary: CLOSED_ACCOUNT_TEXTS.summary('Aisha Bello', 'gone'), status: 'gone' },
      ].sort((a, b) => a.user_id - b.user_id),
    );
    // One request for everybody with a PIN; the administrator's session is untouched.
    expect(asked).toHaveBeenCalledTimes(1);
    expect([...asked.mock.calls[0][0].user_ids].sort()).toEqual([admin.id, cashier.id, aisha.id].map(String).sort());
    expect(store().user?.id).toBe(admin.id);
    expect(store().notifications.some((n) => n.message === CLOSED_ACCOUNT_TEXTS.yours('disabled'))).toBe(false);

    // Nobody left to remove: the next download asks once more and changes nothing.
    await download(admin.branch, asked);
    expect(asked).toHaveBeenCalledTimes(2);
    expect(await withPin()).toEqual([admin.id]);
    expect(await withdrawnEntries()).toHaveLength(2);
  });

  it('the person signed in by PIN keeps the session and the cart, is told, and cannot sign in by PIN again', async () => {
    const cashier = await signInAndSetPin('cashier');
    // The cashier's own token was revoked at a sign-out: the PIN session below uploads and downloads with the administrator's.
    await ApiService.logout();
    await forgetRevokedToken();
    const admin = await signInAndSetPin('admin');
    choosePerson(String(cashier.id));
    expect(await submitPin(PINS.cashier)).toBe(true);
    expect(store().user?.id).toBe(cashier.id);
    expect(lockView().passwordWanted).toBe(true);
    const unit = { id: 1, name: 'Held in hand', price: 500, stock: 10 } as unknown as CatalogueItem;
    store().setCart([{ product: unit, quantity: 1, discount: 0 }]);

    expect((await cloudCall('POST', `/users/${cashier.id}/disable`, await adminToken())).status).toBe(200);
    const asked = vi.spyOn(ApiService, 'getAccountStatuses');
    await download(admin.branch, asked);
    await until(() => lockView().people.length === 1, 'the cashier\'s PIN to go');

    expect(await withPin()).toEqual([admin.id]);
    expect(store().stage).toBe('dashboard');
    expect(store().user?.id).toBe(cashier.id);
    expect(store().cart).toHaveLength(1);
    expect(store().notifications.map((n) => [n.message, n.type])).toContainEqual([CLOSED_ACCOUNT_TEXTS.yours('disabled'), 'warning']);
    expect(lockView().passwordWanted).toBe(false);
    expect(lockView().ownPin).toBe(false);

    // Locked, the till lists only the administrator, and the cashier's PIN no longer opens it.
    lockTill('button');
    await until(() => lockView().people.length === 1, 'the people list');
    expect(lockView().people.map((p) => Number(p.userId))).toEqual([admin.id]);
    choosePerson(String(cashier.id));
    expect(await submitPin(PINS.cashier)).toBe(false);
    expect(lockView().pinMessage).toBe(PIN_TEXTS.gone);
    expect(lockView().locked).toBe(true);
  });

  it('changes nothing when the cloud does not offer the route (404): no notification, one request per download', async () => {
    const cashier = await signInAndSetPin('cashier');
    const admin = await signInAndSetPin('admin');
    expect((await cloudCall('POST', `/users/${cashier.id}/disable`, await adminToken())).status).toBe(200);
    await cloud.faults({ mode: 'not_found', count: 100, paths: ['/till/users/status'] });
    const asked = vi.spyOn(ApiService, 'getAccountStatuses');
    const shown = store().notifications.length;

    for (let round = 1; round <= 2; round += 1) {
      await download(admin.branch, asked);
      await expect(asked.mock.results[round - 1].value).rejects.toMatchObject({ status: 404 });
      expect(asked).toHaveBeenCalledTimes(round);
    }
    await syncEngine.whenIdle();
    expect(await withPin()).toEqual([admin.id, cashier.id].sort((a, b) => a - b));
    expect(keyring.has(`user.${cashier.id}`)).toBe(true);
    expect(await withdrawnEntries()).toEqual([]);
    expect(store().notifications.slice(shown).filter((n) => n.type === 'error' || n.type === 'warning')).toEqual([]);
    expect(console.warn).not.toHaveBeenCalledWith(expect.stringContaining('could not be checked'), expect.anything());

    // The same till against the cloud that offers it: the PIN goes.
    await cloud.faults({ mode: 'off' });
    expect((await withdrawClosedAccounts()).map((w) => [Number(w.userId), w.status])).toEqual([[cashier.id, 'disabled']]);
    expect(await withPin()).toEqual([admin.id]);
  });

  it('asks nothing and changes nothing offline', async () => {
    const cashier = await signInAndSetPin('cashier');
    const admin = await signInAndSetPin('admin');
    expect((await cloudCall('DELETE', `/users/${cashier.id}`, await adminToken())).status).toBe(200);
    const asked = vi.spyOn(ApiService, 'getAccountStatuses');
    online = false;
    expect(await withdrawClosedAccounts()).toEqual([]);
    expect(asked).not.toHaveBeenCalled();
    expect(await withPin()).toEqual([admin.id, cashier.id].sort((a, b) => a - b));
  });
});
