/**
 * Download merge of the customer list, in one write block. A customer with
 * changes the cloud has not accepted yet (`sync_status` 0) keeps the till's
 * copy; every other downloaded customer replaces the local row with the
 * cloud's balances and is in step again. Local customers the download does
 * not mention stay.
 */
import { replaceRecords } from '../../data/bulkInsert';
import { getDatabase, runSerialized } from '../../data/connection';
import { SYNCED } from '../../data/tables';
import { customerRowsToWrite } from './rules/customers';
import { allOf, type Records } from './rules/values';
import type { RemoteCustomer } from '../protocol';
import { checkpoint, listOf, type MergeWatch } from './groups';

/** Writes the downloaded customers, skipping those with unsent local changes. */
export async function mergeCustomers(customers: Records<RemoteCustomer> | null | undefined, watch?: MergeWatch): Promise<void> {
  const list = allOf(listOf(customers));
  if (list.length === 0) return;
  const db = await getDatabase();
  checkpoint(watch);
  await runSerialized(async () => {
    // Called off while a checkout held the lock: nothing is written.
    if (watch?.stopped?.()) return;
    const pending = await db.select<{ id: number }>('SELECT id FROM customers WHERE sync_status = 0');
    await replaceRecords(db, SYNCED.customers, customerRowsToWrite(list, new Set(pending.map((row) => String(row.id)))));
  });
  checkpoint(watch);
  watch?.report?.({ kind: 'customers', done: list.length, total: list.length });
}
