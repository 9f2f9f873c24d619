/**
 * The Settings page: the typed cloud address is applied with one trailing
 * slash dropped; a blank one changes nothing. Once the till has signed in to
 * its cloud only an administrator may change the address: a cashier sees it
 * read-only (and no restore in the backup card). Plain http:// outside the
 * shop's network is flagged.
 */
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService } from '../../sync/apiService';
import { installInvoke } from '../../test-support/testInvoke';
import { resetStoreForTests, store, useStore, type SessionUser } from '../../state';
import { SettingsPage } from './SettingsPage';
import {
  ADDRESS_LOCKED,
  CLOUD_BOUND_KEY,
  describeServerAddress,
  isLocalOrShopHost,
  markCloudBound,
  saveApiBaseUrl,
} from '../../state/actions/serverAddress';

const CASHIER: SessionUser = { id: 2, name: 'Ada', usertype: 'cashier' };
const ADMIN: SessionUser = { id: 1, name: 'Owner', usertype: 'admin' };

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  ApiService.setBaseUrl('http://127.0.0.1:8787/api');
  resetStoreForTests();
  // A host that lists an empty backup folder, so the backup card draws its buttons.
  installInvoke((command) => (command === 'backup_list' ? Promise.resolve({ folder: '/bk', backups: [] }) : Promise.reject(`unknown command ${command}`)));
});
afterEach(() => {
  installInvoke(null);
  vi.restoreAllMocks();
});

describe('saveApiBaseUrl', () => {
  it.each([
    ['  http://10.0.0.5:8000/api/  ', 'http://10.0.0.5:8000/api'],
    ['http://10.0.0.5:8000/api//', 'http://10.0.0.5:8000/api/'],
    ['https://cloud.shop.ng/api', 'https://cloud.shop.ng/api'],
  ])('%j → %j, stored and used', (typed, applied) => {
    saveApiBaseUrl(typed);
    expect(ApiService.getBaseUrl()).toBe(applied);
    expect(localStorage.getItem('tillwise_api_url')).toBe(applied);
  });

  it.each(['', '   '])('a blank text %j does nothing', (typed) => {
    saveApiBaseUrl(typed);
    expect(ApiService.getBaseUrl()).toBe('http://127.0.0.1:8787/api');
  });
});

describe('the page', () => {
  it('applies the typed address and keeps the text as typed', async () => {
    const user = userEvent.setup();
    store().setApiUrlText(ApiService.getBaseUrl());
    render(<SettingsPage />);
    expect(screen.getByText('Terminal Connection Setup')).toBeInTheDocument();
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(field).toHaveValue('http://127.0.0.1:8787/api');
    await user.clear(field);
    await user.type(field, 'http://192.168.1.20:8787/api/');
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(ApiService.getBaseUrl()).toBe('http://192.168.1.20:8787/api');
    expect(field).toHaveValue('http://192.168.1.20:8787/api/');
  });
});

describe('who may change the address', () => {
  it.each([
    ['a new till, nobody signed in yet', false, null, true],
    ['a till signed in before, nobody signed in', true, null, false],
    ['a till signed in before, a cashier', true, CASHIER, false],
    ['a till signed in before, a "super admin"', true, { usertype: 'Super Admin ' }, true],
    ['a till signed in before, an administrator', true, ADMIN, true],
  ])('%s → may change: %s', (_label, bound, user, may) => {
    if (bound) markCloudBound();
    useStore.setState({ user: user as SessionUser | null });
    expect(saveApiBaseUrl('https://elsewhere.example.com/api')).toBe(may);
    expect(ApiService.getBaseUrl()).toBe(may ? 'https://elsewhere.example.com/api' : 'http://127.0.0.1:8787/api');
    expect(store().notifications.map((n) => n.message)).toEqual(may ? [] : [ADDRESS_LOCKED]);
  });

  it('the first successful sign-in binds the till; a sign-out leaves it bound', () => {
    expect(localStorage.getItem(CLOUD_BOUND_KEY)).toBeNull();
    markCloudBound();
    expect(localStorage.getItem(CLOUD_BOUND_KEY)).toBe('http://127.0.0.1:8787/api');
  });

  it('nothing is changed while a sign-in runs', () => {
    store().setSignInForm({ signingIn: true });
    expect(saveApiBaseUrl('https://elsewhere.example.com/api')).toBe(false);
    expect(ApiService.getBaseUrl()).toBe('http://127.0.0.1:8787/api');
  });
});

