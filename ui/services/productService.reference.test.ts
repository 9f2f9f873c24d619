/**
 * The catalogue search and the code lookup against the single joined
 * statement they used to run (test-support/searchBefore), the reference: on a small shop
 * full of awkward rows (two branches, variants and packages out of id order,
 * a unit held twice in a branch, units without rows, inactive rows, missing
 * prices, orphans, mixed case and non-ASCII names, LIKE wildcards) both must
 * give the same units, in the same order, with the same stock, price and
 * inventory row, for every term and branch.
 */
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Database, type SqlValue } from '../data/database';
import { ProductService } from './productService';
import { SearchBefore } from '../test-support/searchBefore';
import { emptyTill, useTill, write } from '../test-support/till';

useTill({ emptyEachTest: false });

/** Rows as one multi-row INSERT. */
function insert(table: string, columns: string[], rows: SqlValue[][]): [string, SqlValue[]] {
  const one = `(${columns.map(() => '?').join(', ')})`;
  return [`INSERT INTO ${table} (${columns.join(', ')}) VALUES ${rows.map(() => one).join(', ')}`, rows.flat()];
}

const P = ['id', 'business_id', 'name', 'sku', 'type'];
const V = ['id', 'product_id', 'name', 'sku'];
const K = ['id', 'product_id', 'package_name'];
const I = ['id', 'branch_id', 'product_id', 'product_variant_id', 'product_package_id', 'quantity', 'selling_price', 'status'];

async function seedAwkwardShop(): Promise<void> {
  await emptyTill();
  const products: SqlValue[][] = [
    [1, 1, 'Rice 5kg', 'RICE-5', 'standard'],
    [2, 1, 'RICE Big Bag', 'rice-big', 'standard'],
    [3, 1, 'Égusi Soup Pack', 'EG-1', 'standard'],
    [4, 1, 'éclair', null, 'standard'],
    [5, 1, 'abc_def', 'A_C', 'standard'],
    [6, 1, '50% off bundle', '50%', 'standard'],
    [7, 1, 'Shirt', 'SHIRT', 'variable'],
    [8, 1, 'Bare variable', 'BARE-V', 'variable'],
    [9, 1, 'Oil', 'OIL', 'packaged'],
    [10, 1, 'Bare packaged', 'BARE-P', 'packaged'],
    [11, 1, 'Capital type', 'CAP', 'Variable'],
    [12, 1, 'Standard with stray variants', 'STRAY', 'standard'],
    [13, 1, 'Doubled beans', 'BEAN', 'standard'],
    [14, 1, 'Empty code', '', 'standard'],
    [15, 1, 'Retired', 'RET', 'standard'],
    [16, 1, 'Shoe', 'SHOE', 'variable'],
  ];
  // Fillers: the first 80 are inactive in branch 1, so its first 64 units give too few rows.
  for (let n = 100; n < 240; n++) products.push([n, 1, `Filler ${n}`, `FIL-${n}`, n % 7 === 0 ? 'packaged' : 'standard']);
  const variants: SqlValue[][] = [
    [75, 7, 'Red', 'SH-R'],
    [71, 7, 'Blue', 'SH-B2'],
    [72, 7, 'Blue', 'SH-B1'],
    [73, 7, null, 'SH-N'],
    [74, 7, 'green', null],
    [76, 11, 'Ignored', 'CAP-I'],
    [77, 12, 'Stray', 'STRAY-V'],
    [78, 999, 'Orphan', 'ORPHAN'],
    [79, null, 'Nobody', 'NOBODY'],
    [80, 16, 'Size 40', 'SHOE'],
    [81, 16, 'Size 41', 'SHOE-41'],
  ];
  const packages: SqlValue[][] = [
    [93, 9, 'Carton'],
    [91, 9, 'Bottle'],
    [92, 9, null],
    [94, null, 'Lost'],
    [95, 998, 'Orphan pack'],
  ];
  for (let n = 105; n < 240; n += 7) if (n % 7 === 0) packages.push([n * 10, n, 'Crate']);
  const stock: SqlValue[][] = [
    [1, 1, 1, null, null, 20, 500, 'active'],
    [2, 2, 1, null, null, 5, 550, 'active'],
    [3, 1, 2, null, null, 3, null, 'active'],
    [4, 2, 2, null, null, 1, null, 'active'],
    [5, 2, 2, null, null, 1, 777, 'active'],
    [6, '2', 3, null, null, 4, 900, 'active'],
    [7, 1, 5, null, null, 2, 100, null],
    [8, 1, 6, null, null, 2, 100, 'ACTIVE'],
    [9, 1, 7, 75, null, 3, 2000, 'active'],
    [10, 1, 7, 71, null, 7, 2100, 'active'],
    [11, 2, 7, 72, null, 8, 2200, 'active'],
    [12, 1, 7, 999, null, 1, 1, 'active'],
    [13, 1, 9, null, 93, 4, 12000, 'active'],
    [14, 1, 9, null, 91, 9, null, 'active'],
    [15, 2, 9, null, 91, 9, 1300, 'inactive'],
    [16, 1, 13, null, null, 9, 300, 'active'],
    [17, 1, 13, null, null, 2, 300, 'active'],
    [18, 1, 13, null, null, null, 310, 'active'],
    [19, 1, 13, null, null, 2, 290, 'inactive'],
    [20, 1, 15, null, null, 1, 10, 'inactive'],
    [21, 1, 8, null, null, 6, 60, 'active'],
    [22, 1, 11, null, null, 6, 60, 'active'],
    [23, 1, 12, 77, null, 6, 60, 'active'],
    [24, 1, 12, null, null, 6, 61, 'active'],
    [25, 1, 16, 80, null, 6, 80, 'inactive'],
    [26, 2, 16, 81, null, 6, 81, 'active'],
    [27, null, 1, null, null, 99, 1, 'active'],
    [28, 1, 4, null, null, -3, 45, 'active'],
  ];
  let id = 100;
  for (let n = 100; n < 240; n++) {
    if (n % 7 === 0) continue;
    stock.push([id++, 1, n, null, null, n % 5, n, n < 180 ? 'inactive' : 'active']);
    if (n % 3 === 0) stock.push([id++, 2, n, null, null, 1, n + 1, 'active']);
  }
  await write(
    insert('products', P, products),
    insert('product_variants', V, variants),
    insert('product_packages', K, packages),
    insert('branch_inventories', I, stock.slice(0, 150)),
    insert('branch_inventories', I, stock.slice(150)),
  );
}

