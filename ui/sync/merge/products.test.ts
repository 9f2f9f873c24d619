/** The catalogue merge against the real SQL plug-in. */
import { describe, expect, it } from 'vitest';
import { ProductService } from '../../services/productService';
import { TransactionService } from '../../services/transactionService';
import { cashReturn, cashSale, countOf, exec, line, one, rows, stockProduct, useTill } from '../../test-support/till';
import { markSynced } from '../acceptance';
import { mergeProducts } from './products';

useTill({ quiet: true });

const rice = (quantity: number) => ({
  id: 12,
  business_id: 1,
  name: 'Rice',
  sku: 'RICE',
  type: 'single',
  updated_at: 't1',
  inventories: [
    { id: 123, business_id: 1, branch_id: 3, product_id: 12, product_variant_id: null, product_package_id: 0, quantity, buying_price: 80, selling_price: 100, status: 'active', updated_at: 't1' },
    { id: 124, business_id: 1, branch_id: 4, product_id: 12, quantity, selling_price: 100, status: 'active' },
  ],
});

describe('catalogue merge', () => {
  it('stores cloud stock corrected by the sales and returns not yet uploaded: 10 − 2 + 1 = 9', async () => {
    await stockProduct({ id: 12, branch: 3, quantity: 10, inventoryId: 123 });
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    await TransactionService.saveReturn(cashReturn({ branch: 3, items: [line(12, 1)] }));
    const uploaded = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 5)] }));
    await markSynced(uploaded, 1);
    await mergeProducts([rice(10)]);
    expect(await rows('SELECT id, branch_id, quantity, product_package_id FROM branch_inventories ORDER BY id')).toEqual([
      { id: 123, branch_id: 3, quantity: 9, product_package_id: null },
      { id: 124, branch_id: 4, quantity: 10, product_package_id: null },
    ]);
    expect((await ProductService.search('rice', 3))[0]).toMatchObject({ stock: 9, price: 100 });
  });

  it('names variants from their attributes and stores the attributes as text', async () => {
    await mergeProducts([
      {
        id: 20, name: 'Shirt', type: 'variable',
        variants: [
          { id: 201, product_id: 20, attributes: '[{"value":"Red"},{"Name":"XL"}]' },
          { id: 202, product_id: 20, attributes: [{ value: 'Blue' }] },
          { id: 203, product_id: 20, variant_name: 'Plain' },
        ],
        branch_inventories: [{ id: 2011, branch_id: 3, product_id: 20, product_variant_id: 201, quantity: 4 }],
      },
      {
        id: 30, name: 'Oil', type: 'packaged',
        packages: [{ id: 301, product_id: 30, package_name: 'Carton', quantity_in_parent: 12 }, { id: 302, product_id: 30, package_name: 'Bottle' }],
      },
    ]);
    expect(await rows('SELECT id, name, attributes FROM product_variants ORDER BY id')).toEqual([
      { id: 201, name: 'Red, XL', attributes: '[{"value":"Red"},{"Name":"XL"}]' },
      { id: 202, name: 'Blue', attributes: '[{"value":"Blue"}]' },
      { id: 203, name: 'Plain', attributes: null },
    ]);
    expect((await ProductService.search('oil', 3)).map((u) => u.displayName).sort()).toEqual(['Oil (Bottle)', 'Oil (Carton)']);
    expect(await one('SELECT product_variant_id, quantity FROM branch_inventories')).toEqual({ product_variant_id: 201, quantity: 4 });
  });

  it('writes a large catalogue in groups and deletes nothing the download does not mention', async () => {
    await stockProduct({ id: 9999, branch: 3, quantity: 1 });
    const many = Array.from({ length: 95 }, (_, i) => ({ id: i + 1, name: `P${i + 1}`, type: 'single', inventories: [{ id: 5000 + i, branch_id: 3, product_id: i + 1, quantity: i }] }));
    await mergeProducts(many);
    expect(await countOf('products')).toBe(96);
    expect(await countOf('branch_inventories')).toBe(96);
    expect(await one('SELECT quantity FROM branch_inventories WHERE id = 5094')).toEqual({ quantity: 94 });
  });

  it('a failing write leaves none of its group applied; earlier groups stay', async () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ id: i + 1, name: i === 44 ? null : `P${i + 1}`, type: 'single' }));
    await expect(mergeProducts(many as never)).rejects.toMatch(/NOT NULL/i);
    expect(await rows('SELECT MIN(id) as lo, MAX(id) as hi, COUNT(*) as n FROM products')).toEqual([{ lo: 1, hi: 40, n: 40 }]);
  });
});

