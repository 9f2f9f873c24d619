/**
 * The upload queue: every record the till holds that the cloud has not
 * accepted yet, as the entries the cloud receives, and the count of them
 * that the header and the Sync Center show.
 *
 * The queue is read inside a write block so that it never catches a checkout
 * half written (a sale without its payments, or one about to be rolled back).
 * Child rows are read with one query per table for all pending parents (the
 * child tables have no index on their parent key, so one query per parent
 * would scan the table each time). The count is one statement of counts and
 * takes no lock: it reads no child rows and is refreshed after every run.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Database, Row } from '../data/database';
import type { CreditPaymentEntryData, PendingSyncEntry } from './protocol';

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


const PENDING_COUNT =
  'SELECT ' +
  [
    'SELECT COUNT(*) FROM sales WHERE sync_status = 0',
    'SELECT COUNT(*) FROM sale_returns WHERE sync_status = 0',
    'SELECT COUNT(*) FROM estimates WHERE sync_status = 0',
    'SELECT COUNT(*) FROM credit_payments WHERE sync_status = 0',
    'SELECT COUNT(*) FROM expense_records WHERE sync_status = 0',
    'SELECT COUNT(*) FROM sale_payments sp JOIN sales s ON sp.sale_local_uuid = s.local_uuid WHERE sp.sync_status = 0 AND s.sync_status = 1',
    'SELECT COUNT(*) FROM customers WHERE sync_status = 0',
    'SELECT COUNT(*) FROM customer_deposits WHERE sync_status = 0',
    'SELECT COUNT(*) FROM customer_previous_credit_payments WHERE sync_status = 0',
  ]
    .map((count) => `(${count})`)
    .join(' + ') +
  ' as n';

/** How many entries `getPendingSync` would list, counted by the database; one statement, no lock. */
export async function countPending(): Promise<number> {
  const db = await getDatabase();
  const [row] = await db.select<{ n: number }>(PENDING_COUNT);
  return Number(row?.n ?? 0);
}

const CUSTOMER_BEARING = new Set(['sale', 'return', 'estimate', 'credit_payment', 'customer_deposit', 'previous_credit_payment']);

/**
 * The queue as it reads once customers registered here took their cloud ids
 * (`moved`: old id → cloud id): every entry that names a moved customer names
 * the cloud id instead, as the database rows already do. Other entries are
 * returned unchanged.
 */
export function withCustomerIds(queue: PendingSyncEntry[], moved: ReadonlyMap<number, number>): PendingSyncEntry[] {
  if (moved.size === 0) return queue;
  return queue.map((entry) => {
    if (!CUSTOMER_BEARING.has(entry.type)) return entry;
    const data = entry.data as { customer_id?: unknown };
    const next = moved.get(Number(data.customer_id));
    if (next === undefined || data.customer_id === null || data.customer_id === undefined) return entry;
    return { ...entry, data: { ...entry.data, customer_id: next } } as PendingSyncEntry;
  });
}
