import { describe, expect, it } from 'vitest';
import { one, rows, write, useTill } from '../test-support/till';
import { getDatabase } from './connection';
import { TABLES, verifySchemas } from './schema';

useTill({ emptyEachTest: false });

const EXPECTED_TABLES = [
  'products',
  'product_variants',
  'product_packages',
  'branch_inventories',
  'customers',
  'sales',
  'sale_items',
  'sale_payments',
  'credit_payments',
  'credit_payment_sales',
  'estimates',
  'estimate_items',
  'sale_returns',
  'sale_return_items',
  'sale_return_payments',
  'expense_categories',
  'expense_records',
  'customer_deposits',
  'customer_previous_credit_payments',
];

const schemaObjects = () =>
  rows<{ type: string; name: string; tbl_name: string; sql: string | null }>(
    'SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name',
  );

describe('a new database file', () => {
  it('holds exactly the nineteen tables, in order, and only primary-key indexes', async () => {
    await getDatabase();
    expect(TABLES.map(([name]) => name)).toEqual(EXPECTED_TABLES);
    const objects = await schemaObjects();
    const tables = objects.filter((o) => o.type === 'table').map((o) => o.name);
    expect(tables.sort()).toEqual([...EXPECTED_TABLES].sort());
    const others = objects.filter((o) => o.type !== 'table');
    for (const o of others) {
      // Text primary keys get SQLite's automatic index; nothing else may exist.
      expect(o.type).toBe('index');
      expect(o.name).toMatch(/^sqlite_autoindex_/);
      expect(o.sql).toBeNull();
    }
  });

  it('has the columns of each table in order, with their defaults', async () => {
    const columns = async (table: string) =>
      (await rows<{ name: string; type: string; notnull: number; dflt_value: string | null; pk: number }>(
        `PRAGMA table_info(${table})`,
      )).map((c) => `${c.name} ${c.type}${c.pk ? ' PK' : ''}${c.notnull ? ' NN' : ''}${c.dflt_value !== null ? ' =' + c.dflt_value : ''}`);
    expect(await columns('customers')).toEqual([
      'id INTEGER PK',
      'name TEXT NN',
      'phone TEXT',
      'email TEXT',
      'deposit_balance REAL =0',
      'credit_limit REAL =0',
      'credit_balance REAL =0',
      'updated_at TEXT',
      'last_sync_at TEXT',
      'local_uuid TEXT',
      'sync_status INTEGER =1',
    ]);
    expect(await columns('sale_return_items')).toEqual([
      'local_uuid TEXT PK',
      'return_local_uuid TEXT',
      'product_id INTEGER',
      'product_variant_id INTEGER',
      'product_package_id INTEGER',
      'quantity REAL',
      'unit_price REAL',
      'discount REAL',
      'margin REAL',
      'refund_amount REAL',
    ]);
    expect(await columns('expense_records')).toContain("payment_method TEXT ='cash'");
    expect(await columns('customer_previous_credit_payments')).toEqual(await columns('customer_deposits'));
    const fks = await rows<{ table: string; from: string; on_delete: string }>(
      'PRAGMA foreign_key_list(credit_payment_sales)',
    );
    expect(fks.map((f) => `${f.from}->${f.table} ${f.on_delete}`).sort()).toEqual([
      'credit_payment_local_uuid->credit_payments CASCADE',
      'sale_local_uuid->sales CASCADE',
    ]);
  });

  it('is left unchanged by a second verification', async () => {
    const db = await getDatabase();
    await write(['INSERT INTO products (id, name, type) VALUES (900, ?, ?)', ['Kept', 'standard']]);
    const before = await schemaObjects();
    await verifySchemas(db);
    expect(await schemaObjects()).toEqual(before);
    expect(await one('SELECT name FROM products WHERE id = 900')).toEqual({ name: 'Kept' });
  });
});

