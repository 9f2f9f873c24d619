import { beforeAll, describe, expect, it } from 'vitest';
import { runSerialized } from '../data/connection';
import { forgetStockRows } from '../data/stockRows';
import { ProductService, type CatalogueItem } from './productService';
import { addInventory, addPackage, addProduct, addVariant, emptyTill, one, rows, write, useTill } from '../test-support/till';

const SNEAKY = `Mama's 50% "Best"'; DROP TABLE products;--`;

async function seedCatalogue(): Promise<void> {
  await emptyTill();
  await addProduct({ id: 1, name: 'Rice', sku: 'RICE-001' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 20, selling_price: 500 });
  await addInventory({ branch_id: 2, product_id: 1, quantity: 5, selling_price: 550 });

  await addProduct({ id: 2, name: 'Shirt', type: 'variable', sku: 'SHIRT' });
  await addVariant(21, 2, 'Red', 'SH-RED');
  await addVariant(22, 2, 'Blue', 'SH-BLUE');
  await addInventory({ branch_id: 1, product_id: 2, variant_id: 21, quantity: 3, selling_price: 2000 });
  await addInventory({ branch_id: 2, product_id: 2, variant_id: 22, quantity: 7, selling_price: 2100 });

  await addProduct({ id: 3, name: 'Oil', type: 'packaged' });
  await addPackage(31, 3, 'Carton');
  await addPackage(32, 3, 'Bottle');
  await addInventory({ branch_id: 1, product_id: 3, package_id: 31, quantity: 4, selling_price: 12000 });

  await addProduct({ id: 4, name: 'abc soap' });
  await addProduct({ id: 5, name: 'Retired item' });
  await addInventory({ branch_id: 1, product_id: 5, quantity: 9, selling_price: 300, status: 'inactive' });
  await addProduct({ id: 6, name: 'Bare variable', type: 'variable' });
  await addProduct({ id: 7, name: SNEAKY, sku: `Q'1` });
  await addInventory({ branch_id: 1, product_id: 7, quantity: 1, selling_price: 50 });
  await addProduct({ id: 8, name: 'Promo *** pack' });
  await addProduct({ id: 9, name: 'Status unknown' });
  await addInventory({ branch_id: 1, product_id: 9, quantity: 2, selling_price: 80, status: null });
}

const names = (items: CatalogueItem[]) => items.map((i) => i.displayName).sort();
const byName = (items: CatalogueItem[], name: string) => items.filter((i) => i.displayName === name);

useTill({ emptyEachTest: false });
beforeAll(async () => {
  await seedCatalogue();
});

const ALL_UNITS_BRANCH_1 = [
  'Bare variable',
  'Oil (Bottle)',
  'Oil (Carton)',
  'Promo *** pack',
  'Rice',
  SNEAKY,
  'Shirt (Blue)',
  'Shirt (Red)',
  'Status unknown',
  'abc soap',
].sort();

