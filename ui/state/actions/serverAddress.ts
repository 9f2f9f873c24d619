/**
 * The till's cloud address: who may change it, and what the sign-in card
 * says about it.
 *
 * A till that has never signed in to a cloud is being set up: anybody at it
 * may set the address. The first successful sign-in binds the till
 * (`markCloudBound`, kept in browser storage through sign-outs); from then on
 * only an administrator may change the address, so nobody at the till can
 * point it at a server of their own and collect the next password typed.
 */
import { ApiService } from '../../sync/apiService';
import { isAdministrator } from '../cashierAllows';
import { store } from '..';
import type { SessionUser } from '../types';
import { recordAudit } from './audit';

export { DEFAULT_API_URL } from '../../sync/apiService';

/** Browser-storage key: set (to the address then used) at the first successful sign-in; never removed by a sign-out. */
export const CLOUD_BOUND_KEY = 'tillwise_cloud_bound';

/** Why the address cannot be changed now. */
export const ADDRESS_LOCKED = 'Only an administrator can change the cloud address of this till.';
export const ADDRESS_BUSY = 'The cloud address cannot be changed while a sign-in runs.';

/** Whether this till has signed in to a cloud before. */
export function isCloudBound(): boolean {
  try {
    return !!localStorage.getItem(CLOUD_BOUND_KEY);
  } catch {
    // A storage that cannot be read cannot say the till is new: treat it as set up.
    return true;
  }
}

/** Notes that the till has signed in to its cloud; called on every successful sign-in. */
export function markCloudBound(): void {
  try {
    localStorage.setItem(CLOUD_BOUND_KEY, ApiService.getBaseUrl());
  } catch (error) {
    console.warn(`[App] Could not store ${CLOUD_BOUND_KEY}:`, error);
  }
}

/** Whether `user` (null: nobody signed in) may change the address: anybody while the till is new, then administrators only. */
export function mayChangeServerAddress(user: SessionUser | null | undefined): boolean {
  return !isCloudBound() || isAdministrator(user);
}

/** The address every request goes to now. */
export function currentServerAddress(): string {
  return ApiService.getBaseUrl();
}

/** True for this machine and the shop's own network: localhost, 127.x, ::1, 10/8, 172.16/12, 192.168/16 and *.local names. */
export function isLocalOrShopHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/^\[|\]$/g, '').replace(/\.$/, '');
  if (host === 'localhost' || host.endsWith('.localhost') || host.endsWith('.local') || host === '::1') return true;
  const v4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!v4) return false;
  const [a, b] = [Number(v4[1]), Number(v4[2])];
  if (v4.slice(1).some((part) => Number(part) > 255)) return false;
  return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);
}

export interface AddressFacts {
  /** The host (and port) the requests, and so the passwords, go to; the text itself when it is not an address. */
  host: string;
  /** Plain http:// to a host outside this machine and the shop's network: passwords cross the network unencrypted. */
  unencrypted: boolean;
}

/** What the sign-in card and the Settings form say about an address. */
export function describeServerAddress(text: string): AddressFacts {
  const trimmed = text.trim();
  try {
    const url = new URL(trimmed);
    return { host: url.host || trimmed, unencrypted: url.protocol === 'http:' && !isLocalOrShopHost(url.hostname) };
  } catch {
    return { host: trimmed, unencrypted: false };
  }
}

/** The warning shown beside an unencrypted address. */
export const UNENCRYPTED_WARNING =
  'This address uses plain http:// outside this till and the shop’s own network: passwords and sales travel unencrypted. Use an https:// address.';

/**
 * "Update Terminal Configuration": passes the text to the cloud client,
 * which trims it, drops one trailing "/" and keeps it in browser storage.
 * An empty or all-blank text does nothing; while a sign-in runs, or when the
 * user may not change the address (see `mayChangeServerAddress`), nothing
 * changes and a notification says why. A change to another address is
 * noted in the audit log. The field keeps the text as typed.
 * Answers whether the address was applied.
 */
export function saveApiBaseUrl(text: string): boolean {
  if (text.trim() === '') return false;
  const app = store();
  if (app.signInForm.signingIn) {
    app.showToast(ADDRESS_BUSY, 'warning');
    return false;
  }
  if (!mayChangeServerAddress(app.user)) {
    app.showToast(ADDRESS_LOCKED, 'error');
    return false;
  }
  const before = ApiService.getBaseUrl();
  ApiService.setBaseUrl(text);
  const after = ApiService.getBaseUrl();
  if (after !== before) {
    void recordAudit('cloud_address_changed', `Cloud address changed from ${before} to ${after}`, { from: before, to: after });
  }
  return true;
}