beforeAll(seedAwkwardShop);
afterEach(() => vi.restoreAllMocks());

const BRANCHES: unknown[] = [1, 2, '2', '1a', 3, null, undefined, '', 'abc'];
const TERMS = [
  '', '***', ' *** ', 'r', 'rice', 'RICE', ' rice ', 'é', 'É', 'égusi', 'blue', 'sh-b', 'shirt', 'green', 'oil', 'carton', 'crate',
  '%', '_', 'a_c', '50%', 'filler', 'filler 1', 'filler 23', 'fil-19', 'bean', 'stray', 'ignored', 'orphan', 'nobody', 'lost',
  'bare', 'size', 'shoe', 'retired', 'zzz', "'", 'e', '0',
];

describe('the search gives what the single joined statement gave', () => {
  it.each(BRANCHES.map((b) => [String(b), b]))('for every term in branch %s', async (_label, branch) => {
    for (const term of TERMS) {
      const expected = await SearchBefore.search(term, branch as string);
      expect({ term, items: await ProductService.search(term, branch as string) }).toEqual({ term, items: expected });
    }
  });

  it('cuts at 50 rows and reads more units when the first ones are mostly inactive', async () => {
    const select = vi.spyOn(Database.prototype, 'select');
    const items = await ProductService.search('', 1);
    expect(items).toHaveLength(50);
    expect(select).toHaveBeenCalledTimes(2);
    expect(items).toEqual(await SearchBefore.search('', 1));
  });

  it('lists variants by name and a doubled unit lowest quantity first, as the catalogue always has', async () => {
    const shirt = (await ProductService.search('shirt', 1)).map((i) => [i.displayName, i.variant_id]);
    expect(shirt).toEqual([['Shirt', 73], ['Shirt (Blue)', 72], ['Shirt (Blue)', 71], ['Shirt (Red)', 75], ['Shirt (green)', 74]]);
    const beans = (await ProductService.search('bean', 1)).map((i) => [i.inventory_id, i.stock]);
    expect(beans).toEqual([[18, 0], [17, 2], [16, 9]]);
  });
});

describe('the code lookup gives what the single joined statement gave', () => {
  const codes = [
    'RICE-5', 'rice-5', 'rice-big', 'EG-1', 'A_C', 'a_c', '50%', 'SHIRT', 'SH-B1', 'SH-B2', 'SH-N', 'BARE-V', 'OIL', 'BARE-P', 'CAP',
    'CAP-I', 'STRAY', 'STRAY-V', 'ORPHAN', 'NOBODY', 'BEAN', '', 'RET', 'SHOE', 'SHOE-41', 'FIL-100', 'FIL-181', 'FIL-105', 'nothing',
  ];
  it.each(BRANCHES.map((b) => [String(b), b]))('for every code in branch %s', async (_label, branch) => {
    for (const code of codes) {
      const expected = await SearchBefore.findBySku(code, branch as string);
      expect({ code, item: await ProductService.findBySku(code, branch as string) }).toEqual({ code, item: expected });
    }
  });
});
