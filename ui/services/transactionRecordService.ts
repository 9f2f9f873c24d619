/**
 * Reading back and removing a till's recorded transactions: the receipt
 * details of a sale, return or estimate, a sale's lines as a return cart, a
 * record with its named lines for sharing, and the local deletion of a
 * record.
 *
 * Returns are tied to their sale only by the note that starting a return
 * writes ("Refund for Sale Reference: " and the sale's first eight uuid
 * characters); the details of a sale count every return whose note holds
 * that reference. Everything here reads the local database, except
 * `deleteLocally`, which runs under the write lock.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Database, Row, SqlValue } from '../data/database';
import type { CatalogueItem } from './productService';

export type RecordType = 'sale' | 'sales' | 'return' | 'estimate';

/** Who prints: the shop and the signed-in user, as the interface holds them. */
export interface DetailsContext {
  businessName?: string | null;
  address?: string | null;
  phone?: string | null;
  email?: string | null;
  staffName?: string | null;
  branches: ReadonlyArray<{ id: number | string; name: string }>;
}

export interface DetailsItem {
  name: string;
  quantity: number;
  price: number;
  discount: number;
  current_quantity: number;
  has_returns: boolean;
}

export interface ReturnSummary {
  has_returns: boolean;
  return_count: number;
  total_returned_quantity: number;
  total_return_amount: number;
}

export interface CreditInfo {
  previous_balance: number;
  current_purchase: number;
  new_balance: number;
}

export interface DetailsTransaction {
  id: string | number;
  date: string;
  customer_name: string;
  type: 'sale' | 'return' | 'estimate';
  payment_status: string;
  credit_status?: string | null;
  total_amount: number;
  total_discount: number;
  amount_paid: number;
  remaining_balance: number;
  note: string | null;
  credit_info?: CreditInfo | null;
  original_sale_id?: string | null;
}

/** Everything a receipt is made from. */
export interface TransactionDetails {
  business: {
    name: string;
    address: string;
    phone: string;
    email: string;
    branch_name: string;
    has_multiple_branches: boolean;
  };
  transaction: DetailsTransaction | null;
  items: DetailsItem[];
  return_summary: ReturnSummary | null;
  payment_methods: Record<string, number>;
  staff_name: string;
}

/** A stored line named by its product, as the WhatsApp text lists it. */
export interface SharedLine {
  name: string;
  quantity: number;
  unit_price: number;
  discount: number;
}

/** A stored sale, return or estimate with its named lines. */
export interface SharedRecord {
  record: Row;
  lines: SharedLine[];
}

/** A line of a past sale made ready for the return cart. */
export interface ReturnCartLine {
  product: CatalogueItem;
  quantity: number;
  discount: number;
}

const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};
const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

/** `remote_id`, else the first eight characters of the local uuid. */
function displayId(row: Row): string | number {
  const remote = row.remote_id;
  if (remote !== null && remote !== undefined && remote !== '') return remote as number | string;
  return text(row.local_uuid).substring(0, 8);
}

function localDate(iso: unknown): string {
  const when = new Date(text(iso));
  return Number.isNaN(when.getTime()) ? text(iso) : when.toLocaleString('en-NG');
}

function branchName(context: DetailsContext, branchId: unknown): string {
  const found = context.branches.find((b) => String(b.id) === String(branchId));
  return found?.name || 'Main Branch';
}

function businessOf(context: DetailsContext, branchId: unknown): TransactionDetails['business'] {
  return {
    name: context.businessName || 'Tillwise Business',
    address: context.address ?? '',
    phone: context.phone ?? '',
    email: context.email ?? '',
    branch_name: branchName(context, branchId),
    has_multiple_branches: context.branches.length > 1,
  };
}

/** Product names by id, read in one statement. */
async function productNames(db: Database, ids: unknown[]): Promise<Map<number, string>> {
  const unique = [...new Set(ids.filter((id) => id !== null && id !== undefined).map(Number))];
  const names = new Map<number, string>();
  if (unique.length === 0) return names;
  const marks = unique.map(() => '?').join(', ');
  const rows = await db.select<{ id: number; name: string }>(`SELECT id, name FROM products WHERE id IN (${marks})`, unique);
  for (const row of rows) names.set(Number(row.id), row.name);
  return names;
}

