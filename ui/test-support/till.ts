/**
 * The shared till fixture for tests that run against the real SQL plug-in
 * (through the stdio runner): the set-up hooks, direct reads, writes under
 * the write lock, catalogue and customer rows, and builders for the records
 * a till writes offline.
 *
 *   const till = useTill();            // fresh runner for the file, tables emptied before each test
 *   useTill({ emptyEachTest: false }); // keep rows between the tests of a file
 */
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { getDatabase, runSerialized } from '../data/connection';
import type { Row, SqlValue } from '../data/database';
import { TABLES } from '../data/schema';
import type { LineInput, ReturnInput, SaleInput } from '../services/transactionService';
import { useRealSqlBridge } from './sqlRunner';

export interface TillOptions {
  /** Empty every table before each test (default true). */
  emptyEachTest?: boolean;
  /** Silence console.log for the whole file (default false). */
  quiet?: boolean;
}

/**
 * Registers the file's hooks: a fresh runner (and database folder) before the
 * first test, closed after the last; every table emptied before each test
 * unless told otherwise. Returns where the runner keeps its files.
 */
export function useTill(options: TillOptions = {}): { readonly configDir: string } {
  let bridge: Awaited<ReturnType<typeof useRealSqlBridge>> | undefined;
  beforeAll(async () => {
    if (options.quiet) vi.spyOn(console, 'log').mockImplementation(() => undefined);
    bridge = await useRealSqlBridge();
  });
  afterAll(async () => {
    await bridge?.close();
  });
  if (options.emptyEachTest !== false) beforeEach(() => emptyTill());
  return {
    get configDir() {
      if (!bridge) throw new Error('useTill: the runner starts in beforeAll');
      return bridge.configDir;
    },
  };
}

/** Deletes every row of every table (children before parents), in one write block. */
export async function emptyTill(): Promise<void> {
  const db = await getDatabase();
  await runSerialized(async () => {
    for (const [name] of [...TABLES].reverse()) await db.execute(`DELETE FROM ${name}`);
  });
}

/** Rows of a query on the shared handle. */
export async function rows<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
  const db = await getDatabase();
  return db.select<T>(query, values);
}

/** The first row of a query (undefined when there is none). */
export async function one<T = Row>(query: string, values: SqlValue[] = []): Promise<T> {
  const [row] = await rows<T>(query, values);
  return row;
}

export async function countOf(table: string, where = '1 = 1', values: SqlValue[] = []): Promise<number> {
  return (await one<{ n: number }>(`SELECT COUNT(*) as n FROM ${table} WHERE ${where}`, values)).n;
}

/** Runs statements as one write block. */
export async function write(...statements: Array<[string, SqlValue[]?]>): Promise<void> {
  await runSerialized(async () => {
    const db = await getDatabase();
    for (const [query, values] of statements) await db.execute(query, values ?? []);
  });
}

/** Runs one statement as its own write block. */
export async function exec(query: string, values: SqlValue[] = []): Promise<void> {
  await write([query, values]);
}

export interface ProductSeed {
  id: number;
  name: string;
  type?: string;
  sku?: string | null;
  business_id?: number | null;
}

export async function addProduct(p: ProductSeed): Promise<void> {
  await exec('INSERT INTO products (id, business_id, name, sku, type) VALUES (?, ?, ?, ?, ?)', [
    p.id, p.business_id ?? 1, p.name, p.sku ?? null, p.type ?? 'standard',
  ]);
}

export async function addVariant(id: number, productId: number, name: string | null, sku: string | null = null, attributes: string | null = null): Promise<void> {
  await exec('INSERT INTO product_variants (id, product_id, name, sku, attributes) VALUES (?, ?, ?, ?, ?)', [id, productId, name, sku, attributes]);
}

export async function addPackage(id: number, productId: number, name: string): Promise<void> {
  await exec('INSERT INTO product_packages (id, product_id, package_name, quantity_in_parent) VALUES (?, ?, ?, 1)', [id, productId, name]);
}

