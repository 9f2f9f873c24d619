/**
 * Sales, returns and estimates as the checkout records them on the till.
 *
 * Each save writes its header, lines, payments, stock movements and balance
 * changes in one write block (one transaction: a failure leaves no part of
 * the record behind) sent to the database in one bridge call, keys every row with a fresh uuid and queues the record
 * for upload (`sync_status` 0). Nothing is validated here; the checkout does
 * that. The service also lists the latest transactions of a branch.
 */
import { parseBranchId, type BranchId } from '../data/branch';
import { insertStatement } from '../data/bulkInsert';
import { getDatabase, runSerializedBatch } from '../data/connection';
import type { Database, SqlValue, Statement } from '../data/database';
import { SYNCED, type Cell } from '../data/tables';
import { nowIso } from '../data/time';
import { newUuid } from '../data/uuid';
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
  /** The inventory row the catalogue search read for the unit, when known (see `ProductService.updateStock`). */
  inventory_id?: number | null;
}

/** One entry of a split payment. */
export interface SplitPayment {
  method: string;
  amount: number;
}

/**
 * The customer's id as the till holds it at this moment: read by its uuid
 * when one is given and a row has it, else the id given. Called inside a
 * write block, where no renumbering can come in between.
 */
async function customerIdNow(db: Database, id: number | null, localUuid: string | null | undefined): Promise<number | null> {
  if (id === null || id === undefined || !localUuid) return id ?? null;
  const rows = await db.select<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [localUuid]);
  return rows.length > 0 ? Number(rows[0].id) : id;
}

