/**
 * The transaction side of synchronisation: the upload queue, the marking of
 * records the cloud accepted, and the download merge of the history.
 *
 * The queue is read inside a write block so that it never catches a checkout
 * half written (a sale without its payments, or one about to be rolled back).
 *
 * The download writes each family (sales, returns, estimates, repayments,
 * deposits, previous-credit payments) in groups of 40 records, one write
 * block (transaction) per group, each record followed by its children.
 * Replacing a parent row deletes its children (ON DELETE CASCADE), so a
 * downloaded record ends up with exactly the children the cloud sent.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Database, Row } from '../data/database';
import { insertRows } from '../sync/bulkInsert';
import {
  childKey,
  chunk,
  creditLinkRow,
  creditPaymentLinks,
  creditPaymentRow,
  estimateLines,
  estimateRow,
  ledgerKey,
  ledgerRow,
  lineRow,
  newMergeKey,
  paymentRow,
  paymentsOf,
  remoteKeyMap,
  returnLineRow,
  returnLines,
  returnRow,
  saleLines,
  saleRow,
  transactionKey,
  type SqlRow,
} from '../sync/mergeRules';
import type { CreditPaymentEntryData, PendingSyncEntry, RemoteLedgerRecord, RemoteTransactions } from '../sync/protocol';
import { adoptCloudCustomerId } from './customerSync';

type KeyRow = { remote_id: unknown; local_uuid: unknown };

/** The child rows of every pending parent, grouped by parent key, each group in table order. */
async function childrenOf(db: Database, table: string, parentKey: string, parentTable: string): Promise<Map<string, Row[]>> {
  const groups = new Map<string, Row[]>();
  const rows = await db.select(
    `SELECT c.* FROM ${table} c JOIN ${parentTable} p ON c.${parentKey} = p.local_uuid WHERE p.sync_status = 0 ORDER BY c.rowid`,
  );
  for (const row of rows) {
    const key = row[parentKey] as string;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(row);
  }
  return groups;
}

