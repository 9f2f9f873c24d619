/**
 * Download merge of the customer list, in one write block. A customer with
 * changes the cloud has not accepted yet (`sync_status` 0) keeps the till's
 * copy; every other downloaded customer replaces the local row with the
 * cloud's balances and is in step again. Local customers the download does
 * not mention stay.
 */
import { getDatabase, runSerialized } from '../data/connection';
import { insertRows } from '../sync/bulkInsert';
import { customerRowsToWrite } from '../sync/mergeRules';
import type { RemoteCustomer } from '../sync/protocol';
import { CustomerService } from './customerService';

/** Writes the downloaded customers, skipping those with unsent local changes. */
export async function syncCustomersFromRemote(customers: RemoteCustomer[] | null | undefined): Promise<void> {
  const list = Array.isArray(customers) ? customers : [];
  if (list.length === 0) return;
  const db = await getDatabase();
  await runSerialized(async () => {
    const pending = await db.select<{ id: number }>('SELECT id FROM customers WHERE sync_status = 0');
    const rows = customerRowsToWrite(list, new Set(pending.map((row) => String(row.id))));
    await insertRows(
      db,
      'INSERT OR REPLACE INTO customers (id, name, phone, email, deposit_balance, credit_limit, credit_balance, updated_at, sync_status) VALUES',
      rows,
      '1',
    );
  });
}

/**
 * Gives a customer registered on this till its cloud id. When a download has
 * already brought the same customer in under that id (the upload's answer
 * was lost and a download ran before the resend), that downloaded copy is
 * removed first: otherwise the id could never be taken and every later
 * upload would stop at this customer. The till's own row is kept, since it
 * carries the balances moved offline; the next download brings the cloud's.
 */
export async function adoptCloudCustomerId(localUuid: string, remoteId: number): Promise<void> {
  const db = await getDatabase();
  const [mine] = await db.select<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [localUuid]);
  if (mine && Number(mine.id) !== Number(remoteId)) {
    await runSerialized(async () => {
      await db.execute('DELETE FROM customers WHERE id = ? AND (local_uuid IS NULL OR local_uuid <> ?)', [remoteId, localUuid]);
    });
  }
  await CustomerService.markSynced(localUuid, remoteId);
}
