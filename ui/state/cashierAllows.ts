/**
 * Who may see what: administrators see everything; for everybody else the
 * cashier settings that the download stores decide, key by key.
 *
 * Pure: the caller passes the user and the stored settings text.
 */
import type { SessionUser } from './types';

const ADMIN_ROLES = ['admin', 'super admin', 'branch_admin', 'accountant'];

/** Keys that stay hidden from a cashier whose settings say nothing about them. */
const HIDDEN_BY_DEFAULT = ['show_gross_profit', 'gross_profit'];

/** Whether the user's `usertype` (else `role`), trimmed and lower-cased, is an administrator role. */
export function isAdministrator(user: SessionUser | null | undefined): boolean {
  const role = user ? (user.usertype ?? user.role ?? '') : '';
  return ADMIN_ROLES.includes(String(role).trim().toLowerCase());
}

/** A setting's value counts as allowed when it is true, "true", 1, "1" or "yes". */
export function isAllowedValue(value: unknown): boolean {
  return value === true || value === 'true' || value === 1 || value === '1' || value === 'yes';
}

/** `cash_balance` → `cashBalance`: every "_" followed by a lower-case letter becomes that letter in upper case. */
export function camelKey(key: string): string {
  return key.replace(/_([a-z])/g, (_match, letter: string) => letter.toUpperCase());
}

/**
 * Answers whether `user` may see the thing named by `key`. The settings
 * object is searched for the key without a leading "show_", then that short
 * key in camel case, then the full key in camel case; the full key itself is
 * never looked up. Settings that are absent, not an object or unreadable
 * (the last with a console warning) leave the answer to the defaults: no for
 * the gross profit, `fallback` for everything else.
 */
export function cashierAllows(
  user: SessionUser | null | undefined,
  settingsText: string | null,
  key: string,
  fallback = true,
): boolean {
  if (isAdministrator(user)) return true;
  try {
    const settings: unknown = settingsText === null ? null : JSON.parse(settingsText);
    if (settings !== null && typeof settings === 'object') {
      const table = settings as Record<string, unknown>;
      const short = key.startsWith('show_') ? key.slice('show_'.length) : key;
      for (const candidate of [short, camelKey(short), camelKey(key)]) {
        if (Object.prototype.hasOwnProperty.call(table, candidate)) return isAllowedValue(table[candidate]);
      }
    }
  } catch (error) {
    console.warn('Error parsing cashier settings:', error);
  }
  return HIDDEN_BY_DEFAULT.includes(key) ? false : fallback;
}
