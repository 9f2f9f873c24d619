import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Each test gets a fresh module: the page-life copy and the one warning are
// per page life, as a reload would give.
async function freshCredentials() {
  vi.resetModules();
  const bridge = await import('./bridge');
  const credentials = await import('./credentials');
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

describe('without a host bridge (jsdom)', () => {
  it('keeps the token for the page life only, warns once and never uses browser storage', async () => {
    const c = await freshCredentials();
    expect(await c.loadStoredToken()).toBeNull();
    await c.storeToken('tok-1');
    expect(await c.loadStoredToken()).toBe('tok-1');
    await c.storeToken('tok-2');
    expect(await c.loadStoredToken()).toBe('tok-2');
    await c.forgetToken();
    expect(await c.loadStoredToken()).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][1])).toBe('host bridge not available');
    storageHoldsNothing();

    // A new page life starts empty: the token did not outlive it.
    const next = await freshCredentials();
    expect(await next.loadStoredToken()).toBeNull();
  });
});

describe('with the host bridge', () => {
  // The host's answers as the window gives them (see the window's
  // functional test for the real Secret Service).
  function hostWithStore(secrets: Map<string, string>, unavailable = false) {
    const calls: string[] = [];
    const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push(`${cmd} ${String(args.name)}`);
      if (unavailable) throw 'credential store unavailable: there is no default keyring';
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

  it('falls back to the page life with one warning when the store is unavailable', async () => {
    const c = await freshCredentials();
    c.installInvoke(hostWithStore(new Map(), true).invoke);
    await c.storeToken('abc');
    expect(await c.loadStoredToken()).toBe('abc');
    await c.forgetToken();
    expect(await c.loadStoredToken()).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/^\[Credentials\]/);
    expect(warn.mock.calls[0][1]).toBe('credential store unavailable: there is no default keyring');
    storageHoldsNothing();
    c.installInvoke(null);
  });
});
