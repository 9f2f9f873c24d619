/**
 * The profile, the stock directory and the local figures against the reads
 * they replaced (pageReadsBefore.ts, dashboardBefore.ts), on the generated
 * shop of the store benchmark (fill.ts: 20,000 units in 2 branches, 2,000
 * customers, 100,000 sales) with awkward catalogue rows added: a unit held
 * twice in a branch, rows without a price, a unit without rows, inactive
 * rows, a variable product without variants, names with capitals, accents
 * and LIKE wildcards. Every answer must be the same, member for member, for
 * several customers, pages, searches, days and both branches, and the stock
 * directory must stay the same after sales and returns move stock (adding a
 * row for a unit that had none) and after a download-like change of rows.
 */
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { getDatabase, runSerialized } from '../data/connection';
import { forgetStockRows } from '../data/stockRows';
import { Database, type SqlValue } from '../data/database';
import { CustomerService } from '../services/customerService';
import { DashboardService } from '../services/dashboardService';
import { ProductService } from '../services/productService';
import { TransactionService } from '../services/transactionService';
import { useTill, cashSale, cashReturn } from '../test-support/till';
import { DashboardBefore } from './dashboardBefore';
import { fillShop, type FillSummary } from './fill';
import { DirectoryBefore, ProfileBefore } from './pageReadsBefore';

useTill({ emptyEachTest: false, quiet: true });

let shop: FillSummary;
const quietLog = console.log;

async function write(statements: Array<[string, SqlValue[]]>): Promise<void> {
  const db = await getDatabase();
  await runSerialized(async () => {
    for (const [query, values] of statements) await db.execute(query, values);
  });
}

beforeAll(async () => {
  const db = await getDatabase();
  await runSerialized(async () => {
    shop = await fillShop(db);
  });
  const P = 'INSERT INTO products (id, business_id, name, sku, type) VALUES (?, 1, ?, ?, ?)';
  const I =
    'INSERT INTO branch_inventories (id, business_id, branch_id, product_id, product_variant_id, product_package_id, quantity, selling_price, status) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?)';
  await write([
    [P, [90001, 'Égusi Soup Pack', 'EG-1', 'standard']],
    [P, [90002, 'éclair', null, 'standard']],
    [P, [90003, 'abc_def 100% Pure', 'A_C%', 'standard']],
    [P, [90004, 'Doubled beans', 'BEAN', 'standard']],
    [P, [90005, 'Bare variable', 'BARE-V', 'variable']],
    [P, [90006, 'No rows anywhere', 'NONE', 'standard']],
    [P, [90007, 'Capital Type', 'CAP', 'Variable']],
    [P, [90008, 'Shirt', 'SHIRT', 'variable']],
    ['INSERT INTO product_variants (id, product_id, name, sku) VALUES (?, ?, ?, ?)', [95001, 90008, null, 'SH-N']],
    ['INSERT INTO product_variants (id, product_id, name, sku) VALUES (?, ?, ?, ?)', [95002, 90008, 'blue', null]],
    ['INSERT INTO product_variants (id, product_id, name, sku) VALUES (?, ?, ?, ?)', [95003, 90008, 'Blue', 'SH-B']],
    [I, [900001, 1, 90001, null, null, 4, 900, 'active']],
    [I, [900002, 2, 90002, null, null, -3, null, 'active']],
    [I, [900003, 1, 90003, null, null, 2, 100, null]],
    [I, [900004, 1, 90004, null, null, 9, 300, 'active']],
    [I, [900005, 1, 90004, null, null, 2, null, 'active']],
    [I, [900006, 1, 90004, null, null, 1, 290, 'inactive']],
    [I, [900007, 2, 90008, 95003, null, 5, 2000, 'active']],
    [I, [900008, 1, 90008, 95002, null, 5, null, 'ACTIVE']],
  ]);
});

afterAll(() => {
  console.log = quietLog;
});

const BRANCHES: Array<number | string | null> = [1, 2, '2', null, 'abc'];
const SEARCHES = ['', 'rice', 'RICE', 'sku-00012', 'sku-0130', 'red', 'carton', 'é', 'É', 'égusi', '%', '_', 'abc_', '100%', 'bean', 'shirt', 'zzzz', ' golden '];

async function sameDirectory(branch: number | string | null, search: string, page: number): Promise<void> {
  const options = { search, page, pageSize: 50 };
  const expected = await DirectoryBefore.listCatalogue(branch, options);
  // The page comes from memory: the joined statement itself is not run.
  const select = vi.spyOn(Database.prototype, 'select');
  const answer = await ProductService.listCatalogue(branch, options);
  const joined = select.mock.calls.filter(([sql]) => String(sql).includes('LEFT JOIN product_variants'));
  select.mockRestore();
  expect(joined).toEqual([]);
  expect({ branch, search, page, ...answer }).toEqual({ branch, search, page, ...expected });
}