export interface InventorySeed {
  branch_id: number | string;
  product_id: number;
  variant_id?: number | null;
  package_id?: number | null;
  quantity?: number;
  selling_price?: number | null;
  status?: string | null;
  /** The row's id; the next free row number when omitted. */
  id?: number;
}

export async function addInventory(i: InventorySeed): Promise<void> {
  await exec(
    'INSERT INTO branch_inventories (id, business_id, branch_id, product_id, product_variant_id, product_package_id, quantity, buying_price, selling_price, status) ' +
      'VALUES (?, 1, ?, ?, ?, ?, ?, 0, ?, ?)',
    [
      i.id ?? null,
      i.branch_id,
      i.product_id,
      i.variant_id ?? null,
      i.package_id ?? null,
      i.quantity ?? 10,
      i.selling_price === undefined ? 100 : i.selling_price,
      i.status === undefined ? 'active' : i.status,
    ],
  );
}

/** A plain product with one stock row in a branch (row id `inventoryId`, else product id × 10 + branch). */
export async function stockProduct(opts: { id: number; branch: number; quantity: number; price?: number; inventoryId?: number }): Promise<void> {
  await addProduct({ id: opts.id, name: `Product ${opts.id}`, sku: `SKU${opts.id}`, type: 'single' });
  await addInventory({
    id: opts.inventoryId ?? opts.id * 10 + opts.branch,
    branch_id: opts.branch,
    product_id: opts.id,
    quantity: opts.quantity,
    selling_price: opts.price ?? 100,
  });
}

/** A downloaded customer (positive id, in step with the cloud). */
export async function addCustomer(id: number, name: string, balances: { credit?: number; deposit?: number; phone?: string | null } = {}): Promise<void> {
  await exec('INSERT INTO customers (id, name, phone, deposit_balance, credit_balance, sync_status) VALUES (?, ?, ?, ?, ?, 1)', [
    id, name, balances.phone === undefined ? '0800' + String(id) : balances.phone, balances.deposit ?? 0, balances.credit ?? 0,
  ]);
}

/** A line of `quantity` units of a plain product. */
export function line(productId: number, quantity: number, unitPrice = 100): LineInput {
  return { product_id: productId, variant_id: null, package_id: null, quantity, unit_price: unitPrice, discount: 0, margin: 0 };
}

export function cashSale(opts: { branch: number; items: LineInput[]; customer?: number | null; method?: string }): SaleInput {
  const total = opts.items.reduce((sum, l) => sum + l.quantity * l.unit_price - (l.discount ?? 0), 0);
  return {
    business_id: 1,
    user_id: 1,
    branch_id: opts.branch,
    customer_id: opts.customer ?? null,
    status: 'paid',
    credit_status: 'paid',
    total_amount: total,
    amount_due: 0,
    total_margin: 0,
    total_discount: 0,
    note: null,
    payment_method: opts.method ?? 'cash',
    paid_amount: total,
    items: opts.items,
  };
}

export function creditSale(opts: { branch: number; items: LineInput[]; customer: number; downPayment?: number }): SaleInput {
  const total = opts.items.reduce((sum, l) => sum + l.quantity * l.unit_price, 0);
  const down = opts.downPayment ?? 0;
  return {
    ...cashSale({ branch: opts.branch, items: opts.items, customer: opts.customer }),
    status: 'credit',
    credit_status: total - down > 0 ? 'partially_paid' : 'unpaid',
    payment_method: 'credit',
    amount_due: total - down,
    paid_amount: down,
    partial_payment_method: 'cash',
  };
}

export function cashReturn(opts: { branch: number; items: LineInput[]; customer?: number | null; method?: string }): ReturnInput {
  const total = opts.items.reduce((sum, l) => sum + l.quantity * l.unit_price, 0);
  return {
    business_id: 1,
    branch_id: opts.branch,
    user_id: 1,
    customer_id: opts.customer ?? null,
    total_refund: total,
    total_discount: 0,
    total_margin: 0,
    note: 'Return',
    payment_method: opts.method ?? 'cash',
    items: opts.items.map((l) => ({ ...l, refund_amount: l.quantity * l.unit_price })),
  };
}
