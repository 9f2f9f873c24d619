import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TransactionService, type LineInput, type ReturnInput, type SaleInput } from './transactionService';
import { addCustomer, addInventory, addProduct, one, rows, write, useTill } from '../test-support/till';

useTill();
beforeEach(async () => {
  await addProduct({ id: 1, name: 'Rice', business_id: 7 });
  await addProduct({ id: 2, name: 'Beans', business_id: 7 });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 50, selling_price: 2500 });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 20, selling_price: 1000 });
  await addCustomer(10, 'Emeka', { credit: 1000, deposit: 5000 });
});

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const line = (product_id: number, quantity: number, unit_price: number, extra: Partial<LineInput> = {}): LineInput => ({
  product_id,
  quantity,
  unit_price,
  ...extra,
});

function sale(overrides: Partial<SaleInput>): SaleInput {
  return {
    business_id: 7,
    user_id: 3,
    branch_id: 1,
    customer_id: null,
    status: 'paid',
    credit_status: 'paid',
    total_amount: 6000,
    amount_due: 0,
    total_margin: 0,
    total_discount: 0,
    note: '',
    payment_method: 'cash',
    paid_amount: 6000,
    partial_payment_method: null,
    multiple_payments: null,
    items: [line(1, 2, 2500), line(2, 1, 1000)],
    ...overrides,
  };
}

function ret(overrides: Partial<ReturnInput>): ReturnInput {
  return {
    business_id: 7,
    branch_id: 1,
    user_id: 3,
    customer_id: 10,
    total_refund: 2500,
    total_discount: 0,
    total_margin: 0,
    note: 'Return against sale X',
    payment_method: 'cash',
    items: [line(1, 1, 2500, { refund_amount: 2500 })],
    ...overrides,
  };
}

const stock = async (product: number, branch = 1) =>
  (await rows<{ quantity: number }>('SELECT quantity FROM branch_inventories WHERE product_id = ? AND branch_id = ? ORDER BY id', [product, branch])).map(
    (r) => r.quantity,
  );
const balances = () => one('SELECT credit_balance, deposit_balance, sync_status, updated_at FROM customers WHERE id = 10');
const payments = (uuid: string) =>
  rows<{ payment_method: string; amount: number }>('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = ? ORDER BY rowid', [uuid]);
const split = (cash: number, pos: number, transfer: number, deposit: number) => [
  { method: 'cash', amount: cash },
  { method: 'pos', amount: pos },
  { method: 'transfer', amount: transfer },
  { method: 'deposit', amount: deposit },
];