async function customerRow(db: Database, customerId: unknown): Promise<{ name: string; credit_balance: number } | null> {
  if (customerId === null || customerId === undefined) return null;
  const rows = await db.select<{ name: string; credit_balance: number }>('SELECT name, credit_balance FROM customers WHERE id = ?', [
    customerId as SqlValue,
  ]);
  return rows[0] ?? null;
}

const unitKey = (line: Row): string =>
  `${text(line.product_id)}|${text(line.product_variant_id)}|${text(line.product_package_id)}`;

/** Lines kept as stored: nothing returned against them. */
function plainItems(lines: Row[], names: Map<number, string>): DetailsItem[] {
  return lines.map((line) => ({
    name: names.get(Number(line.product_id)) ?? 'Product Line',
    quantity: num(line.quantity),
    price: num(line.unit_price),
    discount: num(line.discount),
    current_quantity: num(line.quantity),
    has_returns: false,
  }));
}

async function saleDetails(db: Database, uuid: string, context: DetailsContext): Promise<TransactionDetails | null> {
  const sale = (await db.select<Row>('SELECT * FROM sales WHERE local_uuid = ?', [uuid]))[0];
  if (!sale) return null;
  const lines = await db.select<Row>('SELECT * FROM sale_items WHERE sale_local_uuid = ?', [uuid]);
  const customer = await customerRow(db, sale.customer_id);

  const returns = await db.select<Row>('SELECT * FROM sale_returns WHERE note LIKE ?', [`%${uuid.substring(0, 8)}%`]);
  const summary: ReturnSummary = { has_returns: returns.length > 0, return_count: returns.length, total_returned_quantity: 0, total_return_amount: 0 };
  const returned = new Map<string, number>();
  for (const ret of returns) {
    summary.total_return_amount += num(ret.total_refund);
    const returnLines = await db.select<Row>('SELECT * FROM sale_return_items WHERE return_local_uuid = ?', [ret.local_uuid as string]);
    for (const line of returnLines) {
      summary.total_returned_quantity += num(line.quantity);
      returned.set(unitKey(line), (returned.get(unitKey(line)) ?? 0) + num(line.quantity));
    }
  }

  const names = await productNames(db, lines.map((l) => l.product_id));
  const items: DetailsItem[] = lines.map((line) => {
    const back = returned.get(unitKey(line)) ?? 0;
    return {
      name: names.get(Number(line.product_id)) ?? 'Product Line',
      quantity: num(line.quantity),
      price: num(line.unit_price),
      discount: num(line.discount),
      current_quantity: num(line.quantity) - back,
      has_returns: back > 0,
    };
  });

  const payments = await db.select<{ payment_method: string; amount: number }>(
    'SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = ?',
    [uuid],
  );
  const paymentMethods: Record<string, number> = {};
  for (const p of payments) paymentMethods[p.payment_method] = (paymentMethods[p.payment_method] ?? 0) + num(p.amount);
  if (payments.length === 0 && sale.payment_method) paymentMethods[text(sale.payment_method)] = num(sale.total_amount);

  const balance = num(customer?.credit_balance);
  const isCredit = sale.status === 'credit';
  return {
    business: businessOf(context, sale.branch_id),
    transaction: {
      id: displayId(sale),
      date: localDate(sale.created_at),
      customer_name: customer?.name || 'Walk-in Customer',
      type: 'sale',
      payment_status: text(sale.status),
      credit_status: (sale.credit_status as string | null) ?? null,
      total_amount: num(sale.total_amount),
      total_discount: num(sale.total_discount),
      amount_paid: num(sale.total_amount) - num(sale.amount_due),
      remaining_balance: num(sale.amount_due),
      note: (sale.note as string | null) ?? null,
      credit_info: isCredit
        ? { previous_balance: balance - num(sale.amount_due), current_purchase: num(sale.total_amount), new_balance: balance }
        : null,
    },
    items,
    return_summary: summary,
    payment_methods: paymentMethods,
    staff_name: context.staffName || 'Staff',
  };
}

/** The sale reference a return's note names, or null. */
export function saleReferenceInNote(note: unknown): string | null {
  const match = /Reference:\s*([0-9a-fA-F]+)/.exec(text(note));
  return match ? match[1] : null;
}