describe('ProductService.search', () => {
  it.each([
    ['"***" lists every unit', '***', 1, ALL_UNITS_BRANCH_1],
    ['the empty term lists every unit', '', 1, ALL_UNITS_BRANCH_1],
    ['blanks around *** make it literal text', ' *** ', 1, ['Promo *** pack']],
    ['the name matches case-insensitively', 'RICE', 1, ['Rice']],
    ['the product code matches anywhere inside', 'ice-0', 1, ['Rice']],
    ['the variant code finds the variant', 'sh-blu', 1, ['Shirt (Blue)']],
    ['the product code of a variable product finds its variants', 'shirt', 1, ['Shirt (Blue)', 'Shirt (Red)']],
    ['a variant name', 'red', 1, ['Shirt (Red)']],
    ['a package name', 'carton', 1, ['Oil (Carton)']],
    ['a packaged product yields its packages, not itself', 'oil', 1, ['Oil (Bottle)', 'Oil (Carton)']],
    ['the underscore is a wildcard', 'a_c', 1, ['abc soap']],
    ['a quote is plain text', "mama's", 1, [SNEAKY]],
    ['an SQL fragment is plain text', '; drop table products;--', 1, [SNEAKY]],
    ['a double quote is plain text', '"best"', 1, [SNEAKY]],
    ['an inactive row hides the unit in its branch', 'retired', 1, []],
    ['a unit with no row in the branch is still found', 'retired', 2, ['Retired item']],
    ['a missing status counts as active', 'status', 1, ['Status unknown']],
    ['nothing matches', 'zzz', 1, []],
  ])('%s', async (_label, term, branch, expected) => {
    expect(names(await ProductService.search(term, branch))).toEqual([...expected].sort());
  });

  it('gives each unit its stock and price in the searched branch', async () => {
    const items = await ProductService.search('', 1);
    expect(byName(items, 'Rice')).toEqual([
      {
        id: 1,
        name: 'Rice',
        displayName: 'Rice',
        type: 'standard',
        price: 500,
        stock: 20,
        variant_id: null,
        package_id: null,
        variant_name: null,
        package_name: null,
        inventory_id: 1,
      },
    ]);
    expect(byName(items, 'Shirt (Red)')[0]).toMatchObject({ price: 2000, stock: 3, variant_id: 21, variant_name: 'Red' });
    // Unstocked here: stock 0, price of the branch that has one.
    expect(byName(items, 'Shirt (Blue)')[0]).toMatchObject({ price: 2100, stock: 0, variant_id: 22 });
    expect(byName(items, 'Oil (Carton)')[0]).toMatchObject({ price: 12000, stock: 4, package_id: 31, package_name: 'Carton' });
    // No inventory anywhere: price and stock 0.
    expect(byName(items, 'Oil (Bottle)')[0]).toMatchObject({ price: 0, stock: 0, package_id: 32 });
    expect(byName(items, 'Bare variable')[0]).toMatchObject({ price: 0, stock: 0, variant_id: null });
  });

  it.each([
    ['a text branch that is a number', '2'],
    ['a number with trailing letters', '2a'],
  ])('%s filters by that branch', async (_label, branch) => {
    expect((await ProductService.search('rice', branch)).map((i) => [i.stock, i.price])).toEqual([[5, 550]]);
  });

  it.each([
    ['not a number', 'abc'],
    ['null', null],
    ['absent', undefined],
    ['empty', ''],
  ])('without a usable branch (%s) a unit comes once per inventory row', async (_label, branch) => {
    const rice = await ProductService.search('rice', branch);
    expect(rice.map((i) => [i.stock, i.price]).sort()).toEqual([
      [20, 500],
      [5, 550],
    ]);
    const bottle = await ProductService.search('bottle', branch);
    expect(bottle.map((i) => [i.stock, i.price])).toEqual([[0, 0]]);
  });

  it('returns at most 50 units', async () => {
    await write(
      ...Array.from({ length: 60 }, (_, i): [string, Array<string | number>] => [
        "INSERT INTO products (id, name, type) VALUES (?, ?, 'standard')",
        [1000 + i, `Bulk item ${i}`],
      ]),
    );
    expect(await ProductService.search('bulk', 1)).toHaveLength(50);
    expect(await ProductService.search('***', 1)).toHaveLength(50);
    await write(['DELETE FROM products WHERE id >= 1000']);
  });

  it('passes a database failure on with the plug-in text unchanged', async () => {
    await write(['ALTER TABLE product_packages RENAME TO product_packages_away']);
    try {
      await expect(ProductService.search('rice', 1)).rejects.toBe(
        'error returned from database: (code: 1) no such table: product_packages',
      );
    } finally {
      await write(['ALTER TABLE product_packages_away RENAME TO product_packages']);
    }
  });
});

