/**
 * Applying what the cloud accepted: each accepted record is marked in step
 * (`sync_status` 1) and takes the cloud's id; a sale's or return's payments
 * are marked with it; a customer registered here takes its cloud id
 * everywhere it is named; an edited customer is cleared by its own id.
 *
 * A result counts as accepted when the cloud stored it, or refused it as a
 * record it already holds (a resend after a lost answer).
 *
 * One rule for every path: `markSynced` (one record) is `markSyncedMany` of a
 * list of one. A record type the till does not know is an error and nothing
 * of that answer is marked.
 */
import { getDatabase, runSerialized } from '../data/connection';
import { chunk } from './merge/rules/values';
import type { UploadResult } from './protocol';

const DUPLICATE_MARKERS = ['duplicate', 'already exists', 'sqlstate[23000]', 'integrity constraint', 'unique constraint'];

/** A result is accepted when it is "synced" or the cloud refused it as a record it already holds. */
export function isAcceptedResult(result: UploadResult | null | undefined): boolean {
  if (!result) return false;
  if (result.status === 'synced') return true;
  const message = typeof result.message === 'string' ? result.message.toLowerCase() : '';
  return DUPLICATE_MARKERS.some((marker) => message.includes(marker));
}

/** One record the cloud accepted. */
export interface AcceptedRecord {
  localUuid: string | null;
  remoteId: number | null;
  /** The entry type; "sale" when absent. */
  type?: string;
  /**
   * For "customer_update": the row's `updated_at` when the update was queued.
   * An edit saved after it (a newer stamp) keeps the customer queued so the
   * next run sends it; when absent the customer is cleared unconditionally.
   */
  queuedUpdatedAt?: string | null;
}

/** Entry types marked by one statement on their table by `local_uuid`. */
const MARKED_BY_KEY: Record<string, string> = {
  sale: 'sales',
  sales: 'sales',
  return: 'sale_returns',
  estimate: 'estimates',
  credit_payment: 'credit_payments',
  expense: 'expense_records',
  sale_payment: 'sale_payments',
  customer_deposit: 'customer_deposits',
  previous_credit_payment: 'customer_previous_credit_payments',
};

/** Tables whose `customer_id` follows a customer when the cloud gives it its id. */
const CUSTOMER_REFERENCES = [
  'sales',
  'credit_payments',
  'estimates',
  'sale_returns',
  'customer_deposits',
  'customer_previous_credit_payments',
] as const;

/**
 * Gives the customer registered here under `localUuid` its cloud id and
 * marks it in step; when its old id was negative, every sale, repayment,
 * estimate, return, deposit and previous-credit payment of the customer
 * moves to the cloud id as well, all in one write block. An unknown uuid
 * changes nothing. When the cloud id is already taken the block fails with
 * the database's error and nothing changes.
 */
export async function markCustomerSynced(localUuid: string, remoteId: number): Promise<void> {
  await runSerialized(async () => {
    const db = await getDatabase();
    const rows = await db.select<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [localUuid]);
    if (rows.length === 0) return;
    const oldId = rows[0].id;
    await db.execute('UPDATE customers SET id = ?, sync_status = 1 WHERE local_uuid = ?', [remoteId, localUuid]);
    if (oldId < 0) {
      for (const table of CUSTOMER_REFERENCES) {
        await db.execute(`UPDATE ${table} SET customer_id = ? WHERE customer_id = ?`, [remoteId, oldId]);
      }
    }
  });
}

/**
 * `markCustomerSynced`, after removing a downloaded copy of the same customer
 * that already holds the cloud id (the upload's answer was lost and a
 * download ran before the resend): otherwise the id could never be taken and
 * every later upload would stop at this customer. The till's own row is
 * kept, since it carries the balances moved offline; the next download
 * brings the cloud's. Returns the customer's id before the change, or null
 * when no customer holds `localUuid`.
 */
export async function adoptCloudCustomerId(localUuid: string, remoteId: number): Promise<number | null> {
  const db = await getDatabase();
  const [mine] = await db.select<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [localUuid]);
  if (mine && Number(mine.id) !== Number(remoteId)) {
    await runSerialized(async () => {
      await db.execute('DELETE FROM customers WHERE id = ? AND (local_uuid IS NULL OR local_uuid <> ?)', [remoteId, localUuid]);
    });
  }
  await markCustomerSynced(localUuid, remoteId);
  return mine ? Number(mine.id) : null;
}

/**
 * Applies every accepted record of one upload answer: new customers one by
 * one (`adoptCloudCustomerId`, only when the cloud sent their id), then all
 * others in a single write block: each row by its key, then the payments of
 * the marked sales and returns with one statement per 500 parents (the
 * payment tables have no index on their parent key, so a statement per sale
 * would scan them once per sale). Throws, marking nothing, when a record has
 * a type the till does not know.
 */
export async function markSyncedMany(records: AcceptedRecord[]): Promise<void> {
  for (const { type = 'sale' } of records) {
    if (type !== 'customer' && type !== 'customer_update' && !(type in MARKED_BY_KEY)) {
      throw new Error(`Cannot mark a record of unknown type "${type}" as synced`);
    }
  }
  const rest: AcceptedRecord[] = [];
  for (const record of records) {
    if (record.type !== 'customer') rest.push(record);
    else if (record.remoteId !== null && record.remoteId !== undefined && record.localUuid) {
      await adoptCloudCustomerId(record.localUuid, record.remoteId);
    }
  }
  if (rest.length === 0) return;
  const db = await getDatabase();
  await runSerialized(async () => {
    const sales: string[] = [];
    const returns: string[] = [];
    for (const { localUuid, remoteId, type = 'sale', queuedUpdatedAt } of rest) {
      if (type === 'customer_update') {
        if (queuedUpdatedAt === undefined) {
          await db.execute('UPDATE customers SET sync_status = 1 WHERE id = ?', [remoteId]);
        } else {
          await db.execute('UPDATE customers SET sync_status = 1 WHERE id = ? AND updated_at IS ?', [remoteId, queuedUpdatedAt]);
        }
        continue;
      }
      const table = MARKED_BY_KEY[type];
      await db.execute(`UPDATE ${table} SET sync_status = 1, remote_id = ? WHERE local_uuid = ?`, [remoteId, localUuid]);
      if (table === 'sales' && localUuid) sales.push(localUuid);
      if (table === 'sale_returns' && localUuid) returns.push(localUuid);
    }
    for (const [table, parentKey, keys] of [
      ['sale_payments', 'sale_local_uuid', sales],
      ['sale_return_payments', 'return_local_uuid', returns],
    ] as const) {
      for (const part of chunk(keys, 500)) {
        await db.execute(`UPDATE ${table} SET sync_status = 1 WHERE ${parentKey} IN (${part.map(() => '?').join(', ')})`, part);
      }
    }
  });
}

/**
 * Applies one accepted record (see `markSyncedMany`); the type is "sale"
 * when absent. For "customer_update" the remote id is the customer's own id.
 */
export async function markSynced(
  localUuid: string | null,
  remoteId: number | null,
  type: string = 'sale',
  queuedUpdatedAt?: string | null,
): Promise<void> {
  await markSyncedMany([{ localUuid, remoteId, type, queuedUpdatedAt }]);
}
