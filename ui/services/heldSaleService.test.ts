/** Held sales in the till's side file, and a held line's unit looked up again, through the real SQL plug-in. */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../data/tillFile';
import { addInventory, addPackage, addProduct, addVariant, exec, useTill } from '../test-support/till';
import { HeldSaleService, type HeldSaleInput } from './heldSaleService';
import { ProductService } from './productService';

useTill();

beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  const side = await getTillDatabase();
  await side.execute('DELETE FROM held_sales');
});

const sale = (over: Partial<HeldSaleInput> = {}): HeldSaleInput => ({
  userId: 3,
  userName: 'Ada',
  branchId: 1,
  transactionType: 'sales',
  payment: { paymentMethod: 'credit', downPayment: '500', downPaymentMethod: 'transfer', split: { cash: '', pos: '', transfer: '', deposit: '' } },
  note: 'for Friday',
  customer: { id: -1, local_uuid: 'c-uuid', name: 'Emeka', row: { id: -1, name: 'Emeka', credit_limit: 3000 } },
  lines: [
    { product_id: 1, variant_id: null, package_id: null, name: 'Rice', price: 1000, quantity: '2.', discount: 50 },
    { product_id: 2, variant_id: 21, package_id: null, name: 'Shirt (Red)', price: 500, quantity: 1, discount: 0 },
  ],
  total: 2450,
  ...over,
});

describe('held sales in the side file', () => {
  it('keeps a held sale as it was, for its cashier in its branch only, until it is taken out', async () => {
    const uuid = await HeldSaleService.hold(sale());
    await HeldSaleService.hold(sale({ userId: 4, userName: 'Bola' }));
    await HeldSaleService.hold(sale({ branchId: 2 }));
    await HeldSaleService.hold(sale({ userId: null, customer: null, transactionType: 'return' }));

    const mine = await HeldSaleService.list(3, 1);
    expect(mine.map((h) => h.local_uuid)).toEqual([uuid]);
    const [held] = mine;
    expect(held).toMatchObject({
      user_id: 3,
      user_name: 'Ada',
      branch_id: 1,
      transaction_type: 'sales',
      note: 'for Friday',
      total_amount: 2450,
      payment: sale().payment,
      customer: sale().customer,
      lines: sale().lines,
    });
    expect(held.till_uuid).toMatch(/^[0-9a-f-]{36}$/);
    expect(await HeldSaleService.list(4, 1)).toHaveLength(1);
    expect(await HeldSaleService.list(3, 2)).toHaveLength(1);
    expect(await HeldSaleService.list(3, '2')).toHaveLength(1);
    const nobody = await HeldSaleService.list(null, 1);
    expect(nobody.map((h) => [h.transaction_type, h.customer])).toEqual([['return', null]]);

    expect(await HeldSaleService.get(uuid)).toEqual(held);
    expect(await HeldSaleService.remove(uuid)).toBe(true);
    expect(await HeldSaleService.remove(uuid)).toBe(false);
    expect(await HeldSaleService.get(uuid)).toBeNull();
    expect(await HeldSaleService.list(3, 1)).toEqual([]);
  });

  it('lists a cashier’s held sales oldest first and is never written to the till’s own database', async () => {
    const first = await HeldSaleService.hold(sale({ note: 'first' }));
    const second = await HeldSaleService.hold(sale({ note: 'second' }));
    expect((await HeldSaleService.list(3, 1)).map((h) => h.local_uuid)).toEqual([first, second]);
    const side = await getTillDatabase();
    expect(await side.select("SELECT name FROM sqlite_master WHERE name = 'held_sales'")).toHaveLength(1);
    expect((await side.select<{ name: string }>('PRAGMA table_info(held_sales)')).map((c) => c.name)).not.toContain('sync_status');
  });
});

describe('a held line’s unit, looked up again', () => {
  beforeEach(async () => {
    // Plain, stocked in branch 1 twice (the lower quantity is the row shown).
    await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
    await addInventory({ id: 11, branch_id: 1, product_id: 1, quantity: 9, selling_price: 1000 });
    await addInventory({ id: 12, branch_id: 1, product_id: 1, quantity: 4, selling_price: 1100 });
    // Sold as variants.
    await addProduct({ id: 2, name: 'Shirt', type: 'variable' });
    await addVariant(21, 2, 'Red', 'SH-R');
    await addVariant(22, 2, 'Blue', 'SH-B');
    await addInventory({ id: 21, branch_id: 1, product_id: 2, variant_id: 21, quantity: 3, selling_price: 500 });
    await addInventory({ id: 22, branch_id: 1, product_id: 2, variant_id: 22, quantity: 0, selling_price: 550, status: 'inactive' });
    // Sold as packages.
    await addProduct({ id: 3, name: 'Milk', type: 'packaged' });
    await addPackage(31, 3, 'Carton');
    await addInventory({ id: 31, branch_id: 1, product_id: 3, package_id: 31, quantity: 7, selling_price: 6000 });
    // Stocked in branch 2 only: branch 1 shows stock 0 and branch 2's price.
    await addProduct({ id: 4, name: 'Beans', sku: 'B4' });
    await addInventory({ id: 42, branch_id: 2, product_id: 4, quantity: 5, selling_price: 800 });
    // A variable product without variants is a unit by itself.
    await addProduct({ id: 5, name: 'Soap', type: 'variable' });
    await addInventory({ id: 51, branch_id: 1, product_id: 5, quantity: 2, selling_price: 300 });
  });

  it('finds each unit as the catalogue search first shows it (a unit held twice in a branch: its first row), in the branch and across branches', async () => {
    for (const branch of [1, 2, '']) {
      const shown = await ProductService.search('', branch);
      expect(shown.length).toBeGreaterThan(3);
      const firsts = shown.filter((item, i) => shown.findIndex((o) => o.id === item.id && o.variant_id === item.variant_id && o.package_id === item.package_id) === i);
      if (branch === 1) expect(shown.length - firsts.length).toBe(1);
      for (const item of firsts) {
        expect(await HeldSaleService.findUnit(item.id, item.variant_id, item.package_id, branch), `${item.displayName} in ${branch}`).toEqual(item);
      }
    }
  });

  it('answers null for a unit no longer sold', async () => {
    const cases: Array<[string, number, number | null, number | null]> = [
      ['a product that is gone', 9, null, null],
      ['a variant whose row in the branch is inactive', 2, 22, null],
      ['a variant that is gone', 2, 29, null],
      ["another product's variant", 1, 21, null],
      ['a product now sold as variants, asked for by itself', 2, null, null],
      ['a product now sold as packages, asked for by itself', 3, null, null],
      ['a package that is gone', 3, 39, null],
      ['a variant of a product no longer variable', 5, 21, null],
    ];
    for (const [name, product, variant, pack] of cases) {
      expect(await HeldSaleService.findUnit(product, variant, pack, 1), name).toBeNull();
    }
    await exec("UPDATE branch_inventories SET status = 'inactive' WHERE product_id = 1");
    expect(await HeldSaleService.findUnit(1, null, null, 1)).toBeNull();
    expect(await HeldSaleService.findUnit(1, null, null, 2)).not.toBeNull();
  });

  it('takes the price and stock of now', async () => {
    await exec('UPDATE branch_inventories SET selling_price = 1250, quantity = 2 WHERE id = 12');
    expect(await HeldSaleService.findUnit(1, null, null, 1)).toMatchObject({ price: 1250, stock: 2, inventory_id: 12, displayName: 'Rice' });
  });
});
