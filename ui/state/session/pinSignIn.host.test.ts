/**
 * Quick sign-in by PIN through the host runner (the window's bridge without
 * the window: the real SQL plug-in for the side file and the real Argon2id
 * commands), with the credential store answered here: the kept hash and the
 * till's files, the rules for setting a PIN, the guessing rules and their
 * audit entries, the hand-over between two people and the lock, and which
 * token the cloud client holds after each kind of sign-in.
 */
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CartLine } from '../../domain/cart';
import { STORAGE_KEYS } from '../../data/storageKeys';
import { getTillDatabase, runTillSerialized } from '../../data/tillFile';
import { KnownUsersService, PIN_MAX_FAILURES } from '../../services/knownUsersService';
import { ApiService } from '../../sync/apiService';
import { hostRunnerPath, startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { keyringBridge } from '../../test-support/keyringBridge';
import { installInvoke } from '../../test-support/testInvoke';
import { resetStoreForTests, store } from '..';
import { adoptSignedInUser } from './adoptUser';
import { lockView, setLockView, useLockView } from './lockState';
import { lockTill } from './lockTill';
import { PIN_TEXTS, afterPasswordSignIn, choosePerson, forgetRevokedToken, removeOwnPin, setOwnPin, submitPin } from './pinSignIn';

const CASHIER = { id: 21, name: 'Bisi Adeyemi', usertype: 'cashier', branch_id: 3, business_id: 1 };
const ADMIN = { id: 7, name: 'Tunde Okafor', usertype: 'admin', branch_id: 3, business_id: 1 };
const CASHIER_PIN = '482913';
const ADMIN_PIN = '5071';

let runner: SqlRunner;
/** The credential store of this test: secret name -> value. */
const keyring = new Map<string, string>();

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  runner = await startSqlRunner({ executable: hostRunnerPath() });
  installInvoke(keyringBridge(runner, keyring));
  await getTillDatabase();
});
afterAll(async () => {
  vi.restoreAllMocks();
  installInvoke(null);
  await runner.close();
});
beforeEach(async () => {
  resetStoreForTests();
  localStorage.clear();
  keyring.clear();
  ApiService.setAuthToken(null);
  setLockView(useLockView.getInitialState());
  const db = await getTillDatabase();
  await runTillSerialized(async () => {
    await db.execute('DELETE FROM known_users');
    await db.execute('DELETE FROM audit_entries');
  });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A password sign-in as the sign-in form makes it, then a PIN set in that session. */
async function signInWithPassword(user: typeof CASHIER, token: string, rights: Record<string, unknown> | null = null): Promise<void> {
  if (rights) {
    const all = JSON.parse(localStorage.getItem(STORAGE_KEYS.cashierSettingsByUser) ?? '{}') as Record<string, unknown>;
    all[String(user.id)] = rights;
    localStorage.setItem(STORAGE_KEYS.cashierSettingsByUser, JSON.stringify(all));
  }
  ApiService.setAuthToken(token);
  adoptSignedInUser(user);
  await afterPasswordSignIn(user, token);
}

async function withPin(user: typeof CASHIER, token: string, pin: string, rights: Record<string, unknown> | null = null): Promise<void> {
  await signInWithPassword(user, token, rights);
  expect(await setOwnPin(pin, pin)).toBeNull();
}

async function auditKinds(): Promise<string[]> {
  const db = await getTillDatabase();
  const rows = await db.select<{ kind: string }>('SELECT kind FROM audit_entries ORDER BY created_at, rowid');
  return rows.map((r) => r.kind);
}

const line = (name: string): CartLine => ({ product: { name } as unknown as CartLine['product'], quantity: 1, discount: 0 });

describe('setting a PIN', () => {
  it('keeps only a salted Argon2id hash: the digits are in none of the till files', async () => {
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    const db = await getTillDatabase();
    const [row] = await db.select<{ pin_hash: string; profile: string }>('SELECT pin_hash, profile FROM known_users WHERE user_id = ?', ['21']);
    expect(row.pin_hash).toMatch(/^\$argon2id\$v=19\$m=65536,/);
    expect(JSON.parse(row.profile)).toMatchObject({ id: 21, name: 'Bisi Adeyemi' });

    const files = (await readdir(runner.configDir)).filter((f) => f.startsWith('tillwise'));
    expect(files).toContain('tillwise-till.db');
    let hashSeen = false;
    for (const file of files) {
      const bytes = await readFile(path.join(runner.configDir, file));
      expect(bytes.includes(CASHIER_PIN), `${file} holds the PIN`).toBe(false);
      hashSeen ||= bytes.includes(row.pin_hash);
    }
    // The files read are the ones written: the hash itself is there.
    expect(hashSeen).toBe(true);
    expect(JSON.stringify(localStorage)).not.toContain(CASHIER_PIN);
  });

  it.each([
    { pin: '123', again: '123', refused: PIN_TEXTS.shape },
    { pin: '1234567', again: '1234567', refused: PIN_TEXTS.shape },
    { pin: '12a4', again: '12a4', refused: PIN_TEXTS.shape },
    { pin: '1234', again: '1243', refused: PIN_TEXTS.mismatch },
    { pin: '1234', again: '1234', refused: null },
    { pin: '123456', again: '123456', refused: null },
  ])('$pin typed, then $again: $refused', async ({ pin, again, refused }) => {
    await signInWithPassword(CASHIER, 'token-cashier');
    expect(await setOwnPin(pin, again)).toBe(refused);
    expect((await KnownUsersService.get('21'))?.hasPin).toBe(refused === null);
  });

  it('in a session opened by PIN, changing or removing the PIN asks for the current one', async () => {
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    choosePerson('21');
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    expect(lockView().proof).toBe('pin');
    expect(await setOwnPin('1111', '1111', '000000')).toBe(PIN_TEXTS.current);
    expect(await removeOwnPin('9999')).toBe(PIN_TEXTS.current);
    expect(await setOwnPin('1111', '1111', CASHIER_PIN)).toBeNull();
    expect(await removeOwnPin('1111')).toBeNull();
    expect(await KnownUsersService.listWithPin()).toEqual([]);
  });
});

describe('guessing', () => {
  it('waits longer after each wrong PIN, turns the PIN off at the fifth, and a password sign-in turns it on again', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-02T08:00:00.000Z'));
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    const waits = [1, 2, 4, 8];
    choosePerson('21');
    for (let tried = 1; tried <= PIN_MAX_FAILURES; tried += 1) {
      expect(await submitPin('000000')).toBe(false);
      const person = await KnownUsersService.get('21');
      expect(person?.failures).toBe(tried);
      if (tried < PIN_MAX_FAILURES) {
        expect(lockView().pinMessage).toBe(PIN_TEXTS.wrong(PIN_MAX_FAILURES - tried));
        // Even the right PIN is not taken before the wait is over, and the try does not count.
        expect(await submitPin(CASHIER_PIN)).toBe(false);
        expect(lockView().pinMessage).toBe(PIN_TEXTS.wait(waits[tried - 1]));
        expect((await KnownUsersService.get('21'))?.failures).toBe(tried);
        vi.setSystemTime(Date.now() + waits[tried - 1] * 1000);
      }
    }
    expect(lockView().pinMessage).toBe(PIN_TEXTS.off);
    expect(lockView().people.find((p) => p.userId === '21')?.pinOff).toBe(true);
    // Off: the right PIN does not sign in, however long one waits.
    vi.setSystemTime(Date.now() + 3_600_000);
    expect(await submitPin(CASHIER_PIN)).toBe(false);
    expect(lockView().pinMessage).toBe(PIN_TEXTS.off);

    await signInWithPassword(CASHIER, 'token-cashier-2');
    expect(await KnownUsersService.get('21')).toMatchObject({ pinOff: false, failures: 0, hasPin: true });
    choosePerson('21');
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    const kinds = await auditKinds();
    expect(kinds.filter((k) => k === 'pin_failed')).toHaveLength(PIN_MAX_FAILURES);
    expect(kinds.filter((k) => k === 'pin_locked_out')).toHaveLength(1);
    expect(kinds.indexOf('pin_locked_out')).toBeGreaterThan(kinds.lastIndexOf('pin_failed'));
    expect(kinds.at(-1)).toBe('pin_sign_in');
  });

  it('a right PIN before the fifth clears the count, and one person\'s guesses do not count against another', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-02T08:00:00.000Z'));
    await withPin(ADMIN, 'token-admin', ADMIN_PIN);
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    choosePerson('21');
    for (let i = 0; i < PIN_MAX_FAILURES - 1; i += 1) {
      expect(await submitPin('1111')).toBe(false);
      vi.setSystemTime(Date.now() + 10_000);
    }
    expect((await KnownUsersService.get('7'))?.failures).toBe(0);
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    expect((await KnownUsersService.get('21'))?.failures).toBe(0);
    choosePerson('21');
    expect(await submitPin('1111')).toBe(false);
    expect((await KnownUsersService.get('21'))).toMatchObject({ failures: 1, pinOff: false });
  });
});