describe('saveSale', () => {
  it('records a cash sale of two lines with one payment and lowers both stocks', async () => {
    const uuid = await TransactionService.saveSale(sale({}));
    expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const header = await one('SELECT * FROM sales WHERE local_uuid = ?', [uuid]);
    expect(header).toMatchObject({
      remote_id: null,
      business_id: 7,
      user_id: 3,
      branch_id: 1,
      customer_id: null,
      status: 'paid',
      credit_status: 'paid',
      total_amount: 6000,
      amount_due: 0,
      total_margin: 0,
      total_discount: 0,
      note: null,
      payment_method: 'cash',
      sync_status: 0,
    });
    expect(header?.created_at).toMatch(ISO);
    expect(header?.updated_at).toBe(header?.created_at);
    const items = await rows('SELECT * FROM sale_items WHERE sale_local_uuid = ? ORDER BY product_id', [uuid]);
    expect(items).toHaveLength(2);
    expect(items[0]).toMatchObject({ product_id: 1, product_variant_id: null, product_package_id: null, quantity: 2, unit_price: 2500, margin: 0, discount: 0 });
    expect(new Set(items.map((i) => i.local_uuid)).size).toBe(2);
    expect(await payments(uuid)).toEqual([{ payment_method: 'cash', amount: 6000 }]);
    expect(await one('SELECT created_at, sync_status, remote_id FROM sale_payments WHERE sale_local_uuid = ?', [uuid])).toEqual({
      created_at: header?.created_at,
      sync_status: 0,
      remote_id: null,
    });
    expect(await stock(1)).toEqual([48]);
    expect(await stock(2)).toEqual([19]);
  });

  it.each([
    ['cash', 'cash'],
    ['pos', 'pos'],
    ['transfer', 'transfer'],
  ])('a %s sale to a named customer leaves the balances alone', async (_label, method) => {
    const before = await balances();
    const uuid = await TransactionService.saveSale(sale({ customer_id: 10, payment_method: method }));
    expect(await payments(uuid)).toEqual([{ payment_method: method, amount: 6000 }]);
    expect(await balances()).toEqual(before);
  });

  // [label, input overrides, stored credit status, amount due, payment rows, customer balances after]
  const creditCases: Array<[string, Partial<SaleInput>, string, number, Array<{ payment_method: string; amount: number }>, { credit_balance: number; deposit_balance: number }]> = [
    [
      'a credit sale of 10,000 with 4,000 down by transfer',
      { total_amount: 10000, amount_due: 6000, paid_amount: 4000, partial_payment_method: 'transfer', credit_status: 'partially_paid' },
      'partially_paid',
      6000,
      [{ payment_method: 'transfer', amount: 4000 }],
      { credit_balance: 7000, deposit_balance: 5000 },
    ],
    [
      'a credit sale with nothing down',
      { total_amount: 10000, amount_due: 10000, paid_amount: 0, credit_status: 'partially_paid' },
      'partially_paid',
      10000,
      [],
      { credit_balance: 11000, deposit_balance: 5000 },
    ],
    [
      'a credit sale whose down payment covers the total is stored as paid',
      { total_amount: 10000, amount_due: 0, paid_amount: 10000, partial_payment_method: 'pos', credit_status: 'unpaid' },
      'paid',
      0,
      [{ payment_method: 'pos', amount: 10000 }],
      { credit_balance: 1000, deposit_balance: 5000 },
    ],
    [
      'a down payment without a method counts as cash',
      { total_amount: 10000, amount_due: 7500, paid_amount: 2500, partial_payment_method: null, credit_status: 'partially_paid' },
      'partially_paid',
      7500,
      [{ payment_method: 'cash', amount: 2500 }],
      { credit_balance: 8500, deposit_balance: 5000 },
    ],
  ];

  it.each(creditCases)('%s', async (_label, overrides, creditStatus, due, paymentRows, after) => {
    const uuid = await TransactionService.saveSale(
      sale({ customer_id: 10, status: 'credit', payment_method: 'credit', ...overrides }),
    );
    expect(await one('SELECT status, credit_status, amount_due FROM sales WHERE local_uuid = ?', [uuid])).toEqual({
      status: 'credit',
      credit_status: creditStatus,
      amount_due: due,
    });
    expect(await payments(uuid)).toEqual(paymentRows);
    expect(await balances()).toMatchObject({ ...after, sync_status: 1, updated_at: null });
  });

  it('a split of cash 3,000 and deposit 2,000 writes two payments and takes 2,000 off the deposit', async () => {
    const uuid = await TransactionService.saveSale(
      sale({ customer_id: 10, total_amount: 5000, payment_method: 'multiple', paid_amount: 5000, multiple_payments: split(3000, 0, 0, 2000) }),
    );
    expect(await payments(uuid)).toEqual([
      { payment_method: 'cash', amount: 3000 },
      { payment_method: 'deposit', amount: 2000 },
    ]);
    expect(await balances()).toMatchObject({ credit_balance: 1000, deposit_balance: 3000 });
  });

  it('a split without a deposit share leaves the deposit alone', async () => {
    const uuid = await TransactionService.saveSale(
      sale({ customer_id: 10, payment_method: 'multiple', multiple_payments: split(1000, 2000, 3000, 0) }),
    );
    expect((await payments(uuid)).map((p) => p.payment_method)).toEqual(['cash', 'pos', 'transfer']);
    expect(await balances()).toMatchObject({ deposit_balance: 5000 });
  });

  it('a split sale without its list is one payment of the total under "multiple"', async () => {
    const uuid = await TransactionService.saveSale(sale({ payment_method: 'multiple', multiple_payments: null }));
    expect(await payments(uuid)).toEqual([{ payment_method: 'multiple', amount: 6000 }]);
  });

  it('a deposit sale takes the total off the deposit, even below zero', async () => {
    await TransactionService.saveSale(sale({ customer_id: 10, payment_method: 'deposit', total_amount: 8000 }));
    expect(await balances()).toMatchObject({ credit_balance: 1000, deposit_balance: -3000 });
  });

  it('writes absent or zero variant and package ids as NULL and keeps discounts', async () => {
    const uuid = await TransactionService.saveSale(
      sale({ items: [line(1, 1, 2500, { variant_id: 0, package_id: 0, discount: 250, margin: null })], note: `Mama's "order"; DROP TABLE sales;--` }),
    );
    expect(await one('SELECT product_variant_id, product_package_id, discount, margin FROM sale_items WHERE sale_local_uuid = ?', [uuid])).toEqual({
      product_variant_id: null,
      product_package_id: null,
      discount: 250,
      margin: 0,
    });
    expect(await one('SELECT note FROM sales WHERE local_uuid = ?', [uuid])).toEqual({ note: `Mama's "order"; DROP TABLE sales;--` });
  });

  it('creates an inventory row when a unit without one is sold', async () => {
    await TransactionService.saveSale(sale({ branch_id: 2, items: [line(2, 3, 1000)] }));
    expect(await one('SELECT business_id, quantity, buying_price, selling_price, status FROM branch_inventories WHERE product_id = 2 AND branch_id = 2')).toEqual({
      business_id: 7,
      quantity: -3,
      buying_price: 0,
      selling_price: 0,
      status: 'active',
    });
  });

  it('leaves nothing behind when a statement fails part-way, passing the plug-in text on', async () => {
    await write(['ALTER TABLE sale_payments RENAME TO sale_payments_away']);
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    try {
      await expect(TransactionService.saveSale(sale({ customer_id: 10, payment_method: 'deposit' }))).rejects.toBe(
        'error returned from database: (code: 1) no such table: sale_payments',
      );
    } finally {
      await write(['ALTER TABLE sale_payments_away RENAME TO sale_payments']);
    }
    expect(await rows('SELECT 1 FROM sales')).toEqual([]);
    expect(await rows('SELECT 1 FROM sale_items')).toEqual([]);
    expect(await stock(1)).toEqual([50]);
    expect(await stock(2)).toEqual([20]);
    expect(await balances()).toMatchObject({ deposit_balance: 5000 });
    // The next sale goes through.
    await TransactionService.saveSale(sale({}));
    expect(await stock(1)).toEqual([48]);
  });
});

