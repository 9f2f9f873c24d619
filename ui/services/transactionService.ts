/**
 * Sales, returns and estimates as the checkout records them on the till.
 *
 * Each save writes its header, lines, payments, stock movements and balance
 * changes in one write block (one transaction: a failure leaves no part of
 * the record behind), keys every row with a fresh uuid and queues the record
 * for upload (`sync_status` 0). Nothing is validated here; the checkout does
 * that. The service also lists the latest transactions of a branch.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Database, SqlValue } from '../data/database';
import { nowIso } from '../data/time';
import { newUuid } from '../data/uuid';
import { getPendingSync, markSynced, markSyncedMany, syncTransactionsFromRemote } from './transactionSync';
import { ProductService } from './productService';

/** One item line of a sale, return or estimate. */
export interface LineInput {
  product_id: number;
  variant_id?: number | null;
  package_id?: number | null;
  quantity: number;
  unit_price: number;
  discount?: number | null;
  margin?: number | null;
  /** Returns only: the money refunded for the line. */
  refund_amount?: number | null;
}

/** One entry of a split payment. */
export interface SplitPayment {
  method: string;
  amount: number;
}

export interface SaleInput {
  business_id: number | null;
  user_id: number | null;
  branch_id: number | string | null;
  customer_id: number | null;
  status: string;
  credit_status: string;
  total_amount: number;
  amount_due: number;
  total_margin: number;
  total_discount: number;
  note?: string | null;
  payment_method: string;
  paid_amount: number;
  partial_payment_method?: string | null;
  multiple_payments?: SplitPayment[] | null;
  items: LineInput[];
}

export interface ReturnInput {
  business_id: number | null;
  branch_id: number | string | null;
  user_id: number | null;
  customer_id: number | null;
  total_refund: number;
  total_discount: number;
  total_margin: number;
  note?: string | null;
  payment_method?: string | null;
  items: LineInput[];
}

export interface EstimateInput {
  user_id: number | null;
  branch_id: number | string | null;
  customer_id: number | null;
  total_amount: number;
  total_margin: number;
  note?: string | null;
  status?: string | null;
  items: LineInput[];
}

/** One row of the recent-transactions card. */
export interface RecentTransaction {
  id: number | null;
  local_uuid: string;
  date: string;
  total: number;
  status: string;
  type: 'sale' | 'return' | 'estimate';
  subtype: 'Credit Sale' | 'Cash Sale' | 'Return' | 'Estimate';
}

function idOrNull(value: number | null | undefined): number | null {
  return value ? value : null;
}

function noteOrNull(value: string | null | undefined): string | null {
  return value === null || value === undefined || value === '' ? null : value;
}

function lineValues(line: LineInput): { variant: number | null; pkg: number | null; margin: number; discount: number } {
  return {
    variant: idOrNull(line.variant_id),
    pkg: idOrNull(line.package_id),
    margin: line.margin ?? 0,
    discount: line.discount ?? 0,
  };
}

function isCreditSale(sale: SaleInput): boolean {
  return sale.status === 'credit' || sale.payment_method === 'credit';
}

/**
 * The credit status stored for a sale: a credit sale with nothing left to pay
 * (the down payment covered the total) is "paid"; otherwise as the checkout
 * passed it.
 */
function storedCreditStatus(sale: SaleInput): string {
  if (isCreditSale(sale) && !((sale.amount_due ?? 0) > 0)) return 'paid';
  return sale.credit_status;
}

async function insertSalePayment(
  db: Database,
  saleUuid: string,
  method: string,
  amount: SqlValue,
  now: string,
): Promise<void> {
  await db.execute(
    'INSERT INTO sale_payments (local_uuid, remote_id, sale_local_uuid, payment_method, amount, created_at, sync_status) VALUES (?, NULL, ?, ?, ?, ?, 0)',
    [newUuid(), saleUuid, method, amount, now],
  );
}

