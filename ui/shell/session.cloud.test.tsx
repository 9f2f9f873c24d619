/**
 * Sign-in, the stored sign-in check and sign-out, drawn by the root component
 * against the real reference cloud (seeded demo shop) and the real SQL
 * plug-in. The token lives in the credential store module; here no Secret
 * Service answers the test bridge, so it is the page-life copy.
 */
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetToken, loadStoredToken, storeToken } from '../data/credentials';
import { ApiService, configureApiTransportForTests } from '../sync/apiService';
import { resetSyncEngineForTests } from '../sync/syncService';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { startSqlRunner, type SqlRunner } from '../test-support/sqlRunner';
import { installInvoke } from '../test-support/testInvoke';
import { App } from './App';
import { resetStoreForTests, store } from '../state';

let cloud: CloudServer;
let runner: SqlRunner;
/** The system key ring as a test plays it; null: none, as the SQL runner has none. */
let keyring: { secrets: Map<string, string>; refuse: (command: string) => boolean } | null = null;

/** The test's host: the key ring above, everything else to the real SQL plug-in. */
function testHost(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!keyring || !command.startsWith('secret_')) return runner.invoke(command, args);
  if (keyring.refuse(command)) return Promise.reject('credential store unavailable: the keyring is locked');
  const name = String(args.name);
  if (command === 'secret_get') return Promise.resolve(keyring.secrets.get(name) ?? null);
  if (command === 'secret_set') return Promise.resolve(void keyring.secrets.set(name, String(args.value)));
  return Promise.resolve(keyring.secrets.delete(name));
}
let refusing: http.Server;
let refusingUrl: string;

beforeAll(async () => {
  [cloud, runner] = await Promise.all([startCloudServer({ seed: true }), startSqlRunner()]);
  installInvoke(testHost);
  configureApiTransportForTests({ adapter: 'http' });
  // A cloud that answers "/me" without success.
  refusing = http.createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ success: false, message: 'Token expired' }));
  });
  await new Promise<void>((resolve) => refusing.listen(0, '127.0.0.1', resolve));
  refusingUrl = `http://127.0.0.1:${(refusing.address() as AddressInfo).port}/api`;
});
afterAll(async () => {
  configureApiTransportForTests({});
  await new Promise((resolve) => refusing?.close(resolve));
  installInvoke(null);
  await Promise.all([cloud?.close(), runner?.close()]);
});
beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  localStorage.clear();
  resetSyncEngineForTests();
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(null);
  await forgetToken();
  resetStoreForTests();
});
afterEach(() => {
  keyring = null;
  vi.restoreAllMocks();
});

async function cloudToken(): Promise<string> {
  const answer = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
  return answer.data.tokens.accessToken as string;
}

const warnings = () => vi.mocked(console.warn).mock.calls.map((c) => c[0]);

describe('stored sign-in check', () => {
  it('confirmed: opens the workspace with the user and stores the user’s branch', async () => {
    await storeToken(await cloudToken());
    render(<App />);
    expect(screen.getByText('Loading TillWise Workspace...')).toBeInTheDocument();
    expect(await screen.findByText('Dashboard Overview', {}, { timeout: 15000 })).toBeInTheDocument();
    const user = store().user!;
    expect(user.usertype ?? user.role).toBeTruthy();
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe(String(user.branch_id));
    expect(store().activeBranch).toBe(Number(user.branch_id));
    expect(localStorage.getItem('tillwise_auth_token')).toBeNull();
  });

  it('refused (an answer without success): forgets the token and stays on the welcome screen', async () => {
    ApiService.setBaseUrl(refusingUrl);
    await storeToken('stale-token');
    render(<App />);
    expect(await screen.findByText('Sign In to Business', {}, { timeout: 10000 })).toBeInTheDocument();
    expect(await loadStoredToken()).toBeNull();
    expect(ApiService.getAuthToken()).toBeNull();
    expect(store().stage).toBe('welcome');
  });

  it('unreachable: warns, keeps the token for the next start, stays on the welcome screen', async () => {
    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    await storeToken('kept-token');
    render(<App />);
    expect(await screen.findByText('Sign In to Business', {}, { timeout: 10000 })).toBeInTheDocument();
    expect(warnings()).toContain('[App] Verification failed.');
    expect(await loadStoredToken()).toBe('kept-token');
    expect(store().stage).toBe('welcome');
    expect(store().apiUrlText).toBe('http://127.0.0.1:9/api');
  });
});

async function openSignIn() {
  const user = userEvent.setup();
  render(<App />);
  await user.click(await screen.findByRole('button', { name: /Sign In to Business/ }, { timeout: 10000 }));
  return user;
}

