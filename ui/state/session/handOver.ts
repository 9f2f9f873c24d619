/**
 * The hand-over between two people at the till. A session begins when a
 * user is adopted (sign-in or a confirmed stored sign-in) and ends at
 * sign-out; both start a new session generation, so work still running from
 * the last session writes nothing into the next (see generation.ts), and the
 * sync engine is told as well.
 *
 * What belongs to the person, not the till, is put back to how a fresh
 * program starts: the cart and the sale being built, the chosen customer,
 * the open profile and its forms, the receipt windows, the last sync
 * summary and download progress, the dashboard's figures and filters, the
 * directory's search and page, the stock list's search and page, and the
 * page on show. The catalogue, the theme, the server address, the activity
 * log and the database stay.
 */
import { STORAGE_KEYS, readStored, removeStored, writeStored } from '../../data/storageKeys';
import { syncEngine } from '../../sync/syncService';
import { useInventoryView } from '../actions/inventory';
import { useStore } from '../index';
import type { AppState, SessionUser } from '../types';
import { nextGeneration } from './generation';

/** The store's members that belong to the person at the till. */
export const PER_USER_STATE: readonly (keyof AppState)[] = [
  'searchText',
  'results',
  'searching',
  'cart',
  'selectedCustomer',
  'transactionType',
  'cartNote',
  'checkout',
  'heldSales',
  'posWindow',
  'chosenLine',
  'customers',
  'customerSearch',
  'customerPage',
  'customerTotal',
  'customerTotalPages',
  'registrationOpenFrom',
  'registrationDraft',
  'selectedCustomerId',
  'customerProfile',
  'profileTab',
  'editingCustomer',
  'recentTransactions',
  'openRowMenu',
  'receipt',
  'paymentReceipt',
  'lastSyncSummary',
  'syncProgress',
  'syncProgressKinds',
  'dashboard',
  'dashboardFilters',
  'dashboardError',
  'page',
  'focusMode',
];

/** Puts every per-user member back to its initial value, in one store write. */
export function resetPerUserState(): void {
  const initial = useStore.getInitialState();
  const fresh: Partial<AppState> = {};
  for (const key of PER_USER_STATE) (fresh as Record<string, unknown>)[key] = initial[key];
  useStore.setState(fresh);
  const inventory = useInventoryView.getInitialState();
  useInventoryView.setState({ search: inventory.search, page: inventory.page, items: inventory.items, total: inventory.total });
}

type SettingsByUser = Record<string, unknown>;

function settingsByUser(): SettingsByUser {
  try {
    const parsed = JSON.parse(readStored(STORAGE_KEYS.cashierSettingsByUser) ?? '{}') as unknown;
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as SettingsByUser) : {};
  } catch {
    return {};
  }
}

function userKey(user: SessionUser | null | undefined): string | null {
  const id = user?.id;
  return id === undefined || id === null || id === '' ? null : String(id);
}

/** The cashier settings last downloaded here for the user with this id, or null. */
export function keptCashierSettings(userId: string | null): Record<string, unknown> | null {
  if (userId === null) return null;
  const own = settingsByUser()[userId];
  return own && typeof own === 'object' && !Array.isArray(own) ? (own as Record<string, unknown>) : null;
}

/** Keeps `settings` as the cashier settings of the user with this id. */
export function keepCashierSettings(userId: string, settings: Record<string, unknown>): void {
  const all = settingsByUser();
  all[userId] = settings;
  writeStored(STORAGE_KEYS.cashierSettingsByUser, JSON.stringify(all));
}

/** Keeps the downloaded cashier settings as the signed-in user's own (after every download). */
export function rememberCashierSettings(user: SessionUser | null | undefined): void {
  const key = userKey(user);
  const current = readStored(STORAGE_KEYS.cashierSettings);
  if (key === null || current === null) return;
  try {
    const all = settingsByUser();
    all[key] = JSON.parse(current) as unknown;
    writeStored(STORAGE_KEYS.cashierSettingsByUser, JSON.stringify(all));
  } catch {
    // Unreadable settings are not kept; the next download brings them again.
  }
}

/**
 * Begins a session for `user`: a new generation, the engine told, the
 * per-user state fresh, and the user's own cashier settings as last
 * downloaded here (none when this user never downloaded here; the
 * workspace's first download then brings them).
 */
export function beginSession(user: SessionUser): void {
  nextGeneration();
  syncEngine.beginSession();
  resetPerUserState();
  const key = userKey(user);
  const own = key === null ? undefined : settingsByUser()[key];
  // Never the last person's rights: this person's own as last downloaded here, or none until their download.
  if (own !== undefined) writeStored(STORAGE_KEYS.cashierSettings, JSON.stringify(own));
  else removeStored(STORAGE_KEYS.cashierSettings);
}

/**
 * Ends the session: a new generation first (so nothing still running writes
 * into the next one), the engine's running download cancelled and its timer
 * stopped, and the per-user state reset. Runs once per sign-out, whatever is
 * running.
 */
export function endSession(): void {
  nextGeneration();
  syncEngine.endSession();
  resetPerUserState();
}