describe('saveReturn', () => {
  // [label, method, refund, customer balances after]
  const cases: Array<[string, string | null, number, { credit_balance: number; deposit_balance: number }]> = [
    ['a credit refund lowers the debt', 'credit', 400, { credit_balance: 600, deposit_balance: 5000 }],
    ['a credit refund larger than the debt stops at 0', 'credit', 2500, { credit_balance: 0, deposit_balance: 5000 }],
    ['a deposit refund raises the deposit', 'deposit', 2500, { credit_balance: 1000, deposit_balance: 7500 }],
    ['a cash refund changes no balance', 'cash', 2500, { credit_balance: 1000, deposit_balance: 5000 }],
    ['a transfer refund changes no balance', 'transfer', 2500, { credit_balance: 1000, deposit_balance: 5000 }],
    ['no method counts as cash', null, 2500, { credit_balance: 1000, deposit_balance: 5000 }],
  ];

  it.each(cases)('%s, with one refund row', async (_label, method, refund, after) => {
    const uuid = await TransactionService.saveReturn(ret({ payment_method: method, total_refund: refund }));
    expect(await rows('SELECT payment_method, amount, sync_status FROM sale_return_payments WHERE return_local_uuid = ?', [uuid])).toEqual([
      { payment_method: method ?? 'cash', amount: refund, sync_status: 0 },
    ]);
    expect(await balances()).toMatchObject(after);
  });

  it('writes the header and lines and puts the stock back', async () => {
    const uuid = await TransactionService.saveReturn(
      ret({ items: [line(1, 2, 2500, { refund_amount: 4500, discount: 500 }), line(2, 1, 1000, { refund_amount: 1000 })], total_refund: 5500, total_discount: 500 }),
    );
    const header = await one('SELECT * FROM sale_returns WHERE local_uuid = ?', [uuid]);
    expect(header).toMatchObject({
      remote_id: null,
      business_id: 7,
      branch_id: 1,
      user_id: 3,
      customer_id: 10,
      total_refund: 5500,
      total_discount: 500,
      total_margin: 0,
      note: 'Return against sale X',
      sync_status: 0,
    });
    expect(header?.created_at).toMatch(ISO);
    expect(await rows('SELECT product_id, quantity, unit_price, discount, margin, refund_amount FROM sale_return_items WHERE return_local_uuid = ? ORDER BY product_id', [uuid])).toEqual([
      { product_id: 1, quantity: 2, unit_price: 2500, discount: 500, margin: 0, refund_amount: 4500 },
      { product_id: 2, quantity: 1, unit_price: 1000, discount: 0, margin: 0, refund_amount: 1000 },
    ]);
    expect(await stock(1)).toEqual([52]);
    expect(await stock(2)).toEqual([21]);
  });

  it('creates the inventory row of a returned unit that has none', async () => {
    await TransactionService.saveReturn(ret({ branch_id: 5, customer_id: null, items: [line(2, 2, 1000)] }));
    expect(await stock(2, 5)).toEqual([2]);
  });
});