describe('sign-in', () => {
  it('checks the fields in order, sends the identifier trimmed and the password untrimmed, and shows the cloud’s refusal', async () => {
    const login = vi.spyOn(ApiService, 'login');
    const user = await openSignIn();
    const submit = screen.getByRole('button', { name: 'Sign In to POS' });
    await user.type(screen.getByLabelText('Email or Phone Number'), '   ');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter your email or phone number.');
    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng  ');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter your password.');
    expect(login).not.toHaveBeenCalled();
    await user.type(screen.getByLabelText('Password'), ' ');
    await user.click(submit);
    // The cloud itself refuses a blank password with its validation message.
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('The password field is required.'), { timeout: 10000 });
    expect(login).toHaveBeenCalledWith('cashier@mamankechi.ng', ' ');
    await user.type(screen.getByLabelText('Password'), 'wrong ');
    await user.click(submit);
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Invalid login credentials.'), { timeout: 10000 });
    expect(login).toHaveBeenLastCalledWith('cashier@mamankechi.ng', ' wrong ');
    expect(screen.getByRole('alert')).not.toHaveTextContent('Server settings');
    expect(store().stage).toBe('login');
  });

  it('an unreachable cloud names the address tried and points to the server settings, which change it', async () => {
    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    const user = await openSignIn();
    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng');
    await user.type(screen.getByLabelText('Password'), cloud.demoPassword);
    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    const banner = await screen.findByRole('alert', {}, { timeout: 20000 });
    expect(banner).toHaveTextContent('Unable to connect to server at http://127.0.0.1:9/api.');
    expect(banner).toHaveTextContent('Check the address under "Server settings" below.');

    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    const field = screen.getByLabelText('API Base Host Connection URL');
    await user.clear(field);
    await user.type(field, `${cloud.baseUrl}/`);
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(ApiService.getBaseUrl()).toBe(cloud.baseUrl);
    expect(localStorage.getItem('tillwise_api_url')).toBe(cloud.baseUrl);

    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    expect(await screen.findByText('Dashboard Overview', {}, { timeout: 15000 })).toBeInTheDocument();
  });

  it('disables the form while the request runs', async () => {
    await cloud.faults({ mode: 'delay', delay_ms: 800, count: 1, paths: ['/login'] });
    const user = await openSignIn();
    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng');
    await user.type(screen.getByLabelText('Password'), cloud.demoPassword);
    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    expect(await screen.findByRole('button', { name: 'Verifying Credentials...' })).toBeDisabled();
    expect(screen.getByLabelText('Email or Phone Number')).toBeDisabled();
    expect(screen.getByLabelText('Password')).toBeDisabled();
    expect(await screen.findByText('Dashboard Overview', {}, { timeout: 15000 })).toBeInTheDocument();
    await cloud.faults({ mode: 'off' });
  });
});

describe('the cloud address', () => {
  it('a new till may set it before its first sign-in; after that the sign-in card only shows it, naming the host', { timeout: 60000 }, async () => {
    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    const user = await openSignIn();
    expect(screen.getByTestId('sign-in-target')).toHaveTextContent('Your password will be sent to 127.0.0.1:9');
    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    const field = screen.getByLabelText('API Base Host Connection URL');
    await user.clear(field);
    await user.type(field, cloud.baseUrl);
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(screen.getByTestId('sign-in-target')).toHaveTextContent(new URL(cloud.baseUrl).host);

    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng');
    await user.type(screen.getByLabelText('Password'), cloud.demoPassword);
    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    await screen.findByText('Dashboard Overview', {}, { timeout: 15000 });
    expect(localStorage.getItem('tillwise_cloud_bound')).toBe(cloud.baseUrl);
    await waitFor(() => expect(store().syncStatus).toBe('idle'), { timeout: 20000 });

    await user.click(screen.getByRole('button', { name: 'Log Out Terminal' }));
    await user.click(await screen.findByRole('button', { name: /Sign In to Business/ }, { timeout: 10000 }));
    expect(localStorage.getItem('tillwise_cloud_bound')).toBe(cloud.baseUrl);
    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    expect(screen.getByLabelText('API Base Host Connection URL')).toHaveAttribute('readonly');
    expect(screen.queryByRole('button', { name: /Update Terminal Configuration/ })).toBeNull();
    expect(screen.getByTestId('sign-in-target')).toHaveTextContent(new URL(cloud.baseUrl).host);
  });
});