describe('switching people and the lock', () => {
  it('another person by PIN gets a fresh session with their own rights; the same person unlocks into the session as left', async () => {
    await withPin(ADMIN, 'token-admin', ADMIN_PIN, { can_access_inventory: true });
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN, { can_access_inventory: false });
    store().setCart([line('Rice 5kg')]);

    lockTill('button');
    expect(lockView().locked).toBe(true);
    choosePerson('21');
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    expect(lockView().locked).toBe(false);
    expect(store().cart).toHaveLength(1);
    expect(store().user?.id).toBe(21);

    lockTill('key');
    choosePerson('7');
    expect(await submitPin(ADMIN_PIN)).toBe(true);
    expect(store().user).toMatchObject({ id: 7, usertype: 'admin' });
    expect(store().cart).toEqual([]);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.cashierSettings) ?? 'null')).toEqual({ can_access_inventory: true });
    expect(await auditKinds()).toEqual(expect.arrayContaining(['till_locked', 'pin_sign_in']));
  });

  it('a person whose rights this browser storage lost still gets the side file\'s copy, and never the last person\'s', async () => {
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN, { can_access_customers: true });
    await withPin(ADMIN, 'token-admin', ADMIN_PIN);
    localStorage.setItem(STORAGE_KEYS.cashierSettings, JSON.stringify({ can_access_everything: true }));
    localStorage.removeItem(STORAGE_KEYS.cashierSettingsByUser);
    choosePerson('21');
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.cashierSettings) ?? 'null')).toEqual({ can_access_customers: true });
    localStorage.removeItem(STORAGE_KEYS.cashierSettingsByUser);
    choosePerson('7');
    expect(await submitPin(ADMIN_PIN)).toBe(true);
    expect(localStorage.getItem(STORAGE_KEYS.cashierSettings)).toBeNull();
  });
});