export class TransactionService {
  static getPendingSync = getPendingSync;
  static markSynced = markSynced;
  static markSyncedMany = markSyncedMany;
  static syncFromRemote = syncTransactionsFromRemote;
  /**
   * Records a sale: header, lines (each taking its quantity off the branch's
   * stock), payments (split entries above 0; a credit sale's down payment
   * when above 0; else one payment of the total) and the customer's balance
   * (credit raises the debt by the amount due; a deposit payment or the
   * deposit share of a split lowers the deposit balance). Returns its uuid.
   */
  static async saveSale(sale: SaleInput): Promise<string> {
    await getDatabase();
    const uuid = newUuid();
    const now = nowIso();
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute(
        'INSERT INTO sales (local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, total_margin, total_discount, note, payment_method, created_at, updated_at, sync_status) ' +
          'VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid,
          sale.business_id ?? null,
          sale.user_id ?? null,
          sale.branch_id ?? null,
          sale.customer_id ?? null,
          sale.status,
          storedCreditStatus(sale),
          sale.total_amount,
          sale.amount_due,
          sale.total_margin,
          sale.total_discount,
          noteOrNull(sale.note),
          sale.payment_method,
          now,
          now,
        ],
      );
      for (const line of sale.items) {
        const { variant, pkg, margin, discount } = lineValues(line);
        await db.execute(
          'INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, margin, discount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
          [newUuid(), uuid, line.product_id, variant, pkg, line.quantity, line.unit_price, margin, discount],
        );
        await ProductService.updateStock(line.product_id, variant, pkg, line.quantity, sale.branch_id);
      }

      const split = sale.multiple_payments;
      if (sale.payment_method === 'multiple' && split) {
        for (const entry of split) {
          if (entry.amount > 0) await insertSalePayment(db, uuid, entry.method, entry.amount, now);
        }
      } else if (sale.payment_method === 'credit') {
        if (sale.paid_amount > 0) {
          await insertSalePayment(db, uuid, sale.partial_payment_method || 'cash', sale.paid_amount, now);
        }
      } else {
        await insertSalePayment(db, uuid, sale.payment_method, sale.total_amount, now);
      }