async function returnDetails(db: Database, uuid: string, context: DetailsContext): Promise<TransactionDetails | null> {
  const ret = (await db.select<Row>('SELECT * FROM sale_returns WHERE local_uuid = ?', [uuid]))[0];
  if (!ret) return null;
  const lines = await db.select<Row>('SELECT * FROM sale_return_items WHERE return_local_uuid = ?', [uuid]);
  const customer = await customerRow(db, ret.customer_id);
  const names = await productNames(db, lines.map((l) => l.product_id));
  const refunds = await db.select<Row>('SELECT * FROM sale_return_payments WHERE return_local_uuid = ?', [uuid]);
  const method = refunds.length > 0 ? text(refunds[0].payment_method) : 'cash';
  return {
    business: businessOf(context, ret.branch_id),
    transaction: {
      id: displayId(ret),
      date: localDate(ret.created_at),
      customer_name: customer?.name || 'Walk-in Customer',
      type: 'return',
      payment_status: 'returned',
      total_amount: num(ret.total_refund),
      total_discount: num(ret.total_discount),
      amount_paid: num(ret.total_refund),
      remaining_balance: 0,
      note: (ret.note as string | null) ?? null,
      original_sale_id: saleReferenceInNote(ret.note),
    },
    items: plainItems(lines, names),
    return_summary: {
      has_returns: true,
      return_count: 1,
      total_returned_quantity: lines.reduce((sum, l) => sum + num(l.quantity), 0),
      total_return_amount: num(ret.total_refund),
    },
    payment_methods: { [method]: num(ret.total_refund) },
    staff_name: context.staffName || 'Staff',
  };
}

async function estimateDetails(db: Database, uuid: string, context: DetailsContext): Promise<TransactionDetails | null> {
  const est = (await db.select<Row>('SELECT * FROM estimates WHERE local_uuid = ?', [uuid]))[0];
  if (!est) return null;
  const lines = await db.select<Row>('SELECT * FROM estimate_items WHERE estimate_local_uuid = ?', [uuid]);
  const customer = await customerRow(db, est.customer_id);
  const names = await productNames(db, lines.map((l) => l.product_id));
  return {
    business: businessOf(context, est.branch_id),
    transaction: {
      id: displayId(est),
      date: localDate(est.created_at),
      customer_name: customer?.name || 'Walk-in Customer',
      type: 'estimate',
      payment_status: 'estimate',
      total_amount: num(est.total_amount),
      total_discount: 0,
      amount_paid: 0,
      remaining_balance: num(est.total_amount),
      note: (est.note as string | null) ?? null,
    },
    items: plainItems(lines, names),
    return_summary: null,
    payment_methods: {},
    staff_name: context.staffName || 'Staff',
  };
}

const TABLES = {
  sale: { header: 'sales', lines: 'sale_items', key: 'sale_local_uuid', total: 'total_amount' },
  return: { header: 'sale_returns', lines: 'sale_return_items', key: 'return_local_uuid', total: 'total_refund' },
  estimate: { header: 'estimates', lines: 'estimate_items', key: 'estimate_local_uuid', total: 'total_amount' },
} as const;

function tableKind(type: RecordType | string): keyof typeof TABLES | null {
  if (type === 'sale' || type === 'sales') return 'sale';
  if (type === 'return' || type === 'estimate') return type;
  return null;
}

export class TransactionRecordService {
  /**
   * The receipt details of a sale ("sale" or "sales"), return or estimate, or
   * null when the type is unknown, the record does not exist or the database
   * fails (logged as "Error loading transaction details:"). Never throws.
   */
  static async loadDetails(localUuid: string, type: RecordType | string, context: DetailsContext): Promise<TransactionDetails | null> {
    const kind = tableKind(type);
    if (!kind) return null;
    try {
      const db = await getDatabase();
      if (kind === 'sale') return await saleDetails(db, localUuid, context);
      if (kind === 'return') return await returnDetails(db, localUuid, context);
      return await estimateDetails(db, localUuid, context);
    } catch (error) {
      console.error('Error loading transaction details:', error);
      return null;
    }
  }