describe('the stock directory from memory gives what the joined statement gave', () => {
  it('for every branch, the first, a middle, the last and a past-the-end page', async () => {
    for (const branch of BRANCHES) {
      const { total } = await DirectoryBefore.listCatalogue(branch);
      const last = Math.ceil(total / 50);
      for (const page of [1, 2, Math.floor(last / 2), last, last + 1]) await sameDirectory(branch, '', page);
    }
  }, 300_000);

  it('for searches by name and code, literal wildcards, accents and capitals', async () => {
    for (const branch of [1, null]) for (const search of SEARCHES) for (const page of [1, 2]) await sameDirectory(branch, search, page);
  }, 300_000);

  it('after sales and returns move stock, one of them adding a row for a unit that had none in the branch', async () => {
    await sameDirectory(1, 'shirt', 1);
    await sameDirectory(2, 'no rows', 1);
    const unit = shop.units1[7];
    await TransactionService.saveSale(cashSale({ branch: 1, items: [{ product_id: unit.product_id, variant_id: unit.variant_id, package_id: unit.package_id, quantity: 3, unit_price: unit.price }] }));
    await TransactionService.saveSale(cashSale({ branch: 2, items: [{ product_id: 90006, quantity: 2, unit_price: 10 }] }));
    await TransactionService.saveReturn(cashReturn({ branch: 1, items: [{ product_id: 90004, quantity: 1, unit_price: 300, refund_amount: 300 }] }));
    const [{ name }] = await (await getDatabase()).select<{ name: string }>('SELECT name FROM products WHERE id = ?', [unit.product_id]);
    await sameDirectory(1, name.toLowerCase(), 1);
    await sameDirectory(2, 'no rows', 1);
    await sameDirectory(1, 'bean', 1);
    await sameDirectory(null, 'no rows', 1);
    const moved = (await ProductService.listCatalogue(2, { search: 'no rows' })).items;
    expect(moved.map((i) => [i.stock, i.price])).toEqual([[-2, 0]]);
  }, 300_000);

  it('after a download-like change of rows in place, told or not', async () => {
    await sameDirectory(1, '', 1);
    // A status and a price changed where the directory's first page does not show them: the download tells the data layer.
    await write([
      ["UPDATE branch_inventories SET status = 'inactive' WHERE id IN (SELECT id FROM branch_inventories WHERE branch_id = 1 ORDER BY id DESC LIMIT 40)", []],
      ['UPDATE branch_inventories SET selling_price = selling_price + 1 WHERE id % 97 = 0', []],
    ]);
    forgetStockRows();
    for (const page of [1, 5, 100]) await sameDirectory(1, '', page);
    // A shown row and a shown product changed with nothing told: the page's own read sees it.
    const { items } = await ProductService.listCatalogue(1, { page: 3 });
    await write([
      ['UPDATE branch_inventories SET selling_price = 12345 WHERE id = ?', [items[0].inventory_id ?? 0]],
      ["UPDATE products SET name = name || ' renamed' WHERE id = ?", [items[1].id]],
    ]);
    await sameDirectory(1, '', 3);
  }, 300_000);
});

describe('the profile read in one pass over the sales gives what the separate reads gave', () => {
  it('for the busiest customers, some others, one without sales and one that does not exist', async () => {
    const db = await getDatabase();
    const busiest = await db.select<{ id: number }>('SELECT customer_id AS id FROM sales WHERE customer_id IS NOT NULL GROUP BY customer_id ORDER BY COUNT(*) DESC LIMIT 3');
    const ids = [...busiest.map((r) => r.id), 7, 777, 1999];
    await write([["INSERT INTO customers (id, name, phone, sync_status) VALUES (5000, 'No sales yet', '0800', 1)", []]]);
    for (const id of [...ids, 5000, 123456]) {
      expect({ id, profile: await CustomerService.getCustomerProfileDetails(id) }).toEqual({ id, profile: await ProfileBefore.getCustomerProfileDetails(id) });
    }
  }, 300_000);
});

describe('the local figures read in one pass over the sales give what one query per figure gave', () => {
  const day = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
  it.each([
    ['single', 0, 0],
    ['single', 1, 1],
    ['single', 45, 45],
    ['single', 90, 90],
    ['range', 30, 0],
    ['range', 6, 2],
    ['range', 0, 3],
  ] as const)('%s from %i days ago to %i days ago, both branches', async (type, from, to) => {
    for (const branch of [1, 2, '2']) {
      const expected = await DashboardBefore.getDashboardData(branch, type, day(from), day(to));
      expect({ branch, figures: await DashboardService.getDashboardData(branch, type, day(from), day(to)) }).toEqual({ branch, figures: expected });
    }
  }, 300_000);
});