describe('ProductService.findBySku', () => {
  it.each([
    ['the exact product code', 'RICE-001', 1, 'Rice'],
    ['the exact variant code', 'SH-RED', 1, 'Shirt (Red)'],
    ['a product code of a variable product finds a variant', 'SHIRT', 1, expect.stringMatching(/^Shirt \((Red|Blue)\)$/)],
    ['a code with a quote', "Q'1", 1, SNEAKY],
    ['a different case does not match', 'rice-001', 1, null],
    ['a part of the code does not match', 'RICE', 1, null],
    ['an unknown code', 'NOPE', 1, null],
  ])('%s', async (_label, code, branch, expected) => {
    const found = await ProductService.findBySku(code, branch);
    expect(found ? found.displayName : null).toEqual(expected);
  });

  it('gives the branch stock and price', async () => {
    expect(await ProductService.findBySku('SH-RED', 1)).toMatchObject({ id: 2, stock: 3, price: 2000, variant_id: 21 });
    expect(await ProductService.findBySku('RICE-001', 2)).toMatchObject({ stock: 5, price: 550 });
  });

  it('skips a unit whose inventory row is inactive', async () => {
    await write(["UPDATE products SET sku = 'RET-1' WHERE id = 5"]);
    expect(await ProductService.findBySku('RET-1', 1)).toBeNull();
    expect(await ProductService.findBySku('RET-1', 2)).toMatchObject({ name: 'Retired item', stock: 0 });
  });
});

describe('ProductService.formatName', () => {
  it.each([
    [{ name: 'Rice', variant_name: '5kg' }, 'Rice (5kg)'],
    [{ name: 'Oil', package_name: 'Carton' }, 'Oil (Carton)'],
    [{ name: 'Shirt', variant_name: 'Red', package_name: 'Box' }, 'Shirt (Red)'],
    [{ name: 'Oil', variant_name: '', package_name: 'Bottle' }, 'Oil (Bottle)'],
    [{ name: 'Salt', variant_name: null, package_name: null }, 'Salt'],
    [{ name: 'Salt', variant_name: '', package_name: '' }, 'Salt'],
    [{ name: 'Salt' }, 'Salt'],
  ])('%j → %s', (unit, shown) => {
    expect(ProductService.formatName(unit)).toBe(shown);
  });
});