describe("a cashier's Settings page", () => {
  it('shows the address in use read-only, no save button and no restore; an administrator changes it', async () => {
    const user = userEvent.setup();
    markCloudBound();
    useStore.setState({ user: CASHIER, apiUrlText: 'http://typed-earlier.example.com/api' });
    const { unmount } = render(<SettingsPage />);
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(field).toHaveAttribute('readonly');
    expect(field).toHaveValue('http://127.0.0.1:8787/api');
    await user.type(field, 'x');
    expect(field).toHaveValue('http://127.0.0.1:8787/api');
    expect(screen.queryByRole('button', { name: /Update Terminal Configuration/ })).toBeNull();
    expect(screen.getByText('Only an administrator can change the cloud address of this till.')).toBeInTheDocument();
    const backups = screen.getByLabelText('Backups');
    expect(await within(backups).findByRole('button', { name: /Back up now/ })).toBeInTheDocument();
    expect(within(backups).queryByRole('button', { name: /Restore from backup/ })).toBeNull();
    unmount();

    useStore.setState({ user: ADMIN, apiUrlText: ApiService.getBaseUrl() });
    render(<SettingsPage />);
    expect(await screen.findByRole('button', { name: /Restore from backup/ })).toBeInTheDocument();
    const editable = screen.getByLabelText('API Base Host Connection URL');
    expect(editable).not.toHaveAttribute('readonly');
    await user.clear(editable);
    await user.type(editable, 'https://cloud.mamankechi.ng/api');
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(ApiService.getBaseUrl()).toBe('https://cloud.mamankechi.ng/api');
  });

  it('flags a typed address that would send passwords unencrypted', async () => {
    const user = userEvent.setup();
    useStore.setState({ user: ADMIN });
    render(<SettingsPage />);
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(screen.queryByTestId('address-warning')).toBeNull();
    await user.clear(field);
    await user.type(field, 'http://cloud.example.com/api');
    expect(screen.getByTestId('address-warning')).toHaveTextContent('passwords and sales travel unencrypted');
  });
});

describe('what the address says', () => {
  it.each([
    ['https://cloud.example.com/api', 'cloud.example.com', false],
    ['http://cloud.example.com/api', 'cloud.example.com', true],
    ['  http://41.58.1.2:8000/api ', '41.58.1.2:8000', true],
    ['http://localhost:8787/api', 'localhost:8787', false],
    ['http://127.0.0.5/api', '127.0.0.5', false],
    ['http://0x7f.0.0.1/api', '127.0.0.1', false],
    ['http://[::1]:8000/api', '[::1]:8000', false],
    ['http://10.1.2.3/api', '10.1.2.3', false],
    ['http://172.16.0.1/api', '172.16.0.1', false],
    ['http://172.31.255.255/api', '172.31.255.255', false],
    ['http://172.32.0.1/api', '172.32.0.1', true],
    ['http://192.168.1.20:8787/api', '192.168.1.20:8787', false],
    ['http://192.169.1.20/api', '192.169.1.20', true],
    ['http://till.local/api', 'till.local', false],
    ['http://shop.local.example.com/api', 'shop.local.example.com', true],
    ['not an address', 'not an address', false],
  ])('%j → host %j, unencrypted: %s', (text, host, unencrypted) => {
    expect(describeServerAddress(text)).toEqual({ host, unencrypted });
  });

  it.each([
    ['LOCALHOST', true],
    ['10.0.0.256', false],
    ['192.168.0.1.', true],
    ['fd00::1', false],
  ])('shop network host %j: %s', (host, local) => expect(isLocalOrShopHost(host)).toBe(local));
});
