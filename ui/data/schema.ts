/**
 * The layout of the till's database: nineteen tables, created when missing
 * every time the database is opened, and a repair that names variants from
 * their attributes JSON.
 *
 * There is no schema version and no upgrade step: a table that exists is left
 * as it is. Catalogue, reference and customer rows are keyed by the cloud's
 * integer id; every business record is keyed by its `local_uuid` text. The
 * only indexes are those of the primary keys.
 */
import type { Database } from './database';

/** Every table of the till, in creation order, with its CREATE statement. */
export const TABLES: ReadonlyArray<readonly [name: string, sql: string]> = [
  [
    'products',
    `CREATE TABLE IF NOT EXISTS products (
      id INTEGER PRIMARY KEY,
      business_id INTEGER,
      name TEXT NOT NULL,
      sku TEXT,
      type TEXT NOT NULL,
      description TEXT,
      updated_at TEXT,
      last_sync_at TEXT
    )`,
  ],
  [
    'product_variants',
    `CREATE TABLE IF NOT EXISTS product_variants (
      id INTEGER PRIMARY KEY,
      product_id INTEGER,
      name TEXT,
      sku TEXT,
      attributes TEXT,
      updated_at TEXT
    )`,
  ],
  [
    'product_packages',
    `CREATE TABLE IF NOT EXISTS product_packages (
      id INTEGER PRIMARY KEY,
      product_id INTEGER,
      package_name TEXT,
      quantity_in_parent REAL,
      parent_package_id INTEGER,
      updated_at TEXT
    )`,
  ],
  [
    'branch_inventories',
    `CREATE TABLE IF NOT EXISTS branch_inventories (
      id INTEGER PRIMARY KEY,
      business_id INTEGER,
      branch_id INTEGER,
      product_id INTEGER,
      product_variant_id INTEGER,
      product_package_id INTEGER,
      quantity REAL,
      buying_price REAL,
      selling_price REAL,
      status TEXT,
      updated_at TEXT
    )`,
  ],
  [
    'customers',
    `CREATE TABLE IF NOT EXISTS customers (
      id INTEGER PRIMARY KEY,
      name TEXT NOT NULL,
      phone TEXT,
      email TEXT,
      deposit_balance REAL DEFAULT 0,
      credit_limit REAL DEFAULT 0,
      credit_balance REAL DEFAULT 0,
      updated_at TEXT,
      last_sync_at TEXT,
      local_uuid TEXT,
      sync_status INTEGER DEFAULT 1
    )`,
  ],
  [
    'sales',
    `CREATE TABLE IF NOT EXISTS sales (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      business_id INTEGER,
      user_id INTEGER,
      branch_id INTEGER,
      customer_id INTEGER,
      status TEXT,
      credit_status TEXT,
      total_amount REAL,
      amount_due REAL,
      total_margin REAL,
      total_discount REAL,
      note TEXT,
      payment_method TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
  [
    'sale_items',
    `CREATE TABLE IF NOT EXISTS sale_items (
      local_uuid TEXT PRIMARY KEY,
      sale_local_uuid TEXT,
      product_id INTEGER,
      product_variant_id INTEGER,
      product_package_id INTEGER,
      quantity REAL,
      unit_price REAL,
      margin REAL,
      discount REAL,
      FOREIGN KEY (sale_local_uuid) REFERENCES sales(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'sale_payments',
    `CREATE TABLE IF NOT EXISTS sale_payments (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      sale_local_uuid TEXT,
      payment_method TEXT,
      amount REAL,
      created_at TEXT,
      sync_status INTEGER DEFAULT 0,
      FOREIGN KEY (sale_local_uuid) REFERENCES sales(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'credit_payments',
    `CREATE TABLE IF NOT EXISTS credit_payments (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      customer_id INTEGER,
      user_id INTEGER,
      branch_id INTEGER,
      business_id INTEGER,
      payment_method TEXT,
      total_payment REAL,
      note TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
  [
    'credit_payment_sales',
    `CREATE TABLE IF NOT EXISTS credit_payment_sales (
      local_uuid TEXT PRIMARY KEY,
      credit_payment_local_uuid TEXT,
      sale_local_uuid TEXT,
      amount_applied REAL,
      remaining_balance REAL,
      payment_status TEXT,
      created_at TEXT,
      FOREIGN KEY (credit_payment_local_uuid) REFERENCES credit_payments(local_uuid) ON DELETE CASCADE,
      FOREIGN KEY (sale_local_uuid) REFERENCES sales(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'estimates',
    `CREATE TABLE IF NOT EXISTS estimates (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      user_id INTEGER,
      branch_id INTEGER,
      customer_id INTEGER,
      total_amount REAL,
      total_margin REAL,
      note TEXT,
      status TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
  [
    'estimate_items',
    `CREATE TABLE IF NOT EXISTS estimate_items (
      local_uuid TEXT PRIMARY KEY,
      estimate_local_uuid TEXT,
      product_id INTEGER,
      product_variant_id INTEGER,
      product_package_id INTEGER,
      quantity REAL,
      unit_price REAL,
      margin REAL,
      discount REAL,
      FOREIGN KEY (estimate_local_uuid) REFERENCES estimates(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'sale_returns',
    `CREATE TABLE IF NOT EXISTS sale_returns (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      business_id INTEGER,
      branch_id INTEGER,
      user_id INTEGER,
      customer_id INTEGER,
      total_refund REAL,
      total_discount REAL,
      total_margin REAL,
      note TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
  [
    'sale_return_items',
    `CREATE TABLE IF NOT EXISTS sale_return_items (
      local_uuid TEXT PRIMARY KEY,
      return_local_uuid TEXT,
      product_id INTEGER,
      product_variant_id INTEGER,
      product_package_id INTEGER,
      quantity REAL,
      unit_price REAL,
      discount REAL,
      margin REAL,
      refund_amount REAL,
      FOREIGN KEY (return_local_uuid) REFERENCES sale_returns(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'sale_return_payments',
    `CREATE TABLE IF NOT EXISTS sale_return_payments (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      return_local_uuid TEXT,
      payment_method TEXT,
      amount REAL,
      created_at TEXT,
      sync_status INTEGER DEFAULT 0,
      FOREIGN KEY (return_local_uuid) REFERENCES sale_returns(local_uuid) ON DELETE CASCADE
    )`,
  ],
  [
    'expense_categories',
    `CREATE TABLE IF NOT EXISTS expense_categories (
      id INTEGER PRIMARY KEY,
      name TEXT NOT NULL,
      description TEXT,
      updated_at TEXT
    )`,
  ],
  [
    'expense_records',
    `CREATE TABLE IF NOT EXISTS expense_records (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      business_id INTEGER,
      branch_id INTEGER,
      expense_category_id INTEGER,
      amount REAL NOT NULL,
      payment_method TEXT DEFAULT 'cash',
      note TEXT,
      date TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0,
      FOREIGN KEY (expense_category_id) REFERENCES expense_categories(id)
    )`,
  ],
  [
    'customer_deposits',
    `CREATE TABLE IF NOT EXISTS customer_deposits (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      customer_id INTEGER,
      staff_id INTEGER,
      branch_id INTEGER,
      business_id INTEGER,
      amount REAL NOT NULL,
      payment_method TEXT,
      description TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
  [
    'customer_previous_credit_payments',
    `CREATE TABLE IF NOT EXISTS customer_previous_credit_payments (
      local_uuid TEXT PRIMARY KEY,
      remote_id INTEGER,
      customer_id INTEGER,
      staff_id INTEGER,
      branch_id INTEGER,
      business_id INTEGER,
      amount REAL NOT NULL,
      payment_method TEXT,
      description TEXT,
      created_at TEXT,
      updated_at TEXT,
      sync_status INTEGER DEFAULT 0
    )`,
  ],
];

/**
 * Creates every missing table, in order, then names unnamed variants.
 * Rejects on the first CREATE statement that fails (tables created before it
 * stay). The variant repair never makes it fail.
 */
export async function verifySchemas(db: Database): Promise<void> {
  console.log('[DB] Verifying schemas...');
  for (const [, sql] of TABLES) {
    await db.execute(sql);
  }
  console.log('[DB] All schemas verified.');
  await backfillVariantNames(db);
}

function textOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value);
}

/**
 * The display name of a variant derived from its attributes: a list gives the
 * `value` (else the `Name`) of each element, empty ones left out, joined by
 * ", "; an object gives its `value`, else its `val`. A text is read as JSON
 * first; text that is not JSON, and anything else, gives null. An empty
 * result is null too.
 */
export function variantNameFromAttributes(attributes: unknown): string | null {
  let parsed: unknown = attributes;
  if (typeof attributes === 'string') {
    try {
      parsed = JSON.parse(attributes);
    } catch {
      return null;
    }
  }
  let name = '';
  if (Array.isArray(parsed)) {
    name = parsed
      .map((element: unknown) => {
        if (element === null || typeof element !== 'object') return '';
        const e = element as { value?: unknown; Name?: unknown };
        return textOf(e.value) || textOf(e.Name);
      })
      .filter((part) => part !== '')
      .join(', ');
  } else if (parsed !== null && typeof parsed === 'object') {
    const o = parsed as { value?: unknown; val?: unknown };
    name = textOf(o.value) || textOf(o.val);
  }
  return name === '' ? null : name;
}

/**
 * Fills `product_variants.name` from the attributes JSON where it is NULL.
 * A row whose JSON does not parse or yields no name keeps its NULL (and is
 * tried again at the next start); nothing here makes the open fail.
 */
async function backfillVariantNames(db: Database): Promise<void> {
  try {
    const rows = await db.select<{ id: number; attributes: unknown }>(
      'SELECT id, attributes FROM product_variants WHERE name IS NULL',
    );
    if (rows.length === 0) return;
    console.log(`[DB] Backfilling ${rows.length} variant names from attributes JSON...`);
    for (const row of rows) {
      if (row.attributes === null || row.attributes === undefined || row.attributes === '') continue;
      try {
        const name = variantNameFromAttributes(row.attributes);
        if (name) {
          await db.execute('UPDATE product_variants SET name = ? WHERE id = ?', [name, row.id]);
        }
      } catch {
        // One bad row must not stop the others.
      }
    }
    console.log('[DB] Variant name backfill completed.');
  } catch (error) {
    console.error('[DB] Failed to backfill variant names:', error);
  }
}