export interface SaleInput {
  business_id: number | null;
  user_id: number | null;
  branch_id: number | string | null;
  customer_id: number | null;
  /**
   * The customer's own uuid when it has one: the id is then read by it inside
   * the write block, so a sale never lands on an id the cloud has just
   * replaced (a customer registered here is renumbered when it uploads).
   */
  customer_local_uuid?: string | null;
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
  /** As for a sale: the customer's id is read by this uuid inside the write block. */
  customer_local_uuid?: string | null;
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

function salePayment(saleUuid: string, method: string, amount: Cell, now: string): Statement {
  return insertStatement(SYNCED.sale_payments, {
    local_uuid: newUuid(),
    remote_id: null,
    sale_local_uuid: saleUuid,
    payment_method: method,
    amount,
    created_at: now,
    sync_status: 0,
  });
}

export class TransactionService {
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
    await runSerializedBatch(async (db) => {
      sale = { ...sale, customer_id: await customerIdNow(db, sale.customer_id, sale.customer_local_uuid) };
      const statements: Statement[] = [];
      statements.push(
        insertStatement(SYNCED.sales, {
          local_uuid: uuid,
          remote_id: null,
          business_id: sale.business_id ?? null,
          user_id: sale.user_id ?? null,
          branch_id: sale.branch_id ?? null,
          customer_id: sale.customer_id ?? null,
          status: sale.status,
          credit_status: storedCreditStatus(sale),
          total_amount: sale.total_amount,
          amount_due: sale.amount_due,
          total_margin: sale.total_margin,
          total_discount: sale.total_discount,
          note: noteOrNull(sale.note),
          payment_method: sale.payment_method,
          created_at: now,
          updated_at: now,
          sync_status: 0,
        }),
      );
      for (const line of sale.items) {
        const { variant, pkg, margin, discount } = lineValues(line);
        statements.push(
          insertStatement(SYNCED.sale_items, {
            local_uuid: newUuid(),
            sale_local_uuid: uuid,
            product_id: line.product_id,
            product_variant_id: variant,
            product_package_id: pkg,
            quantity: line.quantity,
            unit_price: line.unit_price,
            margin,
            discount,
          }),
          ...(await ProductService.stockMoveStatements(db, {
            productId: line.product_id,
            variantId: variant,
            packageId: pkg,
            quantity: line.quantity,
            branchId: sale.branch_id,
            inventoryId: line.inventory_id,
          })),
        );
      }

      const split = sale.multiple_payments;
      if (sale.payment_method === 'multiple' && split) {
        for (const entry of split) {
          if (entry.amount > 0) statements.push(salePayment(uuid, entry.method, entry.amount, now));
        }
      } else if (sale.payment_method === 'credit') {
        if (sale.paid_amount > 0) {
          statements.push(salePayment(uuid, sale.partial_payment_method || 'cash', sale.paid_amount, now));
        }
      } else {
        statements.push(salePayment(uuid, sale.payment_method, sale.total_amount, now));
      }

      if (sale.customer_id !== null && sale.customer_id !== undefined) {
        if (isCreditSale(sale)) {
          statements.push({
            query: 'UPDATE customers SET credit_balance = credit_balance + ? WHERE id = ?',
            values: [sale.amount_due ?? 0, sale.customer_id],
          });
        } else if (sale.payment_method === 'deposit') {
          statements.push({
            query: 'UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?',
            values: [sale.total_amount ?? 0, sale.customer_id],
          });
        } else if (sale.payment_method === 'multiple' && split) {
          const depositShare = split.find((entry) => entry.method === 'deposit');
          if (depositShare && depositShare.amount > 0) {
            statements.push({
              query: 'UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?',
              values: [depositShare.amount, sale.customer_id],
            });
          }
        }
      }
      return statements;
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
    await runSerializedBatch(async (db) => {
      ret = { ...ret, customer_id: await customerIdNow(db, ret.customer_id, ret.customer_local_uuid) };
      const statements: Statement[] = [];
      statements.push(
        insertStatement(SYNCED.sale_returns, {
          local_uuid: uuid,
          remote_id: null,
          business_id: ret.business_id ?? null,
          branch_id: ret.branch_id ?? null,
          user_id: ret.user_id ?? null,
          customer_id: ret.customer_id ?? null,
          total_refund: ret.total_refund,
          total_discount: ret.total_discount,
          total_margin: ret.total_margin,
          note: noteOrNull(ret.note),
          created_at: now,
          updated_at: now,
          sync_status: 0,
        }),
      );
      for (const line of ret.items) {
        const { variant, pkg, margin, discount } = lineValues(line);
        statements.push(
          insertStatement(SYNCED.sale_return_items, {
            local_uuid: newUuid(),
            return_local_uuid: uuid,
            product_id: line.product_id,
            product_variant_id: variant,
            product_package_id: pkg,
            quantity: line.quantity,
            unit_price: line.unit_price,
            discount,
            margin,
            refund_amount: line.refund_amount ?? null,
          }),
          ...(await ProductService.stockMoveStatements(db, {
            productId: line.product_id,
            variantId: variant,
            packageId: pkg,
            quantity: -line.quantity,
            branchId: ret.branch_id,
            inventoryId: line.inventory_id,
          })),
        );
      }
      statements.push(
        insertStatement(SYNCED.sale_return_payments, {
          local_uuid: newUuid(),
          remote_id: null,
          return_local_uuid: uuid,
          payment_method: method,
          amount: ret.total_refund,
          created_at: now,
          sync_status: 0,
        }),
      );
      if (ret.customer_id !== null && ret.customer_id !== undefined) {
        if (method === 'credit') {
          statements.push({
            query:
              'UPDATE customers SET credit_balance = CASE WHEN credit_balance - ? < 0 THEN 0 ELSE credit_balance - ? END WHERE id = ?',
            values: [ret.total_refund, ret.total_refund, ret.customer_id],
          });
        } else if (method === 'deposit') {
          statements.push({
            query: 'UPDATE customers SET deposit_balance = deposit_balance + ? WHERE id = ?',
            values: [ret.total_refund, ret.customer_id],
          });
        }
      }
      return statements;
    });
    return uuid;
  }

  /** Records an estimate: its header ("open" unless given) and lines, nothing else. Returns its uuid. */
  static async saveEstimate(estimate: EstimateInput): Promise<string> {
    await getDatabase();
    const uuid = newUuid();
    const now = nowIso();
    await runSerializedBatch(() => [
      insertStatement(SYNCED.estimates, {
        local_uuid: uuid,
        remote_id: null,
        user_id: estimate.user_id ?? null,
        branch_id: estimate.branch_id ?? null,
        customer_id: estimate.customer_id ?? null,
        total_amount: estimate.total_amount,
        total_margin: estimate.total_margin,
        note: noteOrNull(estimate.note),
        status: estimate.status || 'open',
        created_at: now,
        updated_at: now,
        sync_status: 0,
      }),
      ...estimate.items.map((line) => {
        const { variant, pkg, margin, discount } = lineValues(line);
        return insertStatement(SYNCED.estimate_items, {
          local_uuid: newUuid(),
          estimate_local_uuid: uuid,
          product_id: line.product_id,
          product_variant_id: variant,
          product_package_id: pkg,
          quantity: line.quantity,
          unit_price: line.unit_price,
          margin,
          discount,
        });
      }),
    ]);
    return uuid;
  }

  /**
   * The newest sales, returns and estimates together, newest first, at most
   * `limit`. With a branch id (not blank, "null" or "undefined") only that
   * branch's.
   */
  static async getRecent(limit = 10, branchId?: BranchId): Promise<RecentTransaction[]> {
    const branchValue = parseBranchId(branchId);
    const filtered = branchValue !== null;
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
