/** The expense merge against the real SQL plug-in. */
import { describe, expect, it } from 'vitest';
import { countOf, rows, useTill } from '../../test-support/till';
import { mergeExpenses } from './expenses';

useTill({ quiet: true });

const record = (id: number, category = 1, extra: Record<string, unknown> = {}) => ({
  id, business_id: 1, branch_id: 3, expense_category_id: category, amount: id * 10, date: '2025-01-02', created_at: 't', updated_at: 't', ...extra,
});

describe('expense merge', () => {
  it('writes categories first, then records keyed by their local_uuid or remote-id, again without duplicates', async () => {
    const expenses = {
      categories: [{ id: 1, name: 'Fuel' }, { id: 2, name: 'Rent', description: 'Shop rent' }],
      records: [record(57), record(58, 2, { local_uuid: 'cloud-58', payment_method: 'pos', note: 'March' }), { ...record(59), expense_category_id: undefined, category_id: 2 }],
    };
    await mergeExpenses(expenses);
    await mergeExpenses(expenses);
    expect(await rows('SELECT local_uuid, remote_id, expense_category_id, payment_method, note, sync_status FROM expense_records ORDER BY remote_id')).toEqual([
      { local_uuid: 'remote-57', remote_id: 57, expense_category_id: 1, payment_method: 'cash', note: null, sync_status: 1 },
      { local_uuid: 'cloud-58', remote_id: 58, expense_category_id: 2, payment_method: 'pos', note: 'March', sync_status: 1 },
      { local_uuid: 'remote-59', remote_id: 59, expense_category_id: 2, payment_method: 'cash', note: null, sync_status: 1 },
    ]);
    expect(await rows('SELECT id, description FROM expense_categories ORDER BY id')).toEqual([
      { id: 1, description: null },
      { id: 2, description: 'Shop rent' },
    ]);
  });

  it('stops at a record whose category is not on the till: its group is not applied, earlier groups stay', async () => {
    const records = Array.from({ length: 60 }, (_, i) => record(i + 1, i === 50 ? 99 : 1));
    await expect(mergeExpenses({ categories: [{ id: 1, name: 'Fuel' }], records })).rejects.toMatch(/FOREIGN KEY/i);
    expect(await countOf('expense_records')).toBe(40);
  });
});
