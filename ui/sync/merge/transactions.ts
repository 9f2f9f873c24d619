/**
 * Download merge of the history: sales, returns, estimates, repayments,
 * deposits and previous-credit payments, family after family.
 *
 * Every family goes the same way: the local keys of rows that already carry
 * a cloud id are read once before the family starts, then the records go in
 * groups of 40, one write block each, each record followed by its children.
 * Replacing a parent row deletes its children (ON DELETE CASCADE), so a
 * downloaded record ends up with exactly the children the cloud sent. Nothing
 * local is deleted except the children of replaced rows.
 */
import { getDatabase } from '../../data/connection';
import type { Database, Statement } from '../../data/database';
import { SYNCED, type LedgerTable, type RecordOf } from '../../data/tables';
import { childKey, ledgerKey, newMergeKey, remoteKeyMap, transactionKey, type RemoteKeyMap } from './rules/keys';
import {
  creditLinkRow,
  creditPaymentLinks,
  creditPaymentRow,
  estimateLineRow,
  estimateLines,
  estimateRow,
  ledgerRow,
  lineRow,
  paymentRow,
  paymentsOf,
  returnLineRow,
  returnLines,
  returnPaymentRow,
  returnRow,
  saleLines,
  saleRow,
} from './rules/transactions';
import type { RemoteLedgerRecord, RemoteTransactions } from '../protocol';
import { Batch, inGroups, listOf, type DownloadKind, type MergeWatch, type Streamed } from './groups';
import { lengthOf, type Records } from './rules/values';

type Keyed = { id?: unknown; local_uuid?: unknown };

/** One family of the history: its parent table and how one record becomes rows. */
interface Family<R extends Keyed> {
  kind: DownloadKind;
  table: 'sales' | 'sale_returns' | 'estimates' | 'credit_payments';
  records: Records<R>;
  /** Adds the record's parent row (keyed `key`) and its children. */
  add(batch: Batch, record: R, key: string): void;
  /** Runs before the group is written, given the keys of rows the group replaces. */
  beforeWrite?(db: Database, batch: Batch, replacedKeys: string[]): Promise<void>;
}

/** Cloud id → local key of the table's rows that already carry a cloud id. */
async function keysOf(db: Database, table: string): Promise<RemoteKeyMap> {
  return remoteKeyMap(await db.select(`SELECT remote_id, local_uuid FROM ${table} WHERE remote_id IS NOT NULL`));
}

async function mergeFamily<R extends Keyed>(db: Database, family: Family<R>, watch?: MergeWatch): Promise<void> {
  if (lengthOf(family.records) === 0) return;
  const known = await keysOf(db, family.table);
  await inGroups(family.records, family.kind, watch, async (group): Promise<Statement[]> => {
    const batch = new Batch();
    const replacedKeys: string[] = [];
    for (const record of group) {
      let made = false;
      const key = transactionKey(record, known, () => {
        made = true;
        return newMergeKey();
      });
      // Only rows already on the till can be replaced; keys made just now are new.
      if (!made) replacedKeys.push(key);
      family.add(batch, record, key);
    }
    await family.beforeWrite?.(db, batch, replacedKeys);
    return batch.statements();
  });
}

/**
 * Replacing a sale deletes its allocation rows; those of repayments not yet
 * uploaded are read first and written back, or the repayment would lose them.
 */
async function keepPendingAllocations(db: Database, batch: Batch, replacedKeys: string[]): Promise<void> {
  if (replacedKeys.length === 0) return;
  const pending = await db.select<RecordOf<typeof SYNCED.credit_payment_sales>>(
    'SELECT cps.* FROM credit_payment_sales cps JOIN credit_payments cp ON cps.credit_payment_local_uuid = cp.local_uuid ' +
      `WHERE cp.sync_status = 0 AND cps.sale_local_uuid IN (${replacedKeys.map(() => '?').join(', ')})`,
    replacedKeys,
  );
  for (const link of pending) batch.add(SYNCED.credit_payment_sales, link);
}

async function mergeLedger(
  db: Database,
  table: LedgerTable,
  kind: DownloadKind,
  records: Records<RemoteLedgerRecord>,
  watch?: MergeWatch,
): Promise<void> {
  if (lengthOf(records) === 0) return;
  const known = await keysOf(db, table.name);
  await inGroups(records, kind, watch, (group) => {
    const batch = new Batch();
    for (const record of group) batch.add(table, ledgerRow(record, ledgerKey(record, known)));
    return batch.statements();
  });
}

/** Merges the downloaded history, family by family; called off, it stops at the next group boundary. */
export async function mergeTransactions(
  transactions: Streamed<RemoteTransactions> | null | undefined,
  watch?: MergeWatch,
): Promise<void> {
  const tx = transactions ?? {};
  const db = await getDatabase();

  await mergeFamily(db, {
    kind: 'sales',
    table: 'sales',
    records: listOf(tx.sales),
    add(batch, sale, key) {
      batch.add(SYNCED.sales, saleRow(sale, key));
      for (const line of saleLines(sale)) batch.add(SYNCED.sale_items, lineRow(line, childKey(line, newMergeKey), key));
      for (const payment of paymentsOf(sale)) batch.add(SYNCED.sale_payments, paymentRow(payment, childKey(payment, newMergeKey), key));
    },
    beforeWrite: keepPendingAllocations,
  }, watch);

  await mergeFamily(db, {
    kind: 'returns',
    table: 'sale_returns',
    records: listOf(tx.returns),
    add(batch, ret, key) {
      batch.add(SYNCED.sale_returns, returnRow(ret, key));
      for (const line of returnLines(ret)) batch.add(SYNCED.sale_return_items, returnLineRow(line, childKey(line, newMergeKey), key));
      for (const payment of paymentsOf(ret)) {
        batch.add(SYNCED.sale_return_payments, returnPaymentRow(payment, childKey(payment, newMergeKey), key));
      }
    },
  }, watch);

  await mergeFamily(db, {
    kind: 'estimates',
    table: 'estimates',
    records: listOf(tx.estimates),
    add(batch, estimate, key) {
      batch.add(SYNCED.estimates, estimateRow(estimate, key));
      for (const line of estimateLines(estimate)) {
        batch.add(SYNCED.estimate_items, estimateLineRow(line, childKey(line, newMergeKey), key));
      }
    },
  }, watch);

  const creditPayments = listOf(tx.credit_payments);
  // Read after the sales above were written: a repayment links to sales of this same download.
  const salesByRemoteId = lengthOf(creditPayments) > 0 ? await keysOf(db, 'sales') : new Map<string, string>();
  await mergeFamily(db, {
    kind: 'credit_payments',
    table: 'credit_payments',
    records: creditPayments,
    add(batch, payment, key) {
      batch.add(SYNCED.credit_payments, creditPaymentRow(payment, key));
      for (const link of creditPaymentLinks(payment)) {
        const row = creditLinkRow(link, newMergeKey, key, salesByRemoteId);
        if (row) batch.add(SYNCED.credit_payment_sales, row);
      }
    },
  }, watch);

  await mergeLedger(db, SYNCED.customer_deposits, 'customer_deposits', listOf(tx.customer_deposits), watch);
  await mergeLedger(db, SYNCED.customer_previous_credit_payments, 'previous_credit_payments', listOf(tx.previous_credit_payments), watch);
}
