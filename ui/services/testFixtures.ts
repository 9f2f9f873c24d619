/**
 * Small helpers for tests that run the services against the real SQL
 * plug-in: direct reads, catalogue and customer rows, and wiping the records
 * between cases. Writes go through the write lock like every other write.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Row, SqlValue } from '../data/database';

/** Rows of a query on the shared handle. */
export async function rows<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
  const db = await getDatabase();
  return db.select<T>(query, values);
}

/** The single row of a query, or undefined. */
export async function one<T = Row>(query: string, values: SqlValue[] = []): Promise<T | undefined> {
  return (await rows<T>(query, values))[0];
}

/** Runs statements as one write block. */
export async function write(...statements: Array<[string, SqlValue[]?]>): Promise<void> {
  await runSerialized(async () => {
    const db = await getDatabase();
    for (const [query, values] of statements) await db.execute(query, values ?? []);
  });
}

const ALL_TABLES = [
  'credit_payment_sales',
  'sale_items',
  'sale_payments',
  'sales',
  'credit_payments',
  'estimate_items',
  'estimates',
  'sale_return_items',
  'sale_return_payments',
  'sale_returns',
  'expense_records',
  'expense_categories',
  'customer_deposits',
  'customer_previous_credit_payments',
  'customers',
  'branch_inventories',
  'product_packages',
  'product_variants',
  'products',
];

/** Empties every table. */
export async function clearAll(): Promise<void> {
  await write(...ALL_TABLES.map((t): [string] => [`DELETE FROM ${t}`]));
}

export interface ProductSeed {
  id: number;
  name: string;
  type?: string;
  sku?: string | null;
  business_id?: number | null;
}

export async function addProduct(p: ProductSeed): Promise<void> {
  await write([
    'INSERT INTO products (id, business_id, name, sku, type) VALUES (?, ?, ?, ?, ?)',
    [p.id, p.business_id ?? 1, p.name, p.sku ?? null, p.type ?? 'standard'],
  ]);
}

export async function addVariant(id: number, productId: number, name: string | null, sku: string | null = null, attributes: string | null = null): Promise<void> {
  await write([
    'INSERT INTO product_variants (id, product_id, name, sku, attributes) VALUES (?, ?, ?, ?, ?)',
    [id, productId, name, sku, attributes],
  ]);
}

export async function addPackage(id: number, productId: number, name: string): Promise<void> {
  await write([
    'INSERT INTO product_packages (id, product_id, package_name, quantity_in_parent) VALUES (?, ?, ?, 1)',
    [id, productId, name],
  ]);
}

export interface InventorySeed {
  branch_id: number | string;
  product_id: number;
  variant_id?: number | null;
  package_id?: number | null;
  quantity?: number;
  selling_price?: number | null;
  status?: string | null;
}

export async function addInventory(i: InventorySeed): Promise<void> {
  await write([
    'INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id, quantity, buying_price, selling_price, status) ' +
      'VALUES (1, ?, ?, ?, ?, ?, 0, ?, ?)',
    [
      i.branch_id,
      i.product_id,
      i.variant_id ?? null,
      i.package_id ?? null,
      i.quantity ?? 10,
      i.selling_price === undefined ? 100 : i.selling_price,
      i.status === undefined ? 'active' : i.status,
    ],
  ]);
}

/** A downloaded customer (positive id, in step with the cloud). */
export async function addCustomer(id: number, name: string, balances: { credit?: number; deposit?: number; phone?: string | null } = {}): Promise<void> {
  await write([
    'INSERT INTO customers (id, name, phone, deposit_balance, credit_balance, sync_status) VALUES (?, ?, ?, ?, ?, 1)',
    [id, name, balances.phone === undefined ? '0800' + String(id) : balances.phone, balances.deposit ?? 0, balances.credit ?? 0],
  ]);
}