describe('saveEstimate', () => {
  it('writes only its header and lines', async () => {
    const uuid = await TransactionService.saveEstimate({
      user_id: 3,
      branch_id: 1,
      customer_id: 10,
      total_amount: 6000,
      total_margin: 0,
      note: '',
      items: [line(1, 2, 2500), line(2, 1, 1000, { variant_id: 0 })],
    });
    expect(await one('SELECT * FROM estimates WHERE local_uuid = ?', [uuid])).toMatchObject({
      remote_id: null,
      user_id: 3,
      branch_id: 1,
      customer_id: 10,
      total_amount: 6000,
      note: null,
      status: 'open',
      sync_status: 0,
    });
    expect(await rows('SELECT product_id, product_variant_id FROM estimate_items WHERE estimate_local_uuid = ? ORDER BY product_id', [uuid])).toEqual([
      { product_id: 1, product_variant_id: null },
      { product_id: 2, product_variant_id: null },
    ]);
    expect(await stock(1)).toEqual([50]);
    expect(await rows('SELECT 1 FROM sale_payments')).toEqual([]);
    expect(await balances()).toMatchObject({ credit_balance: 1000, deposit_balance: 5000 });
  });

  it('keeps a status it is given', async () => {
    const uuid = await TransactionService.saveEstimate({ user_id: 3, branch_id: 1, customer_id: null, total_amount: 0, total_margin: 0, status: 'accepted', items: [] });
    expect(await one('SELECT status FROM estimates WHERE local_uuid = ?', [uuid])).toEqual({ status: 'accepted' });
  });
});

