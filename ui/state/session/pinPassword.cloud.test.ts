/**
 * The token the cloud client holds after sign-ins by password and by PIN,
 * against the real reference cloud (seeded demo shop) and the host runner
 * (the real SQL plug-in and the real PIN hashing), with the credential
 * store answered here: a person whose own token the till keeps uploads with
 * it; a person without one is asked for the password once, and a wrong
 * password changes nothing.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { ApiService } from '../../sync/apiService';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { hostRunnerPath, startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { keyringBridge } from '../../test-support/keyringBridge';
import { installInvoke } from '../../test-support/testInvoke';
import { resetStoreForTests, store } from '..';
import { onEngineEvent } from '../engineEvents';
import { adoptSignedInUser } from './adoptUser';
import { lockView, setLockView, useLockView } from './lockState';
import { afterPasswordSignIn, choosePerson, confirmOwnPassword, forgetRevokedToken, setOwnPin, submitPin } from './pinSignIn';

let cloud: CloudServer;
let runner: SqlRunner;
const keyring = new Map<string, string>();

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  [cloud, runner] = await Promise.all([startCloudServer({ seed: true }), startSqlRunner({ executable: hostRunnerPath() })]);
  installInvoke(keyringBridge(runner, keyring));
  ApiService.setBaseUrl(cloud.baseUrl);
  await getTillDatabase();
});
afterAll(async () => {
  vi.restoreAllMocks();
  installInvoke(null);
  await Promise.all([cloud.close(), runner.close()]);
});
beforeEach(async () => {
  resetStoreForTests();
  keyring.clear();
  ApiService.setAuthToken(null);
  setLockView(useLockView.getInitialState());
  const db = await getTillDatabase();
  await db.execute('DELETE FROM known_users');
});

/** A real password sign-in against the cloud, then a PIN set in that session. */
async function signInAndSetPin(email: string, pin: string): Promise<{ id: number; token: string }> {
  const answer = await ApiService.login(email, cloud.demoPassword);
  const data = answer.data as { tokens: { accessToken: string }; user: { id: number } };
  ApiService.setAuthToken(data.tokens.accessToken);
  adoptSignedInUser(data.user);
  await afterPasswordSignIn(data.user, data.tokens.accessToken);
  expect(await setOwnPin(pin, pin)).toBeNull();
  return { id: data.user.id, token: data.tokens.accessToken };
}

/** Who the cloud says the client's token belongs to. */
async function tokenUser(): Promise<number> {
  const answer = await ApiService.me();
  return (answer.data as { id: number }).id;
}

describe('the token after a PIN sign-in', () => {
  it('is the person\'s own when the till keeps it, and no password is asked for', async () => {
    const cashier = await signInAndSetPin('cashier@mamankechi.ng', '2468');
    const admin = await signInAndSetPin('admin@mamankechi.ng', '1357');
    expect(await tokenUser()).toBe(admin.id);
    choosePerson(String(cashier.id));
    expect(await submitPin('2468')).toBe(true);
    expect(await tokenUser()).toBe(cashier.id);
    expect(lockView().passwordWanted).toBe(false);
  });

  it('without one, the last token stays, the password is asked for once, and the right one makes the token the person\'s own', async () => {
    const cashier = await signInAndSetPin('cashier@mamankechi.ng', '2468');
    // The cashier's token was revoked at a sign-out: the till no longer holds one for them.
    await ApiService.logout();
    await forgetRevokedToken();
    const admin = await signInAndSetPin('admin@mamankechi.ng', '1357');
    choosePerson(String(cashier.id));
    expect(await submitPin('2468')).toBe(true);
    expect(store().user?.id).toBe(cashier.id);
    expect(lockView().passwordWanted).toBe(true);
    expect(await tokenUser()).toBe(admin.id);

    const cases: { password: string; refused: boolean }[] = [
      { password: '', refused: true },
      { password: 'not-the-password', refused: true },
      { password: cloud.demoPassword, refused: false },
    ];
    for (const { password, refused } of cases) {
      const answer = await confirmOwnPassword(password);
      expect(answer === null, `${password || '(empty)'}: ${answer}`).toBe(!refused);
      expect(lockView().passwordWanted).toBe(refused);
      expect(await tokenUser()).toBe(refused ? admin.id : cashier.id);
    }
    expect(keyring.has(`user.${cashier.id}`)).toBe(true);
    expect(lockView().tokenOwner).toBe(String(cashier.id));
  });

  it.each([
    { opened: 'by PIN', staysIn: true },
    { opened: 'with the password', staysIn: false },
  ])('a token the cloud refuses in a session opened $opened: signed in still $staysIn', async ({ opened, staysIn }) => {
    const cashier = await signInAndSetPin('cashier@mamankechi.ng', '2468');
    if (opened === 'by PIN') {
      choosePerson(String(cashier.id));
      expect(await submitPin('2468')).toBe(true);
    }
    // The cloud revokes the token under the till's feet.
    await ApiService.logout();
    await onEngineEvent({ type: 'sessionExpired' });
    expect(store().stage === 'dashboard').toBe(staysIn);
    expect(store().user?.id ?? null).toBe(staysIn ? cashier.id : null);
    expect(lockView().passwordWanted).toBe(staysIn);
    expect(keyring.has(`user.${cashier.id}`)).toBe(false);
    if (staysIn) {
      expect(await confirmOwnPassword(cloud.demoPassword)).toBeNull();
      expect(await tokenUser()).toBe(cashier.id);
    }
  });
});