async function readPendingSync(db: Database): Promise<PendingSyncEntry[]> {
  const entries: PendingSyncEntry[] = [];

  // Children are read with one query per table for all pending parents (the child tables have
  // no index on their parent key, so one query per parent would scan the table each time).
  const saleItems = await childrenOf(db, 'sale_items', 'sale_local_uuid', 'sales');
  const salePayments = await childrenOf(db, 'sale_payments', 'sale_local_uuid', 'sales');
  const repaid = new Map<string, number>();
  for (const row of await db.select<{ sale_local_uuid: string; applied: number }>(
    'SELECT cps.sale_local_uuid, SUM(cps.amount_applied) as applied FROM credit_payment_sales cps ' +
      'JOIN sales s ON cps.sale_local_uuid = s.local_uuid WHERE s.sync_status = 0 GROUP BY cps.sale_local_uuid',
  )) {
    repaid.set(row.sale_local_uuid, Number(row.applied ?? 0));
  }
  for (const sale of await db.select('SELECT * FROM sales WHERE sync_status = 0')) {
    const key = sale.local_uuid as string;
    const row = asSold(sale, repaid.get(key) ?? 0);
    entries.push({ type: 'sale', local_uuid: key, data: { ...row, items: saleItems.get(key) ?? [], payments: salePayments.get(key) ?? [] } });
  }
  const returnItems = await childrenOf(db, 'sale_return_items', 'return_local_uuid', 'sale_returns');
  const returnPayments = await childrenOf(db, 'sale_return_payments', 'return_local_uuid', 'sale_returns');
  for (const ret of await db.select('SELECT * FROM sale_returns WHERE sync_status = 0')) {
    const key = ret.local_uuid as string;
    entries.push({ type: 'return', local_uuid: key, data: { ...ret, items: returnItems.get(key) ?? [], payments: returnPayments.get(key) ?? [] } });
  }
  const estimateItems = await childrenOf(db, 'estimate_items', 'estimate_local_uuid', 'estimates');
  for (const estimate of await db.select('SELECT * FROM estimates WHERE sync_status = 0')) {
    const key = estimate.local_uuid as string;
    entries.push({ type: 'estimate', local_uuid: key, data: { ...estimate, items: estimateItems.get(key) ?? [] } });
  }
  const links = new Map<string, Row[]>();
  for (const row of await db.select(
    'SELECT cps.*, s.remote_id AS linked_sale_remote_id FROM credit_payment_sales cps ' +
      'JOIN credit_payments cp ON cps.credit_payment_local_uuid = cp.local_uuid ' +
      'LEFT JOIN sales s ON s.local_uuid = cps.sale_local_uuid WHERE cp.sync_status = 0 ORDER BY cps.rowid',
  )) {
    const { linked_sale_remote_id: saleId, ...link } = row;
    const key = link.credit_payment_local_uuid as string;
    if (!links.has(key)) links.set(key, []);
    links.get(key)!.push({ ...link, sale_id: saleId ?? null });
  }
  for (const payment of await db.select('SELECT * FROM credit_payments WHERE sync_status = 0')) {
    const key = payment.local_uuid as string;
    const salesPivot = (links.get(key) ?? []) as CreditPaymentEntryData['sales_pivot'];
    entries.push({ type: 'credit_payment', local_uuid: key, data: { ...payment, sales_pivot: salesPivot } });
  }
  for (const expense of await db.select('SELECT * FROM expense_records WHERE sync_status = 0')) {
    entries.push({ type: 'expense', local_uuid: expense.local_uuid as string, data: expense });
  }
  const orphanPayments = await db.select(
    'SELECT sp.*, s.remote_id AS linked_sale_remote_id FROM sale_payments sp JOIN sales s ON sp.sale_local_uuid = s.local_uuid ' +
      'WHERE sp.sync_status = 0 AND s.sync_status = 1',
  );
  for (const { linked_sale_remote_id: saleId, ...payment } of orphanPayments) {
    entries.push({ type: 'sale_payment', local_uuid: payment.local_uuid as string, data: { ...payment, sale_id: (saleId as number | null) ?? null } });
  }
  for (const customer of await db.select('SELECT * FROM customers WHERE sync_status = 0')) {
    const [pending] = await db.select<{ effect: number | null }>(PENDING_DEBT_EFFECT, [customer.id as number]);
    const fields = {
      name: customer.name,
      phone: customer.phone,
      email: customer.email,
      credit_limit: customer.credit_limit,
      previous_credit_balance: debtBeforePendingRecords(customer.credit_balance, pending?.effect),
      address: null,
    };
    const localUuid = (customer.local_uuid as string | null) ?? null;
    if (Number(customer.id) < 0) entries.push({ type: 'customer', local_uuid: localUuid, data: fields });
    else {
      const queuedAt = (customer.updated_at as string | null) ?? null;
      entries.push({ type: 'customer_update', local_uuid: localUuid, data: { id: Number(customer.id), ...fields }, updated_at: queuedAt });
    }
  }
  for (const deposit of await db.select('SELECT * FROM customer_deposits WHERE sync_status = 0')) {
    entries.push({ type: 'customer_deposit', local_uuid: deposit.local_uuid as string, data: ledgerData(deposit) });
  }
  for (const payment of await db.select('SELECT * FROM customer_previous_credit_payments WHERE sync_status = 0')) {
    entries.push({ type: 'previous_credit_payment', local_uuid: payment.local_uuid as string, data: ledgerData(payment) });
  }
  return entries;
}

/**
 * How much the customer's records still waiting for upload moved the debt on
 * this till: credit sales (their amount due when sold, before repayments
 * lowered it), less repayments, previous-credit payments and refunds to
 * credit. The cloud books each of these again when it receives them.
 */
const PENDING_DEBT_EFFECT =
  'SELECT ' +
  "COALESCE((SELECT SUM(s.amount_due + COALESCE((SELECT SUM(cps.amount_applied) FROM credit_payment_sales cps WHERE cps.sale_local_uuid = s.local_uuid), 0)) FROM sales s WHERE s.customer_id = ?1 AND s.sync_status = 0 AND (s.status = 'credit' OR s.payment_method = 'credit')), 0) " +
  '- COALESCE((SELECT SUM(total_payment) FROM credit_payments WHERE customer_id = ?1 AND sync_status = 0), 0) ' +
  '- COALESCE((SELECT SUM(amount) FROM customer_previous_credit_payments WHERE customer_id = ?1 AND sync_status = 0), 0) ' +
  "- COALESCE((SELECT SUM(r.total_refund) FROM sale_returns r WHERE r.customer_id = ?1 AND r.sync_status = 0 AND EXISTS (SELECT 1 FROM sale_return_payments rp WHERE rp.return_local_uuid = r.local_uuid AND rp.payment_method = 'credit')), 0) " +
  'as effect';

