/** Who sees what: administrators always; cashiers by their settings, key by key, with the defaults. */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cashierAllows, isAdministrator } from './cashierAllows';

const cashier = { name: 'Ada', usertype: 'cashier' };
afterEach(() => vi.restoreAllMocks());

describe('cashierAllows', () => {
  const cases: [string, Record<string, unknown> | string | null, string, boolean | undefined, boolean][] = [
    // settings, key, fallback, answer
    ['short key with "yes"', { cash_balance: 'yes' }, 'show_cash_balance', undefined, true],
    ['short key false', { cash_balance: false }, 'show_cash_balance', true, false],
    ['camel short key of 1', { canAccessInventory: 1 }, 'can_access_inventory', false, true],
    ['camel full key', { showCashBalance: 'true' }, 'show_cash_balance', false, true],
    ['text "1"', { can_access_customers: '1' }, 'can_access_customers', false, true],
    ['"no" is not allowed', { can_access_customers: 'no' }, 'can_access_customers', true, false],
    ['0 is not allowed', { cash_balance: 0 }, 'show_cash_balance', true, false],
    ['null is not allowed', { cash_balance: null }, 'show_cash_balance', true, false],
    ['"TRUE" is not allowed', { cash_balance: 'TRUE' }, 'show_cash_balance', true, false],
    ['short key wins over camel', { cash_balance: 'no', cashBalance: true }, 'show_cash_balance', true, false],
    ['full key itself never looked up', { show_cash_balance: true }, 'show_cash_balance', false, false],
    ['nothing stored: fallback no', null, 'can_access_inventory', false, false],
    ['nothing stored: fallback yes', null, 'show_cash_balance', true, true],
    ['nothing stored: gross profit hidden', null, 'show_gross_profit', true, false],
    ['unrelated settings: gross profit hidden', { cash_balance: true }, 'gross_profit', undefined, false],
    ['settings allow gross profit', { gross_profit: true }, 'show_gross_profit', undefined, true],
    ['settings not an object (a number)', '5', 'show_cash_balance', undefined, true],
  ];
  it.each(cases)('%s', (_name, settings, key, fallback, expected) => {
    const text = settings === null ? null : typeof settings === 'string' ? settings : JSON.stringify(settings);
    expect(cashierAllows(cashier, text, key, fallback)).toBe(expected);
  });

  it('unreadable settings warn on every read and fall back', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(cashierAllows(cashier, '{not json', 'can_access_inventory', false)).toBe(false);
    expect(cashierAllows(cashier, '{not json', 'show_cash_balance')).toBe(true);
    expect(cashierAllows(cashier, '{not json', 'show_gross_profit')).toBe(false);
    expect(warn).toHaveBeenCalledTimes(3);
    expect(warn.mock.calls[0][0]).toBe('Error parsing cashier settings:');
  });

  it.each([
    [{ usertype: ' Admin ' }, true],
    [{ usertype: 'SUPER ADMIN' }, true],
    [{ role: 'branch_admin' }, true],
    [{ usertype: 'accountant' }, true],
    [{ usertype: 'cashier', role: 'admin' }, false],
    [{ role: 'manager' }, false],
    [null, false],
  ])('administrator %j → %s; administrators pass every check', (user, admin) => {
    expect(isAdministrator(user)).toBe(admin);
    expect(cashierAllows(user, JSON.stringify({ gross_profit: false }), 'show_gross_profit', false)).toBe(admin);
  });
});