describe('catalogue merge during checkouts', () => {
  it('counts a sale rung up between two groups of the same download', async () => {
    const many = Array.from({ length: 81 }, (_, i) => ({ id: i + 1, name: `P${i + 1}`, type: 'single', inventories: [{ id: 100 + i, branch_id: 3, product_id: i + 1, quantity: 10 }] }));
    await stockProduct({ id: 81, branch: 3, quantity: 10, inventoryId: 180 });
    const merge = mergeProducts(many);
    // Queued behind the first group's block, ahead of the later ones.
    const sale = TransactionService.saveSale(cashSale({ branch: 3, items: [line(81, 4)] }));
    await Promise.all([merge, sale]);
    expect(await one('SELECT quantity FROM branch_inventories WHERE id = 180')).toEqual({ quantity: 6 });
  });

  it('replaces a stock row the till made between two groups when the unit’s cloud row comes later', async () => {
    const many = Array.from({ length: 81 }, (_, i) => ({ id: i + 1, name: `P${i + 1}`, type: 'single', inventories: [{ id: 100 + i, branch_id: 3, product_id: i + 1, quantity: 10 }] }));
    const merge = mergeProducts(many);
    // Product 81 has no stock row yet: the sale makes one (id -1) between the groups.
    const sale = TransactionService.saveSale(cashSale({ branch: 3, items: [line(81, 4)] }));
    await Promise.all([merge, sale]);
    expect(await rows('SELECT id, quantity FROM branch_inventories WHERE product_id = 81')).toEqual([{ id: 180, quantity: 6 }]);
  });
});

describe('stock rows made on the till', () => {
  const beans = (inventoryId: number, quantity = 20) => ({
    id: 13, business_id: 1, name: 'Beans', type: 'single',
    inventories: [{ id: inventoryId, business_id: 1, branch_id: 3, product_id: 13, quantity, selling_price: 50, status: 'active' }],
  });
  const stock = () => rows('SELECT id, branch_id, product_id, quantity FROM branch_inventories ORDER BY product_id, branch_id, id');

  it('take negative ids, so a downloaded row of another unit under any number leaves them alone', async () => {
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    await TransactionService.saveReturn(cashReturn({ branch: 4, items: [line(12, 1)] }));
    expect(await stock()).toEqual([
      { id: -1, branch_id: 3, product_id: 12, quantity: -2 },
      { id: -2, branch_id: 4, product_id: 12, quantity: 1 },
    ]);
    await mergeProducts([beans(1), { ...beans(2), id: 14, inventories: [{ id: 2, branch_id: 3, product_id: 14, quantity: 5 }] }]);
    expect(await stock()).toEqual([
      { id: -1, branch_id: 3, product_id: 12, quantity: -2 },
      { id: -2, branch_id: 4, product_id: 12, quantity: 1 },
      { id: 1, branch_id: 3, product_id: 13, quantity: 20 },
      { id: 2, branch_id: 3, product_id: 14, quantity: 5 },
    ]);
  });

  it('give way to the cloud’s row for the same unit and branch, which counts the queued movements', async () => {
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    await TransactionService.saveSale(cashSale({ branch: 5, items: [line(12, 1)] }));
    await mergeProducts([rice(10)]);
    expect(await stock()).toEqual([
      { id: 123, branch_id: 3, product_id: 12, quantity: 8 },
      { id: 124, branch_id: 4, product_id: 12, quantity: 10 },
      { id: -2, branch_id: 5, product_id: 12, quantity: -1 },
    ]);
    // The next sale moves the cloud's row, the only one of the unit now.
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    expect(await one('SELECT quantity FROM branch_inventories WHERE id = 123')).toEqual({ quantity: 7 });
    expect((await ProductService.search('rice', 3))[0]).toMatchObject({ stock: 7 });
  });

  it('from an older file under positive ids: moved aside when a cloud id lands on them, dropped when they double a downloaded unit', async () => {
    // Rows an older till made with the next row number.
    await exec(
      "INSERT INTO branch_inventories (id, business_id, branch_id, product_id, quantity, buying_price, selling_price, status) VALUES (123, 1, 3, 13, -4, 0, 0, 'active'), (125, 1, 4, 12, -1, 0, 0, 'active')",
    );
    await TransactionService.saveSale(cashSale({ branch: 4, items: [line(12, 1)] }));
    await mergeProducts([rice(10)]);
    expect(await stock()).toEqual([
      { id: 123, branch_id: 3, product_id: 12, quantity: 10 },
      { id: 124, branch_id: 4, product_id: 12, quantity: 9 },
      { id: -1, branch_id: 3, product_id: 13, quantity: -4 },
    ]);
    // Once the cloud has a row for the moved unit, that one replaces it too.
    await mergeProducts([beans(40, 20)]);
    expect(await rows('SELECT id, quantity FROM branch_inventories WHERE product_id = 13')).toEqual([{ id: 40, quantity: 20 }]);
  });
});

describe('catalogue merge and sales that reach stock rows by id', () => {
  it('a download that brings a second row for a unit makes the next sale move the first one, whatever row the cart remembered', async () => {
    await stockProduct({ id: 12, branch: 3, quantity: 10, inventoryId: 123 });
    const keyed = { ...line(12, 1), inventory_id: 123 };
    // A first sale by key: the till now knows unit 12 has a single row in branch 3.
    await TransactionService.saveSale(cashSale({ branch: 3, items: [keyed] }));
    const doubled = rice(10);
    doubled.inventories = [{ ...doubled.inventories[0], id: 120 }, doubled.inventories[0]];
    await mergeProducts([doubled]);
    await TransactionService.saveSale(cashSale({ branch: 3, items: [keyed] }));
    const stock = await rows<{ id: number; quantity: number }>('SELECT id, quantity FROM branch_inventories WHERE branch_id = 3 ORDER BY id');
    // The cloud's 10 less the first sale, not yet uploaded, is stored on both rows; the second sale takes 1 more off row 120 only.
    expect(stock).toEqual([{ id: 120, quantity: 8 }, { id: 123, quantity: 9 }]);
  });
});