describe('variant-name repair', () => {
  it('names variants from their attributes and leaves the unnamable ones NULL', async () => {
    const variants: Array<[number, string | null, string | null]> = [
      [1, '[{"value":"Red"},{"Name":"XL"},{"value":""}]', 'Red, XL'],
      [2, '{"val":"500ml"}', '500ml'],
      [3, '[]', null],
      [4, 'not json', null],
      [5, null, null],
      [6, '{"value":"Blue"}', 'Blue'],
    ];
    await write(
      ...variants.map(([id, attributes]): [string, Array<number | string | null>] => [
        'INSERT INTO product_variants (id, product_id, name, attributes) VALUES (?, 1, NULL, ?)',
        [id, attributes],
      ]),
      ['INSERT INTO product_variants (id, product_id, name, attributes) VALUES (7, 1, ?, ?)', ['Kept name', '{"value":"Other"}']],
    );
    await verifySchemas(await getDatabase());
    const named = await rows<{ id: number; name: string | null }>('SELECT id, name FROM product_variants ORDER BY id');
    expect(named).toEqual([...variants.map(([id, , name]) => ({ id, name })), { id: 7, name: 'Kept name' }]);
  });
});

describe('foreign keys', () => {
  const sale = (uuid: string): [string, string[]] => [
    "INSERT INTO sales (local_uuid, branch_id, status, total_amount, created_at) VALUES (?, 1, 'paid', 100, '2025-01-01T00:00:00.000Z')",
    [uuid],
  ];
  const children = (uuid: string): Array<[string, string[]]> => [
    ['INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity) VALUES (?, ?, 1, 1)', [uuid + '-i', uuid]],
    ["INSERT INTO sale_payments (local_uuid, sale_local_uuid, payment_method, amount) VALUES (?, ?, 'cash', 100)", [uuid + '-p', uuid]],
    ["INSERT INTO credit_payments (local_uuid, customer_id, total_payment) VALUES (?, 1, 50)", [uuid + '-c']],
    ['INSERT INTO credit_payment_sales (local_uuid, credit_payment_local_uuid, sale_local_uuid, amount_applied) VALUES (?, ?, ?, 50)', [uuid + '-a', uuid + '-c', uuid]],
  ];
  const counts = async (uuid: string) => ({
    items: (await rows('SELECT 1 FROM sale_items WHERE sale_local_uuid = ?', [uuid])).length,
    payments: (await rows('SELECT 1 FROM sale_payments WHERE sale_local_uuid = ?', [uuid])).length,
    allocations: (await rows('SELECT 1 FROM credit_payment_sales WHERE sale_local_uuid = ?', [uuid])).length,
    repayments: (await rows('SELECT 1 FROM credit_payments WHERE local_uuid = ?', [uuid + '-c'])).length,
  });

  it('deleting a sale removes its items, payments and repayment allocations', async () => {
    await write(sale('fk-a'), ...children('fk-a'));
    expect(await counts('fk-a')).toEqual({ items: 1, payments: 1, allocations: 1, repayments: 1 });
    await write(['DELETE FROM sales WHERE local_uuid = ?', ['fk-a']]);
    expect(await counts('fk-a')).toEqual({ items: 0, payments: 0, allocations: 0, repayments: 1 });
  });

  it('replacing a sale with INSERT OR REPLACE removes its lines until they are written again', async () => {
    await write(sale('fk-b'), ...children('fk-b'));
    await write([
      "INSERT OR REPLACE INTO sales (local_uuid, branch_id, status, total_amount) VALUES ('fk-b', 1, 'paid', 120)",
    ]);
    expect(await counts('fk-b')).toEqual({ items: 0, payments: 0, allocations: 0, repayments: 1 });
    expect(await one('SELECT total_amount FROM sales WHERE local_uuid = ?', ['fk-b'])).toEqual({ total_amount: 120 });
  });

  it('refuses to delete an expense category that records point to', async () => {
    await write(
      ["INSERT INTO expense_categories (id, name) VALUES (5, 'Fuel')"],
      ["INSERT INTO expense_records (local_uuid, branch_id, expense_category_id, amount, date) VALUES ('e1', 1, 5, 2000, '2025-01-01')"],
    );
    await expect(write(['DELETE FROM expense_categories WHERE id = 5'])).rejects.toMatch(
      /^error returned from database: .*FOREIGN KEY constraint failed/,
    );
    expect(await one('SELECT name FROM expense_categories WHERE id = 5')).toEqual({ name: 'Fuel' });
    expect(await one("SELECT payment_method FROM expense_records WHERE local_uuid = 'e1'")).toEqual({ payment_method: 'cash' });
  });
});