describe('sign-out', () => {
  it('removes exactly the eight signed-in keys, forgets the token, keeps theme and server address', async () => {
    const user = await openSignIn();
    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng');
    await user.type(screen.getByLabelText('Password'), cloud.demoPassword);
    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    await screen.findByText('Dashboard Overview', {}, { timeout: 15000 });
    expect(await loadStoredToken()).toEqual(expect.any(String));
    expect(localStorage.getItem('tillwise_auth_token')).toBeNull();
    await waitFor(() => expect(store().syncStatus).toBe('idle'), { timeout: 20000 });

    const signedIn = [
      'tillwise_auth_token',
      'tillwise_active_branch_id',
      'tillwise_cached_branches',
      'tillwise_cashier_settings',
      'tillwise_dashboard_insights',
      'tillwise_dashboard_notifications',
      'tillwise_dashboard_referral',
      'tillwise_last_sync_timestamp',
    ];
    for (const key of signedIn) localStorage.setItem(key, 'x');
    localStorage.setItem('tillwise_theme', 'dark');
    localStorage.setItem('unrelated_key', 'kept');
    const kept = Object.keys(localStorage).filter((key) => !signedIn.includes(key)).sort();

    await user.click(screen.getByRole('button', { name: 'Log Out Terminal' }));
    expect(await screen.findByText('Sign In to Business', {}, { timeout: 10000 })).toBeInTheDocument();
    expect(Object.keys(localStorage).sort()).toEqual(kept);
    expect(localStorage.getItem('tillwise_api_url')).toBe(cloud.baseUrl);
    expect(localStorage.getItem('tillwise_theme')).toBe('dark');
    expect(await loadStoredToken()).toBeNull();
    expect(ApiService.getAuthToken()).toBeNull();
    expect(store().user).toBeNull();
    expect(store().activeBranch).toBe('');
    expect(store().branches).toEqual([]);
    expect(store().signInForm).toMatchObject({ identifier: '', password: '' });
  });
});

describe('the system key ring', () => {
  async function signInAsCashier() {
    const user = userEvent.setup();
    const view = render(<App />);
    await user.click(await screen.findByRole('button', { name: /Sign In to Business/ }, { timeout: 10000 }));
    await user.type(screen.getByLabelText('Email or Phone Number'), 'cashier@mamankechi.ng');
    await user.type(screen.getByLabelText('Password'), cloud.demoPassword);
    await user.click(screen.getByRole('button', { name: 'Sign In to POS' }));
    await screen.findByText('Dashboard Overview', {}, { timeout: 15000 });
    return { user, view };
  }
  const logged = (text: RegExp) => store().activityLog.some((entry) => text.test(entry.event));

  it('a sign-in it cannot keep is shown and logged', { timeout: 30000 }, async () => {
    keyring = { secrets: new Map(), refuse: (command) => command === 'secret_set' };
    await signInAsCashier();
    const text = /^This sign-in could not be saved in the system key ring; the till will ask for it again after a restart \(credential store unavailable: the keyring is locked\)\.$/;
    expect(store().notifications.find((n) => text.test(n.message))?.type).toBe('warning');
    expect(logged(text)).toBe(true);
  });

  it('a sign-out that can neither revoke the token nor delete it: the next start does not sign the user back in', { timeout: 60000 }, async () => {
    keyring = { secrets: new Map(), refuse: (command) => command === 'secret_delete' };
    const { user, view } = await signInAsCashier();
    await waitFor(() => expect(store().syncStatus).toBe('idle'), { timeout: 20000 });
    const kept = [...keyring.secrets.values()][0];
    expect(kept).toEqual(expect.any(String));

    await cloud.faults({ mode: 'status500', count: 1, paths: ['/logout'] });
    await user.click(screen.getByRole('button', { name: 'Log Out Terminal' }));
    await screen.findByRole('button', { name: /Sign In to Business/ }, { timeout: 10000 });
    await cloud.faults({ mode: 'off' });
    expect(logged(/^The saved sign-in could not be removed from the system key ring; it will not be used to sign in again/)).toBe(true);
    expect(keyring.secrets.get('cloud_auth_token')).toBe(kept);

    // The next start, with the key ring still holding a token the cloud still accepts.
    view.unmount();
    resetStoreForTests();
    ApiService.setAuthToken(null);
    render(<App />);
    await waitFor(() => expect(store().checking).toBe(false), { timeout: 15000 });
    expect(store().stage).toBe('welcome');
    expect(store().user).toBeNull();
    expect(await screen.findByRole('button', { name: /Sign In to Business/ })).toBeInTheDocument();
    ApiService.setAuthToken(kept);
    expect(((await ApiService.me()) as { success?: boolean }).success).toBe(true);
  });
});