/**
 * The debt a customer upload states: the till's balance without what the
 * queued records will add or take off once the cloud books them, so the cloud
 * ends at the till's balance instead of counting those records twice. Never
 * below 0 (a debt cannot be negative).
 */
export function debtBeforePendingRecords(creditBalance: unknown, pendingEffect: unknown): number {
  const balance = Number(creditBalance ?? 0) || 0;
  const effect = Number(pendingEffect ?? 0) || 0;
  return Math.max(0, balance - effect);
}

/**
 * A sale as it was rung up. Repayments recorded on the till lower a credit
 * sale's amount due in place; the cloud books each repayment itself (and sets
 * the sale's amount due from the repayment's allocation), so the sale goes up
 * with the amount due it was sold with, or the cloud would take the repayment
 * off the customer's debt twice.
 */
export function asSold(sale: Row, repaid: number): Row {
  if (!(repaid > 0)) return sale;
  const amountDue = Number(sale.amount_due ?? 0) + repaid;
  return { ...sale, amount_due: amountDue, credit_status: amountDue > 0 ? 'partially_paid' : sale.credit_status };
}

function ledgerData(row: Row) {
  return { customer_id: row.customer_id, amount: row.amount, payment_method: row.payment_method, description: row.description };
}

/**
 * Every record waiting for upload, as the entries the cloud receives: sales,
 * returns, estimates, repayments, expenses, stray sale payments, customers
 * (new and edited), deposits and previous-credit payments, in that order.
 * Only reads.
 */
export async function getPendingSync(): Promise<PendingSyncEntry[]> {
  const db = await getDatabase();
  let entries: PendingSyncEntry[] = [];
  await runSerialized(async () => {
    entries = await readPendingSync(db);
  });
  return entries;
}

const SINGLE_STATEMENT_TABLES: Record<string, string> = {
  estimate: 'estimates',
  credit_payment: 'credit_payments',
  expense: 'expense_records',
  sale_payment: 'sale_payments',
  customer_deposit: 'customer_deposits',
  previous_credit_payment: 'customer_previous_credit_payments',
};

/**
 * Applies one record the cloud accepted: its `sync_status` becomes 1 and it
 * takes the cloud's id. A sale's or return's payments are marked with it;
 * a new customer takes its cloud id everywhere; an edited customer is
 * marked by its own id, passed as `remoteId`.
 */
export async function markSynced(
  localUuid: string | null,
  remoteId: number | null,
  type: string = 'sale',
  queuedUpdatedAt?: string | null,
): Promise<void> {
  if (type === 'customer') {
    if (remoteId !== null && remoteId !== undefined && localUuid) await adoptCloudCustomerId(localUuid, remoteId);
    return;
  }
  const db = await getDatabase();
  await runSerialized(async () => {
    if (type === 'customer_update') {
      // An edit saved while its update was on the way has a newer stamp and
      // stays queued, so the next run sends it.
      if (queuedUpdatedAt === undefined) {
        await db.execute('UPDATE customers SET sync_status = 1 WHERE id = ?', [remoteId]);
      } else {
        await db.execute('UPDATE customers SET sync_status = 1 WHERE id = ? AND updated_at IS ?', [remoteId, queuedUpdatedAt]);
      }
    } else if (type === 'sale' || type === 'sales') {
      await db.execute('UPDATE sales SET sync_status = 1, remote_id = ? WHERE local_uuid = ?', [remoteId, localUuid]);
      await db.execute('UPDATE sale_payments SET sync_status = 1 WHERE sale_local_uuid = ?', [localUuid]);
    } else if (type === 'return') {
      await db.execute('UPDATE sale_returns SET sync_status = 1, remote_id = ? WHERE local_uuid = ?', [remoteId, localUuid]);
      await db.execute('UPDATE sale_return_payments SET sync_status = 1 WHERE return_local_uuid = ?', [localUuid]);
    } else {
      const table = SINGLE_STATEMENT_TABLES[type] ?? 'sales';
      await db.execute('UPDATE ' + table + ' SET sync_status = 1, remote_id = ? WHERE local_uuid = ?', [remoteId, localUuid]);
    }
  });
}

