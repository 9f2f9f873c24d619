/**
 * Held sales: a cart parked at this till with its customer, note,
 * transaction type and payment channel, to be resumed later by the cashier
 * who held it. They live in the till's side file (`held_sales`), belong to
 * this till and are never uploaded, so they carry a `local_uuid` and no
 * `sync_status`. A held sale is taken out of the table when it is resumed.
 *
 * On resume nothing stored is trusted as current: the customer is read again
 * (by `local_uuid`, else id) and each line's unit is looked up again in the
 * catalogue (`findUnit`), with the price and stock of that moment.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { Row } from '../data/database';
import { getTillDatabase, getTillUuid, runTillSerialized } from '../data/tillFile';
import { nowIso } from '../data/time';
import { newUuid } from '../data/uuid';
import { catalogueItemOf, type CatalogueItem } from './productService';

/** One line of a held sale as it was in the cart. */
export interface HeldLine {
  product_id: number;
  variant_id: number | null;
  package_id: number | null;
  /** The unit's name as shown when it was held. */
  name: string;
  /** The price when it was held (the resumed line takes the price of the moment). */
  price: number;
  /** The quantity as it stood in the field: a number, or the text typed. */
  quantity: number | string;
  discount: number;
}

/** The payment channel and its amounts as chosen when the sale was held. */
export interface HeldPayment {
  paymentMethod: string;
  downPayment: string;
  downPaymentMethod: string;
  split: { cash: string; pos: string; transfer: string; deposit: string };
}

/** The customer as the cart held it: enough to find the row again and to show the name. */
export interface HeldCustomer {
  id: number;
  local_uuid: string | null;
  name: string;
  /** The whole row as the POS held it. */
  row: Record<string, unknown>;
}

export interface HeldSaleInput {
  userId: number | null;
  userName: string | null;
  branchId: BranchId;
  transactionType: string;
  payment: HeldPayment;
  note: string;
  customer: HeldCustomer | null;
  lines: HeldLine[];
  total: number;
}

export interface HeldSale {
  local_uuid: string;
  till_uuid: string;
  user_id: number | null;
  user_name: string | null;
  branch_id: number | null;
  transaction_type: string;
  payment: HeldPayment;
  note: string;
  customer: HeldCustomer | null;
  lines: HeldLine[];
  total_amount: number;
  created_at: string;
}

const EMPTY_PAYMENT: HeldPayment = { paymentMethod: '', downPayment: '', downPaymentMethod: 'cash', split: { cash: '', pos: '', transfer: '', deposit: '' } };