describe('ProductService.updateStock', () => {
  const move = (product: number, variant: number | null, pkg: number | null, qty: number, branch: number) =>
    runSerialized(() => ProductService.updateStock(product, variant, pkg, qty, branch));
  const stockRows = (product: number, branch: number) =>
    rows<{ quantity: number; product_variant_id: number | null; product_package_id: number | null }>(
      'SELECT quantity, product_variant_id, product_package_id FROM branch_inventories WHERE product_id = ? AND branch_id = ? ORDER BY id',
      [product, branch],
    );

  it('moves only the matching unit row of the branch, and may go below zero', async () => {
    await move(2, 21, null, 2, 1);
    await move(2, 21, null, 4, 1);
    expect(await stockRows(2, 1)).toEqual([{ quantity: -3, product_variant_id: 21, product_package_id: null }]);
    expect(await stockRows(2, 2)).toEqual([{ quantity: 7, product_variant_id: 22, product_package_id: null }]);
    await move(3, null, 31, 1, 1);
    expect((await stockRows(3, 1)).map((r) => r.quantity)).toEqual([3]);
  });

  it('treats a variant or package id of 0 as none', async () => {
    await move(1, 0, 0, 1, 1);
    expect((await stockRows(1, 1)).map((r) => r.quantity)).toEqual([19]);
  });

  it('moves an inactive row too', async () => {
    await move(5, null, null, 4, 1);
    expect((await stockRows(5, 1)).map((r) => r.quantity)).toEqual([5]);
  });

  it.each([
    ['a sale of 3', 3, -3],
    ['a return of 2', -2, 2],
  ])('%s of an unstocked unit adds an active row at price 0', async (_label, qty, stored) => {
    await write(['DELETE FROM branch_inventories WHERE product_id = 4']);
    await move(4, null, null, qty, 3);
    const row = await one('SELECT * FROM branch_inventories WHERE product_id = 4');
    expect(row).toMatchObject({
      business_id: 1,
      branch_id: 3,
      product_id: 4,
      product_variant_id: null,
      product_package_id: null,
      quantity: stored,
      buying_price: 0,
      selling_price: 0,
      status: 'active',
    });
    expect(row?.updated_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(typeof row?.id).toBe('number');
  });

  it('adds a row with no business for a product missing from the catalogue', async () => {
    await move(4242, null, 9, 1, 1);
    expect(await one('SELECT business_id, quantity, product_package_id FROM branch_inventories WHERE product_id = 4242')).toEqual({
      business_id: null,
      quantity: -1,
      product_package_id: 9,
    });
  });

  it('moves only the first of two rows for the same unit', async () => {
    await addInventory({ branch_id: 4, product_id: 1, quantity: 10 });
    await addInventory({ branch_id: 4, product_id: 1, quantity: 10 });
    await move(1, null, null, 6, 4);
    expect((await stockRows(1, 4)).map((r) => r.quantity)).toEqual([4, 10]);
  });
});

describe('stock movement by the remembered row id', () => {
  const quantities = () =>
    rows<{ id: number; quantity: number }>('SELECT id, quantity FROM branch_inventories WHERE product_id IN (60, 61, 62) ORDER BY id');

  beforeAll(async () => {
    await addProduct({ id: 60, name: 'Keyed salt' });
    await addProduct({ id: 61, name: 'Keyed sugar' });
    await addProduct({ id: 62, name: 'Keyed flour' });
    await addInventory({ id: 600, branch_id: 1, product_id: 60, quantity: 10 });
    await addInventory({ id: 602, branch_id: 2, product_id: 60, quantity: 10 });
    await addInventory({ id: 611, branch_id: 1, product_id: 61, quantity: 10 });
    await addInventory({ id: 612, branch_id: 1, product_id: 61, quantity: 10 });
    forgetStockRows();
  });

  it('the search hands along the id of the row it read', async () => {
    expect((await ProductService.search('keyed salt', 1)).map((i) => i.inventory_id)).toEqual([600]);
    expect((await ProductService.search('keyed salt', 2)).map((i) => i.inventory_id)).toEqual([602]);
    expect((await ProductService.search('keyed flour', 1)).map((i) => i.inventory_id)).toEqual([null]);
  });

  it.each([
    ['the row itself', 60, 600, { 600: 9 }],
    ['a row of the same unit in another branch (guarded by branch: the branch row moves)', 60, 602, { 600: 9, 602: 10 }],
    ['a row of another unit (guarded by product: the unit row moves)', 60, 611, { 600: 9, 611: 10 }],
    ['a row that is gone', 60, 99999, { 600: 9 }],
    ['no id at all', 60, null, { 600: 9 }],
    ['the second of two rows of the unit: the first still moves', 61, 612, { 611: 9, 612: 10 }],
  ])('given %s', async (_label, product, hint, expected) => {
    const before = new Map((await quantities()).map((r) => [r.id, r.quantity]));
    await runSerialized(() => ProductService.updateStock(product, null, null, 1, 1, hint));
    const after = new Map((await quantities()).map((r) => [r.id, r.quantity]));
    for (const [id, quantity] of Object.entries(expected)) {
      expect(before.get(Number(id))! - after.get(Number(id))!).toBe(10 - quantity);
    }
    const moved = [...after].filter(([id, q]) => before.get(id) !== q).map(([id]) => id);
    expect(moved).toEqual(Object.entries(expected).filter(([, q]) => q === 9).map(([id]) => Number(id)));
  });

  it('a unit with no row in the branch gets one, under the next negative id', async () => {
    await runSerialized(() => ProductService.updateStock(62, null, null, 4, 1, 600));
    await runSerialized(() => ProductService.updateStock(62, null, null, 1, 1, null));
    const [made] = await rows<{ id: number; quantity: number; status: string }>(
      'SELECT id, quantity, status FROM branch_inventories WHERE product_id = 62',
    );
    expect(made).toMatchObject({ quantity: -5, status: 'active' });
    expect(made.id).toBeLessThan(0);
  });

  it('rows written after the first rows were remembered count once forgotten (the download forgets them)', async () => {
    // Remember: unit 60 in branch 1 has one row.
    await runSerialized(() => ProductService.updateStock(60, null, null, 1, 1, 600));
    await addInventory({ id: 500, branch_id: 1, product_id: 60, quantity: 10 });
    forgetStockRows();
    const before = new Map((await quantities()).map((r) => [r.id, r.quantity]));
    await runSerialized(() => ProductService.updateStock(60, null, null, 1, 1, 600));
    const after = new Map((await quantities()).map((r) => [r.id, r.quantity]));
    expect([after.get(500)! - before.get(500)!, after.get(600)! - before.get(600)!]).toEqual([-1, 0]);
  });
});