  /**
   * A stored sale, return or estimate with its lines named by their product
   * ("Product Line" when the product has left the catalogue), or null when
   * there is no such record. Database failures reject.
   */
  static async getRecordWithLines(localUuid: string, type: RecordType | string): Promise<SharedRecord | null> {
    const kind = tableKind(type);
    if (!kind) return null;
    const t = TABLES[kind];
    const db = await getDatabase();
    const record = (await db.select<Row>(`SELECT * FROM ${t.header} WHERE local_uuid = ?`, [localUuid]))[0];
    if (!record) return null;
    const lines = await db.select<Row>(`SELECT * FROM ${t.lines} WHERE ${t.key} = ?`, [localUuid]);
    const names = await productNames(db, lines.map((l) => l.product_id));
    return {
      record,
      lines: lines.map((l) => ({
        name: names.get(Number(l.product_id)) ?? 'Product Line',
        quantity: num(l.quantity),
        unit_price: num(l.unit_price),
        discount: num(l.discount),
      })),
    };
  }

  /**
   * A sale's header and its lines turned into return-cart lines at the
   * recorded price, quantity and discount; lines whose product has left the
   * catalogue are skipped. Null when the sale does not exist.
   */
  static async getSaleForReturn(localUuid: string): Promise<{ sale: Row; lines: ReturnCartLine[] } | null> {
    const db = await getDatabase();
    const sale = (await db.select<Row>('SELECT * FROM sales WHERE local_uuid = ?', [localUuid]))[0];
    if (!sale) return null;
    const saleLines = await db.select<Row>('SELECT * FROM sale_items WHERE sale_local_uuid = ?', [localUuid]);
    const lines: ReturnCartLine[] = [];
    for (const line of saleLines) {
      const found = await db.select<Row>(
        'SELECT p.id, p.name, p.type, pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name ' +
          'FROM products p ' +
          "LEFT JOIN product_variants pv ON p.type = 'variable' AND pv.id = ? " +
          "LEFT JOIN product_packages pp ON p.type = 'packaged' AND pp.id = ? " +
          'WHERE p.id = ?',
        [(line.product_variant_id as SqlValue) ?? null, (line.product_package_id as SqlValue) ?? null, line.product_id as SqlValue],
      );
      const p = found[0];
      if (!p) continue;
      const variantName = (p.variant_name as string | null) ?? null;
      const packageName = (p.package_name as string | null) ?? null;
      const name = text(p.name);
      const displayName = variantName ? `${name} (${variantName})` : packageName ? `${name} (${packageName})` : name;
      lines.push({
        product: {
          id: Number(p.id),
          name,
          type: text(p.type),
          displayName,
          price: num(line.unit_price),
          stock: 0,
          variant_id: (p.variant_id as number | null) ?? null,
          package_id: (p.package_id as number | null) ?? null,
          variant_name: variantName,
          package_name: packageName,
        },
        quantity: num(line.quantity),
        discount: num(line.discount),
      });
    }
    return { sale, lines };
  }

  /**
   * Removes a sale ("sale" or "sales"), return or estimate with its lines and
   * payments from this till only, under the write lock. Stock, balances and
   * the cloud's copy stay as they are. Answers whether the record was on the
   * till. Rejects with the database's error, or for an unknown type.
   */
  static async deleteLocally(localUuid: string, type: RecordType | string): Promise<boolean> {
    const kind = tableKind(type);
    if (!kind) throw new Error(`Unknown transaction type: ${type}`);
    const statements: Record<keyof typeof TABLES, string[]> = {
      sale: [
        'DELETE FROM sales WHERE local_uuid = ?',
        'DELETE FROM sale_items WHERE sale_local_uuid = ?',
        'DELETE FROM sale_payments WHERE sale_local_uuid = ?',
      ],
      return: [
        'DELETE FROM sale_returns WHERE local_uuid = ?',
        'DELETE FROM sale_return_items WHERE return_local_uuid = ?',
        'DELETE FROM sale_return_payments WHERE return_local_uuid = ?',
      ],
      estimate: ['DELETE FROM estimates WHERE local_uuid = ?', 'DELETE FROM estimate_items WHERE estimate_local_uuid = ?'],
    };
    let found = false;
    await runSerialized(async () => {
      const db = await getDatabase();
      for (const [i, sql] of statements[kind].entries()) {
        const { rowsAffected } = await db.execute(sql, [localUuid]);
        if (i === 0) found = rowsAffected > 0;
      }
    });
    return found;
  }
}