describe('getRecent', () => {
  beforeEach(async () => {
    const at = (table: string, uuid: string, when: string) => write([`UPDATE ${table} SET created_at = ? WHERE local_uuid = ?`, [when, uuid]]);
    const s1 = await TransactionService.saveSale(sale({}));
    const s2 = await TransactionService.saveSale(sale({ status: 'credit', payment_method: 'credit', customer_id: 10, amount_due: 6000, paid_amount: 0, credit_status: 'partially_paid' }));
    const s3 = await TransactionService.saveSale(sale({ branch_id: 2 }));
    const r1 = await TransactionService.saveReturn(ret({}));
    const e1 = await TransactionService.saveEstimate({ user_id: 3, branch_id: 1, customer_id: null, total_amount: 700, total_margin: 0, items: [] });
    await at('sales', s1, '2025-03-01T08:00:00.000Z');
    await at('sales', s2, '2025-03-01T09:00:00.000Z');
    await at('sales', s3, '2025-03-01T12:00:00.000Z');
    await at('sale_returns', r1, '2025-03-01T10:00:00.000Z');
    await at('estimates', e1, '2025-03-01T11:00:00.000Z');
    await write(['UPDATE sales SET remote_id = 812 WHERE local_uuid = ?', [s1]]);
  });

  it('gives the four newest of a branch, all kinds together, newest first', async () => {
    const recent = await TransactionService.getRecent(4, 1);
    expect(recent.map(({ date, total, status, type, subtype, id }) => ({ date, total, status, type, subtype, id }))).toEqual([
      { date: '2025-03-01T11:00:00.000Z', total: 700, status: 'open', type: 'estimate', subtype: 'Estimate', id: null },
      { date: '2025-03-01T10:00:00.000Z', total: 2500, status: 'returned', type: 'return', subtype: 'Return', id: null },
      { date: '2025-03-01T09:00:00.000Z', total: 6000, status: 'credit', type: 'sale', subtype: 'Credit Sale', id: null },
      { date: '2025-03-01T08:00:00.000Z', total: 6000, status: 'paid', type: 'sale', subtype: 'Cash Sale', id: 812 },
    ]);
    expect(recent.every((r) => typeof r.local_uuid === 'string')).toBe(true);
  });

  it.each([
    ['the number 2', 2, 1],
    ['the text 2', '2', 1],
    ['the text "null"', 'null', 5],
    ['the text "undefined"', 'undefined', 5],
    ['null', null, 5],
    ['no branch', undefined, 5],
    ['the empty text', '', 5],
    ['a branch with nothing', 9, 0],
  ])('with the branch %s lists %i records', async (_label, branch, count) => {
    expect(await TransactionService.getRecent(10, branch)).toHaveLength(count);
  });

  it('defaults to ten rows', async () => {
    for (let i = 0; i < 8; i++) await TransactionService.saveEstimate({ user_id: 3, branch_id: 1, customer_id: null, total_amount: i, total_margin: 0, items: [] });
    expect(await TransactionService.getRecent()).toHaveLength(10);
  });
});

describe('sales and returns that name the inventory row of each unit', () => {
  const idOf = async (product: number) => (await one<{ id: number }>('SELECT id FROM branch_inventories WHERE product_id = ? AND branch_id = 1', [product])).id;

  it.each([
    ['the rows the search read', async () => [await idOf(1), await idOf(2)]],
    ['each other’s rows (the unit guard sends each move to its own row)', async () => [await idOf(2), await idOf(1)]],
    ['rows that are gone', async () => [987654, null]],
  ])('a sale moves each unit’s own row given %s, and a return puts it back', async (_label, ids) => {
    const [rice, beans] = await ids();
    await TransactionService.saveSale(sale({ items: [line(1, 2, 2500, { inventory_id: rice }), line(2, 1, 1000, { inventory_id: beans })] }));
    expect([await stock(1), await stock(2)]).toEqual([[48], [19]]);
    await TransactionService.saveReturn(ret({ items: [line(2, 3, 1000, { inventory_id: beans, refund_amount: 3000 })] }));
    expect(await stock(2)).toEqual([22]);
  });

  it('a unit with no row in the branch gets one for the sale, and a second line of it moves that row', async () => {
    await TransactionService.saveSale(sale({ branch_id: 2, items: [line(1, 2, 2500, { inventory_id: 1 }), line(1, 3, 2500)] }));
    expect(await rows('SELECT id, quantity FROM branch_inventories WHERE branch_id = 2')).toEqual([{ id: -1, quantity: -5 }]);
  });
});

describe('a sale for a customer the cloud renumbers', () => {
  it('lands on the id the customer holds when the write block runs, found by its uuid', async () => {
    await write(["INSERT INTO customers (id, name, phone, credit_balance, deposit_balance, local_uuid, sync_status) VALUES (-5, 'Ada', '0801', 0, 0, 'ada-uuid', 0)"]);
    // The page still holds -5; the upload moved the row to 77 in between.
    await write(["UPDATE customers SET id = 77 WHERE local_uuid = 'ada-uuid'"]);
    const uuid = await TransactionService.saveSale(
      sale({ customer_id: -5, customer_local_uuid: 'ada-uuid', payment_method: 'credit', status: 'credit', credit_status: 'unpaid', amount_due: 6000, paid_amount: 0 }),
    );
    expect(await one('SELECT customer_id FROM sales WHERE local_uuid = ?', [uuid])).toEqual({ customer_id: 77 });
    expect(await one('SELECT credit_balance FROM customers WHERE id = 77')).toEqual({ credit_balance: 6000 });
  });
});
