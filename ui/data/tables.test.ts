/** The table descriptions against the schema the till creates, through the real SQL plug-in. */
import { describe, expect, it } from 'vitest';
import { rows, useTill } from '../test-support/till';
import { replaceRecords } from './bulkInsert';
import { getDatabase, runSerialized } from './connection';
import { SYNCED, insertHead, rowOf } from './tables';

useTill();

describe('synced table descriptions', () => {
  it.each(Object.values(SYNCED).map((table) => [table.name, table] as const))('%s names only columns of the table, each once', async (name, table) => {
    const columns = (await rows<{ name: string }>(`PRAGMA table_info(${name})`)).map((c) => c.name);
    expect(columns.length).toBeGreaterThan(0);
    expect(table.columns.filter((c) => !columns.includes(c))).toEqual([]);
    expect(new Set(table.columns).size).toBe(table.columns.length);
  });

  it('turns a record into values in column order and writes it back under the same names', async () => {
    const record = { id: 7, name: 'Fuel', description: null, updated_at: 't' };
    expect(rowOf(SYNCED.expense_categories, record)).toEqual([7, 'Fuel', null, 't']);
    expect(insertHead(SYNCED.expense_categories, true)).toBe('INSERT OR REPLACE INTO expense_categories (id, name, description, updated_at) VALUES');
    const db = await getDatabase();
    await runSerialized(() => replaceRecords(db, SYNCED.expense_categories, [record, { ...record, id: 8, name: 'Rent' }]));
    expect(await rows('SELECT id, name, description, updated_at FROM expense_categories ORDER BY id')).toEqual([record, { ...record, id: 8, name: 'Rent' }]);
  });
});