export interface AcceptedRecord {
  localUuid: string | null;
  remoteId: number | null;
  type?: string;
}

/**
 * Applies every record of one upload answer that the cloud accepted, as
 * `markSynced` does one by one, but in a single write block: each row by its
 * key, then the payments of the marked sales and returns with one statement
 * per 500 parents (the payment tables have no index on their parent key, so a
 * statement per sale would scan them once per sale). New customers still go
 * through `markSynced`.
 */
export async function markSyncedMany(records: AcceptedRecord[]): Promise<void> {
  const rest: AcceptedRecord[] = [];
  for (const record of records) {
    if (record.type === 'customer') await markSynced(record.localUuid, record.remoteId, 'customer');
    else rest.push(record);
  }
  if (rest.length === 0) return;
  const db = await getDatabase();
  await runSerialized(async () => {
    const sales: string[] = [];
    const returns: string[] = [];
    for (const { localUuid, remoteId, type = 'sale' } of rest) {
      if (type === 'customer_update') {
        await db.execute('UPDATE customers SET sync_status = 1 WHERE id = ?', [remoteId]);
        continue;
      }
      const table = type === 'sale' || type === 'sales' ? 'sales' : type === 'return' ? 'sale_returns' : (SINGLE_STATEMENT_TABLES[type] ?? 'sales');
      await db.execute('UPDATE ' + table + ' SET sync_status = 1, remote_id = ? WHERE local_uuid = ?', [remoteId, localUuid]);
      if ((type === 'sale' || type === 'sales') && localUuid) sales.push(localUuid);
      if (type === 'return' && localUuid) returns.push(localUuid);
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

async function keysOf(db: Database, table: string): Promise<Map<string, string>> {
  return remoteKeyMap(await db.select<KeyRow>(`SELECT remote_id, local_uuid FROM ${table} WHERE remote_id IS NOT NULL`));
}

function linkRowOf(link: Row): SqlRow {
  return [
    link.local_uuid as string,
    link.credit_payment_local_uuid as string,
    link.sale_local_uuid as string,
    link.amount_applied as number,
    link.remaining_balance as number,
    link.payment_status as string,
    link.created_at as string,
  ];
}

function listOf<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

async function mergeLedger(db: Database, table: string, records: RemoteLedgerRecord[]): Promise<void> {
  if (records.length === 0) return;
  const known = await keysOf(db, table);
  for (const group of chunk(records)) {
    await runSerialized(async () => {
      await insertRows(
        db,
        `INSERT OR REPLACE INTO ${table} (local_uuid, remote_id, customer_id, staff_id, branch_id, business_id, amount, payment_method, description, created_at, updated_at, sync_status) VALUES`,
        group.map((record) => ledgerRow(record, ledgerKey(record, known))),
        '1',
      );
    });
  }
}

/** Merges the downloaded history; nothing local is deleted except children of replaced rows. */
export async function syncTransactionsFromRemote(transactions: RemoteTransactions | null | undefined): Promise<void> {
  const tx = transactions ?? {};
  const db = await getDatabase();

  const sales = listOf(tx.sales);
  if (sales.length > 0) {
    const known = await keysOf(db, 'sales');
    for (const group of chunk(sales)) {
      await runSerialized(async () => {
        const headers: SqlRow[] = [];
        const items: SqlRow[] = [];
        const payments: SqlRow[] = [];
        const keyIsNew: boolean[] = [];
        for (const sale of group) {
          let made = false;
          const key = transactionKey(sale, known, () => {
            made = true;
            return newMergeKey();
          });
          keyIsNew.push(made);
          headers.push(saleRow(sale, key));
          for (const line of saleLines(sale)) items.push(lineRow(line, childKey(line, newMergeKey), key));
          for (const payment of paymentsOf(sale)) payments.push(paymentRow(payment, childKey(payment, newMergeKey), key));
        }
        // Replacing a sale deletes its allocation rows; those of repayments not yet
        // uploaded are kept and written back, or the repayment would lose them.
        // Only rows already on the till can be replaced; keys made just now are new.
        const keys = group.map((_sale, i) => (keyIsNew[i] ? null : (headers[i][0] as string))).filter((k): k is string => k !== null);
        const pendingLinks =
          keys.length === 0
            ? []
            : await db.select(
                'SELECT cps.* FROM credit_payment_sales cps JOIN credit_payments cp ON cps.credit_payment_local_uuid = cp.local_uuid ' +
                  `WHERE cp.sync_status = 0 AND cps.sale_local_uuid IN (${keys.map(() => '?').join(', ')})`,
                keys,
              );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sales (local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, total_margin, total_discount, note, payment_method, created_at, updated_at, sync_status) VALUES',
          headers,
          '1',
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, margin, discount) VALUES',
          items,
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sale_payments (local_uuid, remote_id, sale_local_uuid, payment_method, amount, created_at, sync_status) VALUES',
          payments,
          '1',
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO credit_payment_sales (local_uuid, credit_payment_local_uuid, sale_local_uuid, amount_applied, remaining_balance, payment_status, created_at) VALUES',
          pendingLinks.map(linkRowOf),
        );
      });
    }
  }

  const returns = listOf(tx.returns);
  if (returns.length > 0) {
    const known = await keysOf(db, 'sale_returns');
    for (const group of chunk(returns)) {
      await runSerialized(async () => {
        const headers: SqlRow[] = [];
        const items: SqlRow[] = [];
        const payments: SqlRow[] = [];
        for (const ret of group) {
          const key = transactionKey(ret, known, newMergeKey);
          headers.push(returnRow(ret, key));
          for (const line of returnLines(ret)) items.push(returnLineRow(line, childKey(line, newMergeKey), key));
          for (const payment of paymentsOf(ret)) payments.push(paymentRow(payment, childKey(payment, newMergeKey), key));
        }
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sale_returns (local_uuid, remote_id, business_id, branch_id, user_id, customer_id, total_refund, total_discount, total_margin, note, created_at, updated_at, sync_status) VALUES',
          headers,
          '1',
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sale_return_items (local_uuid, return_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, discount, margin, refund_amount) VALUES',
          items,
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO sale_return_payments (local_uuid, remote_id, return_local_uuid, payment_method, amount, created_at, sync_status) VALUES',
          payments,
          '1',
        );
      });
    }
  }

  const estimates = listOf(tx.estimates);
  if (estimates.length > 0) {
    const known = await keysOf(db, 'estimates');
    for (const group of chunk(estimates)) {
      await runSerialized(async () => {
        const headers: SqlRow[] = [];
        const items: SqlRow[] = [];
        for (const estimate of group) {
          const key = transactionKey(estimate, known, newMergeKey);
          headers.push(estimateRow(estimate, key));
          for (const line of estimateLines(estimate)) items.push(lineRow(line, childKey(line, newMergeKey), key));
        }
        await insertRows(
          db,
          'INSERT OR REPLACE INTO estimates (local_uuid, remote_id, user_id, branch_id, customer_id, total_amount, total_margin, note, status, created_at, updated_at, sync_status) VALUES',
          headers,
          '1',
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO estimate_items (local_uuid, estimate_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, margin, discount) VALUES',
          items,
        );
      });
    }
  }

  const creditPayments = listOf(tx.credit_payments);
  if (creditPayments.length > 0) {
    const known = await keysOf(db, 'credit_payments');
    // Read after the sales above were written: a repayment links to sales of this same download.
    const salesByRemoteId = await keysOf(db, 'sales');
    for (const group of chunk(creditPayments)) {
      await runSerialized(async () => {
        const headers: SqlRow[] = [];
        const links: SqlRow[] = [];
        for (const payment of group) {
          const key = transactionKey(payment, known, newMergeKey);
          headers.push(creditPaymentRow(payment, key));
          for (const link of creditPaymentLinks(payment)) {
            const row = creditLinkRow(link, newMergeKey, key, salesByRemoteId);
            if (row) links.push(row);
          }
        }
        await insertRows(
          db,
          'INSERT OR REPLACE INTO credit_payments (local_uuid, remote_id, customer_id, user_id, branch_id, business_id, payment_method, total_payment, note, created_at, updated_at, sync_status) VALUES',
          headers,
          '1',
        );
        await insertRows(
          db,
          'INSERT OR REPLACE INTO credit_payment_sales (local_uuid, credit_payment_local_uuid, sale_local_uuid, amount_applied, remaining_balance, payment_status, created_at) VALUES',
          links,
        );
      });
    }
  }

  await mergeLedger(db, 'customer_deposits', listOf(tx.customer_deposits));
  await mergeLedger(db, 'customer_previous_credit_payments', listOf(tx.previous_credit_payments));
}
