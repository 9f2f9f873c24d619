import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Each test gets a fresh module: the page-life copy and the one warning are
// per page life, as a reload would give.
async function freshCredentials(reports: string[] = []) {
  vi.resetModules();
  const bridge = await import('./bridge');
  const credentials = await import('./credentials');
  credentials.setCredentialFailureReporter((text) => reports.push(text));
  return { ...credentials, installInvoke: bridge.installInvoke };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

const storageHoldsNothing = () => {
  expect(localStorage.length).toBe(0);
  expect(sessionStorage.length).toBe(0);
};

/** Browser storage holds at most the signed-out mark, never a token. */
const storageHoldsNoToken = (...tokens: string[]) => {
  expect(Object.keys(localStorage).filter((k) => k !== 'tillwise_signed_out')).toEqual([]);
  expect(sessionStorage.length).toBe(0);
  for (const token of tokens) expect(JSON.stringify({ ...localStorage })).not.toContain(token);
};

describe('without a host bridge (jsdom)', () => {
  it('keeps the token for the page life only, warns once, reports nothing and never uses browser storage', async () => {
    const reports: string[] = [];
    const c = await freshCredentials(reports);
    expect(await c.loadStoredToken()).toBeNull();
    await c.storeToken('tok-1');
    expect(await c.loadStoredToken()).toBe('tok-1');
    await c.storeToken('tok-2');
    expect(await c.loadStoredToken()).toBe('tok-2');
    await c.forgetToken();
    expect(await c.loadStoredToken()).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][1])).toBe('host bridge not available');
    expect(reports).toEqual([]);
    storageHoldsNothing();

    // A new page life starts empty: the token did not outlive it.
    const next = await freshCredentials();
    expect(await next.loadStoredToken()).toBeNull();
  });
});

describe('with the host bridge', () => {
  // The host's answers as the window gives them (see the window's
  // functional test for the real Secret Service).
  function hostWithStore(secrets: Map<string, string>, unavailable: boolean | ((cmd: string) => boolean) = false) {
    const calls: string[] = [];
    const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push(`${cmd} ${String(args.name)}`);
      if (unavailable === true || (typeof unavailable === 'function' && unavailable(cmd))) {
        throw 'credential store unavailable: there is no default keyring';
      }
      const name = String(args.name);
      if (cmd === 'secret_get') return secrets.get(name) ?? null;
      if (cmd === 'secret_set') return void secrets.set(name, String(args.value));
      if (cmd === 'secret_delete') return secrets.delete(name);
      throw `command ${cmd} not found`;
    };
    return { invoke, calls };
  }

  it('stores, reads back in a later page life and forgets through the store', async () => {
    const secrets = new Map<string, string>();
    const first = await freshCredentials();
    first.installInvoke(hostWithStore(secrets).invoke);
    await first.storeToken('abc|123');
    expect(secrets.get(first.TOKEN_SECRET_NAME)).toBe('abc|123');

    const second = await freshCredentials();
    const host = hostWithStore(secrets);
    second.installInvoke(host.invoke);
    expect(await second.loadStoredToken()).toBe('abc|123');
    await second.forgetToken();
    expect(secrets.size).toBe(0);
    expect(await second.loadStoredToken()).toBeNull();
    expect(host.calls).toEqual(['secret_get cloud_auth_token', 'secret_delete cloud_auth_token', 'secret_get cloud_auth_token']);
    expect(warn).not.toHaveBeenCalled();
    storageHoldsNothing();
    second.installInvoke(null);
  });

  it('falls back to the page life with one warning and reports each failure when the store is unavailable', async () => {
    const reports: string[] = [];
    const c = await freshCredentials(reports);
    c.installInvoke(hostWithStore(new Map(), true).invoke);
    await c.storeToken('abc');
    expect(await c.loadStoredToken()).toBe('abc');
    await c.forgetToken();
    expect(await c.loadStoredToken()).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/^\[Credentials\]/);
    expect(warn.mock.calls[0][1]).toBe('credential store unavailable: there is no default keyring');
    const why = ' (credential store unavailable: there is no default keyring).';
    expect(reports).toEqual([
      c.CREDENTIAL_FAILURES.keep + why,
      c.CREDENTIAL_FAILURES.read + why,
      c.CREDENTIAL_FAILURES.forget + why,
    ]);
    storageHoldsNoToken('abc');
    c.installInvoke(null);
  });

  describe('a sign-out that cannot delete the token', () => {
    it.each([
      ['the store works again at the next start: the token is deleted then', false, 0],
      ['the store still refuses at the next start: the token stays unused', true, 1],
    ])('%s', async (_label, stillFailing, left) => {
      const secrets = new Map<string, string>();
      const reports: string[] = [];
      const first = await freshCredentials(reports);
      first.installInvoke(hostWithStore(secrets, (cmd) => cmd === 'secret_delete').invoke);
      await first.storeToken('ada-token');
      await first.forgetToken();
      expect(secrets.get(first.TOKEN_SECRET_NAME)).toBe('ada-token');
      expect(reports).toEqual([`${first.CREDENTIAL_FAILURES.forget} (credential store unavailable: there is no default keyring).`]);
      expect(localStorage.getItem(first.SIGNED_OUT_KEY)).toBe('1');

      // The next start: the signed-out user's token is never answered.
      const next = await freshCredentials();
      next.installInvoke(hostWithStore(secrets, (cmd) => stillFailing && cmd === 'secret_delete').invoke);
      expect(await next.loadStoredToken()).toBeNull();
      expect(secrets.size).toBe(left);
      expect(localStorage.getItem(next.SIGNED_OUT_KEY)).toBe(stillFailing ? '1' : null);
      expect(await next.loadStoredToken()).toBeNull();
      storageHoldsNoToken('ada-token');
      next.installInvoke(null);
    });

    it('a later sign-in whose token is kept clears the mark; one whose token is not kept leaves it', async () => {
      const secrets = new Map<string, string>();
      const c = await freshCredentials();
      let refuse: (cmd: string) => boolean = (cmd) => cmd === 'secret_delete';
      c.installInvoke(hostWithStore(secrets, (cmd) => refuse(cmd)).invoke);
      await c.storeToken('ada-token');
      await c.forgetToken();
      refuse = (cmd) => cmd !== 'secret_get';
      await c.storeToken('bola-token');
      expect(localStorage.getItem(c.SIGNED_OUT_KEY)).toBe('1');
      refuse = () => false;
      await c.storeToken('bola-token');
      expect(localStorage.getItem(c.SIGNED_OUT_KEY)).toBeNull();

      const next = await freshCredentials();
      next.installInvoke(hostWithStore(secrets).invoke);
      expect(await next.loadStoredToken()).toBe('bola-token');
      next.installInvoke(null);
    });
  });
});
