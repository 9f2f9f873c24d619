/**
 * The backup slice's restore on the paths where the same page carries on
 * after it: a restore whose reload never comes and a refused restore. The
 * host's answer to "backup_restore" is played by the test; SQL goes to the
 * real runner.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDatabase } from '../../data/connection';
import { firstRowsOfDoubledUnits, forgetStockRows, stockUnitKey } from '../../data/stockRows';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { installInvoke } from '../../test-support/testInvoke';
import { addInventory, addProduct, emptyTill } from '../../test-support/till';
import { resetStoreForTests, store, useStore } from '..';

let runner: SqlRunner;
let refusal: string | null;
/** For each backup taken: whether the till's tables were there to copy. */
const tablesAtBackup: boolean[] = [];

async function tablesMade(): Promise<boolean> {
  const found = await runner
    .invoke('plugin:sql|select', { db: 'sqlite:tillwise.db', query: "SELECT name FROM sqlite_schema WHERE name = 'sales'", values: [] })
    .catch(() => []);
  return Array.isArray(found) && found.length === 1;
}

beforeAll(async () => {
  runner = await startSqlRunner();
  installInvoke(async (command, args) => {
    if (command === 'backup_take') {
      tablesAtBackup.push(await tablesMade());
      return { file: '/bk/first.db', name: 'first.db', kind: 'daily', taken_at: new Date().toISOString(), size: 4096, sales: 0, unsynced: 0 };
    }
    if (command === 'backup_list') return { folder: '/bk', backups: [] };
    if (command !== 'backup_restore') return runner.invoke(command, args);
    if (refusal) return Promise.reject(refusal);
    const restored = { file: String(args?.file), name: 'b1.db', kind: 'manual', taken_at: '2026-12-14T10:00:00.000Z', size: 4096, sales: 1, unsynced: 1 };
    return Promise.resolve({ restored, kept: null });
  });
});
afterAll(async () => {
  installInvoke(null);
  await runner.close();
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  resetStoreForTests();
  // Restoring is an administrator's.
  useStore.setState({ user: { id: 1, usertype: 'admin' } });
});

// First in the file: nothing has opened the database yet, as at a till's first start.
describe('the first backup of a new till', () => {
  it('copies the till once its tables are made, not the file being made', async () => {
    expect(await store().backUpIfDue()).not.toBeNull();
    expect(tablesAtBackup).toEqual([true]);
  });
});

describe('a restore on a page that carries on', () => {
  it.each([
    ['a restore whose reload never comes', null, true],
    ['a refused restore', 'could not keep the current database aside, so nothing was restored', false],
  ])('%s forgets the remembered stock rows', async (_label, refused, ok) => {
    const db = await getDatabase();
    await emptyTill();
    forgetStockRows();
    await addProduct({ id: 7, name: 'Rice 50kg' });
    await addInventory({ id: 71, branch_id: 1, product_id: 7 });
    expect((await firstRowsOfDoubledUnits(db)).size).toBe(0);
    // The file now under the page holds the unit twice in the branch.
    await addInventory({ id: 72, branch_id: 1, product_id: 7 });
    expect((await firstRowsOfDoubledUnits(db)).size).toBe(0); // the remembered answer

    refusal = refused;
    expect((await store().restoreFromBackup('/media/usb/tillwise-20261214-100000-000-manual.db')).ok).toBe(ok);
    expect((await firstRowsOfDoubledUnits(db)).get(stockUnitKey(1, 7, null, null))).toBe(71);
    expect(store().backupBusy).toBe(false);
  });
});