function parsed<T>(text: unknown, fallback: T): T {
  if (typeof text !== 'string' || text === '') return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

function toHeldSale(row: Row): HeldSale {
  const payment = parsed<HeldPayment>(row.payment, EMPTY_PAYMENT);
  const customerRow = parsed<Record<string, unknown> | null>(row.customer, null);
  return {
    local_uuid: String(row.local_uuid),
    till_uuid: String(row.till_uuid),
    user_id: row.user_id === null || row.user_id === undefined ? null : Number(row.user_id),
    user_name: (row.user_name as string | null) ?? null,
    branch_id: row.branch_id === null || row.branch_id === undefined ? null : Number(row.branch_id),
    transaction_type: String(row.transaction_type),
    payment: { ...EMPTY_PAYMENT, ...payment, split: { ...EMPTY_PAYMENT.split, ...(payment.split ?? {}) } },
    note: (row.note as string | null) ?? '',
    customer:
      row.customer_id === null || row.customer_id === undefined
        ? null
        : {
            id: Number(row.customer_id),
            local_uuid: (row.customer_local_uuid as string | null) ?? null,
            name: (row.customer_name as string | null) ?? '',
            row: customerRow ?? {},
          },
    lines: parsed<HeldLine[]>(row.lines, []),
    total_amount: Number(row.total_amount) || 0,
    created_at: String(row.created_at),
  };
}

/** A unit's rows in one branch, or in every branch when it has none; price as the catalogue search takes it. */
const UNIT_SQL =
  'SELECT p.id, p.name, p.type, pv.id AS variant_id, pv.name AS variant_name, pp.id AS package_id, pp.package_name, ' +
  'bi.id AS inventory_id, COALESCE(bi.quantity, 0) AS stock, bi.status AS status, ' +
  'COALESCE(bi.selling_price, (SELECT s.selling_price FROM branch_inventories s WHERE s.product_id = p.id ' +
  'AND s.product_variant_id IS pv.id AND s.product_package_id IS pp.id AND s.selling_price IS NOT NULL ' +
  'ORDER BY s.id LIMIT 1), 0) AS price, ' +
  "(SELECT COUNT(*) FROM product_variants v WHERE p.type = 'variable' AND v.product_id = p.id) AS variant_count, " +
  "(SELECT COUNT(*) FROM product_packages k WHERE p.type = 'packaged' AND k.product_id = p.id) AS package_count " +
  'FROM products p ' +
  'LEFT JOIN product_variants pv ON pv.id = ? AND pv.product_id = p.id ' +
  'LEFT JOIN product_packages pp ON pp.id = ? AND pp.product_id = p.id ' +
  'LEFT JOIN branch_inventories bi ON bi.product_id = p.id AND bi.product_variant_id IS pv.id AND bi.product_package_id IS pp.id ';

interface UnitRow {
  id: number;
  name: string;
  type: string;
  variant_id: number | null;
  variant_name: string | null;
  package_id: number | null;
  package_name: string | null;
  inventory_id: number | null;
  stock: number;
  status: string | null;
  price: number;
  variant_count: number;
  package_count: number;
}

export class HeldSaleService {
  /** Parks a sale; resolves with its `local_uuid`. */
  static async hold(input: HeldSaleInput): Promise<string> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const uuid = newUuid();
    await runTillSerialized(async () => {
      await db.execute(
        'INSERT INTO held_sales (local_uuid, till_uuid, user_id, user_name, branch_id, transaction_type, payment_method, payment, note, ' +
          'customer_id, customer_local_uuid, customer_name, customer, lines, line_count, total_amount, created_at) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [
          uuid,
          till,
          input.userId,
          input.userName,
          branchNumber(input.branchId),
          input.transactionType,
          input.payment.paymentMethod,
          JSON.stringify(input.payment),
          input.note,
          input.customer ? input.customer.id : null,
          input.customer?.local_uuid ?? null,
          input.customer?.name ?? null,
          input.customer ? JSON.stringify(input.customer.row) : null,
          JSON.stringify(input.lines),
          input.lines.length,
          input.total,
          nowIso(),
        ],
      );
    });
    return uuid;
  }

  /** The sales this cashier held in this branch, oldest first. */
  static async list(userId: number | null, branchId: BranchId): Promise<HeldSale[]> {
    const db = await getTillDatabase();
    const rows = await db.select<Row>('SELECT * FROM held_sales WHERE user_id IS ? AND branch_id IS ? ORDER BY created_at, rowid', [
      userId,
      branchNumber(branchId),
    ]);
    return rows.map(toHeldSale);
  }

  /** One held sale, or null when it is no longer held. */
  static async get(localUuid: string): Promise<HeldSale | null> {
    const db = await getTillDatabase();
    const rows = await db.select<Row>('SELECT * FROM held_sales WHERE local_uuid = ?', [localUuid]);
    return rows.length > 0 ? toHeldSale(rows[0]) : null;
  }

  /** Takes a held sale out (it was resumed); answers whether it was there. */
  static async remove(localUuid: string): Promise<boolean> {
    const db = await getTillDatabase();
    let removed = false;
    await runTillSerialized(async () => {
      const result = await db.execute('DELETE FROM held_sales WHERE local_uuid = ?', [localUuid]);
      removed = result.rowsAffected > 0;
    });
    return removed;
  }

  /**
   * The unit as the catalogue search finds it in the branch now, or null
   * when it is no longer sold there: the product, variant or package is
   * gone, the product no longer sells that way (a plain product that now has
   * variants, say), or its rows in the branch are all inactive.
   */
  static async findUnit(productId: number, variantId: number | null, packageId: number | null, branchId: BranchId): Promise<CatalogueItem | null> {
    const branch = branchNumber(branchId);
    const db = await getDatabase();
    const rows = await db.select<UnitRow>(
      `${UNIT_SQL}${branch !== null ? 'AND bi.branch_id = ? ' : ''}WHERE p.id = ? ORDER BY bi.quantity, bi.selling_price, bi.status, bi.id`,
      branch !== null ? [variantId, packageId, branch, productId] : [variantId, packageId, productId],
    );
    if (rows.length === 0) return null;
    const first = rows[0];
    if ((variantId !== null) !== (first.variant_id !== null) || (packageId !== null) !== (first.package_id !== null)) return null;
    // A product sold as variants (or packages) is a unit only through one of them.
    if (variantId === null && first.type === 'variable' && Number(first.variant_count) > 0) return null;
    if (packageId === null && first.type === 'packaged' && Number(first.package_count) > 0) return null;
    if (variantId !== null && first.type !== 'variable') return null;
    if (packageId !== null && first.type !== 'packaged') return null;
    const row = rows.find((r) => (r.status ?? 'active') === 'active');
    if (!row) return null;
    return catalogueItemOf(row);
  }
}