describe('which token the cloud client holds', () => {
  it.each([
    { who: 'the cashier, whose own token the till keeps', keep: true, expected: 'token-cashier' },
    { who: 'the cashier, whose own token was revoked at a sign-out', keep: false, expected: 'token-admin' },
  ])('after a PIN sign-in by $who', async ({ keep, expected }) => {
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    if (!keep) await forgetRevokedToken();
    await withPin(ADMIN, 'token-admin', ADMIN_PIN);
    expect(ApiService.getAuthToken()).toBe('token-admin');
    choosePerson('21');
    expect(await submitPin(CASHIER_PIN)).toBe(true);
    expect(ApiService.getAuthToken()).toBe(expected);
    expect(lockView().tokenOwner).toBe(keep ? '21' : '7');
    expect(keyring.has('user.21')).toBe(keep);
  });

  it('a sign-out forgets the token it revoked as its owner\'s own, and only that one', async () => {
    await withPin(CASHIER, 'token-cashier', CASHIER_PIN);
    await withPin(ADMIN, 'token-admin', ADMIN_PIN);
    expect([...keyring.keys()].sort()).toEqual(['user.21', 'user.7']);
    await forgetRevokedToken();
    expect(keyring.has('user.7')).toBe(false);
    expect(keyring.get('user.21')).toBe('token-cashier');
  });
});
