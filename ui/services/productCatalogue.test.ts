import { describe, expect, it } from 'vitest';
import { ProductService, type CatalogueListItem } from './productService';
import { addInventory, addPackage, addProduct, addVariant, write, useTill } from '../test-support/till';

useTill();

const codes = (items: CatalogueListItem[]) => items.map((i) => [i.displayName, i.sku]);

async function seedMixed(): Promise<void> {
  await addProduct({ id: 1, name: 'Zobo drink', sku: 'ZB-1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 4, selling_price: 300 });
  await addProduct({ id: 2, name: 'Ankara shirt', type: 'variable', sku: 'SHIRT' });
  await addVariant(21, 2, 'Red', 'SH-RED');
  await addVariant(22, 2, 'Blue', null);
  await addInventory({ branch_id: 1, product_id: 2, variant_id: 21, quantity: 3, selling_price: 2000 });
  await addProduct({ id: 3, name: 'Groundnut oil', type: 'packaged', sku: 'OIL' });
  await addPackage(31, 3, 'Carton');
  await addPackage(32, 3, 'Bottle');
  await addProduct({ id: 4, name: '100% Pure honey', sku: 'HON_1' });
  await addProduct({ id: 5, name: 'Retired', sku: 'OLD' });
  await addInventory({ branch_id: 1, product_id: 5, quantity: 9, status: 'inactive' });
}

describe('listCatalogue', () => {
  it('lists every unit in name order, each with its own code (the variant code, else the product code)', async () => {
    await seedMixed();
    const { items, total } = await ProductService.listCatalogue(1);
    expect(total).toBe(6);
    expect(codes(items)).toEqual([
      ['100% Pure honey', 'HON_1'],
      ['Ankara shirt (Blue)', 'SHIRT'],
      ['Ankara shirt (Red)', 'SH-RED'],
      ['Groundnut oil (Bottle)', 'OIL'],
      ['Groundnut oil (Carton)', 'OIL'],
      ['Zobo drink', 'ZB-1'],
    ]);
    expect(items.find((i) => i.variant_id === 21)).toMatchObject({ stock: 3, price: 2000, type: 'variable' });
    expect(items.find((i) => i.package_id === 31)).toMatchObject({ stock: 0, price: 0 });
  });

  it.each([
    ['shirt', ['Ankara shirt (Blue)', 'Ankara shirt (Red)']],
    ['SH-RED', ['Ankara shirt (Red)']],
    ['sh-red', ['Ankara shirt (Red)']],
    ['ZOBO', ['Zobo drink']],
    ['100%', ['100% Pure honey']],
    ['hon_', ['100% Pure honey']],
    ['%', ['100% Pure honey']],
    ['h_n', []],
    ['carton', []],
    ['old', []],
  ])('searches the name or the code for %s, literally', async (search, expected) => {
    await seedMixed();
    const { items, total } = await ProductService.listCatalogue(1, { search });
    expect(items.map((i) => i.displayName)).toEqual(expected);
    expect(total).toBe(expected.length);
  });

  it('pages through a catalogue of 120 units so every one is reached once', async () => {
    const statements: Array<[string, (string | number)[]]> = [];
    for (let i = 1; i <= 120; i++) {
      statements.push(['INSERT INTO products (id, business_id, name, sku, type) VALUES (?, 1, ?, ?, ?)', [i, `Item ${String(i).padStart(3, '0')}`, `SKU${i}`, 'standard']]);
      statements.push(['INSERT INTO branch_inventories (business_id, branch_id, product_id, quantity, selling_price, status) VALUES (1, 1, ?, ?, 100, ?)', [i, i, 'active']]);
    }
    await write(...statements);
    const seen: string[] = [];
    for (let page = 1; page <= 3; page++) {
      const { items, total } = await ProductService.listCatalogue(1, { page, pageSize: 50 });
      expect(total).toBe(120);
      expect(items).toHaveLength(page < 3 ? 50 : 20);
      seen.push(...items.map((i) => i.name));
    }
    expect(seen).toEqual(Array.from({ length: 120 }, (_, i) => `Item ${String(i + 1).padStart(3, '0')}`));
    expect((await ProductService.listCatalogue(1, { page: 4, pageSize: 50 })).items).toEqual([]);
    const search = await ProductService.listCatalogue(1, { search: 'sku119' });
    expect(search.items.map((i) => i.stock)).toEqual([119]);
    // The POS suggestions keep their cap.
    expect(await ProductService.search('', 1)).toHaveLength(50);
  });
});