      if (sale.customer_id !== null && sale.customer_id !== undefined) {
        if (isCreditSale(sale)) {
          await db.execute('UPDATE customers SET credit_balance = credit_balance + ? WHERE id = ?', [
            sale.amount_due ?? 0,
            sale.customer_id,
          ]);
        } else if (sale.payment_method === 'deposit') {
          await db.execute('UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?', [
            sale.total_amount ?? 0,
            sale.customer_id,
          ]);
        } else if (sale.payment_method === 'multiple' && split) {
          const depositShare = split.find((entry) => entry.method === 'deposit');
          if (depositShare && depositShare.amount > 0) {
            await db.execute('UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?', [
              depositShare.amount,
              sale.customer_id,
            ]);
          }
        }
      }
    });
    return uuid;
  }

  /**
   * Records a return: header, lines (each putting its quantity back on the
   * branch's stock), exactly one refund payment of the whole refund, and the
   * customer's balance (a credit refund lowers the debt, never below 0; a
   * deposit refund raises the deposit balance). Returns its uuid.
   */
  static async saveReturn(ret: ReturnInput): Promise<string> {
    await getDatabase();
    const uuid = newUuid();
    const now = nowIso();
    const method = ret.payment_method || 'cash';
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute(
        'INSERT INTO sale_returns (local_uuid, remote_id, business_id, branch_id, user_id, customer_id, total_refund, total_discount, total_margin, note, created_at, updated_at, sync_status) ' +
          'VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid,
          ret.business_id ?? null,
          ret.branch_id ?? null,
          ret.user_id ?? null,
          ret.customer_id ?? null,
          ret.total_refund,
          ret.total_discount,
          ret.total_margin,
          noteOrNull(ret.note),
          now,
          now,
        ],
      );
      for (const line of ret.items) {
        const { variant, pkg, margin, discount } = lineValues(line);
        await db.execute(
          'INSERT INTO sale_return_items (local_uuid, return_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, discount, margin, refund_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
          [
            newUuid(),
            uuid,
            line.product_id,
            variant,
            pkg,
            line.quantity,
            line.unit_price,
            discount,
            margin,
            line.refund_amount ?? null,
          ],
        );
        await ProductService.updateStock(line.product_id, variant, pkg, -line.quantity, ret.branch_id);
      }
      await db.execute(
        'INSERT INTO sale_return_payments (local_uuid, remote_id, return_local_uuid, payment_method, amount, created_at, sync_status) VALUES (?, NULL, ?, ?, ?, ?, 0)',
        [newUuid(), uuid, method, ret.total_refund, now],
      );
      if (ret.customer_id !== null && ret.customer_id !== undefined) {
        if (method === 'credit') {
          await db.execute(
            'UPDATE customers SET credit_balance = CASE WHEN credit_balance - ? < 0 THEN 0 ELSE credit_balance - ? END WHERE id = ?',
            [ret.total_refund, ret.total_refund, ret.customer_id],
          );
        } else if (method === 'deposit') {
          await db.execute('UPDATE customers SET deposit_balance = deposit_balance + ? WHERE id = ?', [
            ret.total_refund,
            ret.customer_id,
          ]);
        }
      }
    });
    return uuid;
  }

  /** Records an estimate: its header ("open" unless given) and lines, nothing else. Returns its uuid. */
  static async saveEstimate(estimate: EstimateInput): Promise<string> {
    await getDatabase();
    const uuid = newUuid();
    const now = nowIso();
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute(
        'INSERT INTO estimates (local_uuid, remote_id, user_id, branch_id, customer_id, total_amount, total_margin, note, status, created_at, updated_at, sync_status) ' +
          'VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid,
          estimate.user_id ?? null,
          estimate.branch_id ?? null,
          estimate.customer_id ?? null,
          estimate.total_amount,
          estimate.total_margin,
          noteOrNull(estimate.note),
          estimate.status || 'open',
          now,
          now,
        ],
      );
      for (const line of estimate.items) {
        const { variant, pkg, margin, discount } = lineValues(line);
        await db.execute(
          'INSERT INTO estimate_items (local_uuid, estimate_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, margin, discount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
          [newUuid(), uuid, line.product_id, variant, pkg, line.quantity, line.unit_price, margin, discount],
        );
      }
    });
    return uuid;
  }

  /**
   * The newest sales, returns and estimates together, newest first, at most
   * `limit`. With a branch id (not blank, "null" or "undefined") only that
   * branch's.
   */
  static async getRecent(limit = 10, branchId?: number | string | null): Promise<RecentTransaction[]> {
    const text = branchId === null || branchId === undefined ? '' : String(branchId);
    const filtered = text !== '' && text.toLowerCase() !== 'null' && text.toLowerCase() !== 'undefined';
    let branchValue: SqlValue = null;
    if (filtered) {
      const parsed = Number.parseInt(text, 10);
      branchValue = Number.isNaN(parsed) ? (branchId as SqlValue) : parsed;
    }
    const where = filtered ? ' WHERE branch_id = ?' : '';
    const sql =
      'SELECT * FROM (' +
      "SELECT local_uuid, remote_id as id, created_at as date, total_amount as total, status, 'sale' as type, " +
      "CASE WHEN status = 'credit' THEN 'Credit Sale' ELSE 'Cash Sale' END as subtype FROM sales" +
      where +
      ' UNION ALL ' +
      "SELECT local_uuid, remote_id as id, created_at as date, total_refund as total, 'returned' as status, 'return' as type, 'Return' as subtype FROM sale_returns" +
      where +
      ' UNION ALL ' +
      "SELECT local_uuid, remote_id as id, created_at as date, total_amount as total, status, 'estimate' as type, 'Estimate' as subtype FROM estimates" +
      where +
      ') ORDER BY date DESC LIMIT ?';
    const params: SqlValue[] = filtered ? [branchValue, branchValue, branchValue, limit] : [limit];
    const db = await getDatabase();
    return db.select<RecentTransaction>(sql, params);
  }
}
