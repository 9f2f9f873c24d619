import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomerService, type LedgerPaymentInput } from './customerService';
import { allocateRepayment } from './repaymentAllocation';
import { addCustomer, addProduct, one, rows, write, useTill } from '../test-support/till';

useTill();

const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

interface SaleSeed {
  customer: number;
  total?: number;
  due?: number;
  status?: string;
  method?: string;
  creditStatus?: string;
  at: string;
}

async function addSale(uuid: string, s: SaleSeed): Promise<void> {
  await write([
    'INSERT INTO sales (local_uuid, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, total_margin, total_discount, payment_method, created_at, updated_at, sync_status) ' +
      'VALUES (?, 1, 1, 1, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, 1)',
    [
      uuid,
      s.customer,
      s.status ?? 'credit',
      s.creditStatus ?? 'partially_paid',
      s.total ?? s.due ?? 0,
      s.due ?? 0,
      s.method ?? 'credit',
      s.at,
      s.at,
    ],
  ]);
}

const ledger = (customerId: number, amount: number, paymentMethod: string): LedgerPaymentInput => ({
  customerId,
  amount,
  paymentMethod,
  description: '',
  userId: 9,
  branchId: 1,
  businessId: 1,
});

async function repay(customerId: number, amount: number, paymentMethod = 'cash'): Promise<string> {
  return CustomerService.recordRepayment({
    customerId,
    totalPayment: amount,
    paymentMethod,
    note: '',
    appliedSales: await CustomerService.planRepayment(customerId, amount),
    userId: 9,
    branchId: 1,
    businessId: 1,
  });
}

describe('registration', () => {
  it.each([
    ['an empty table', [], -1],
    ['only downloaded customers', [4, 12], -1],
    ['local customers down to -3', [5, -1, -2, -3], -4],
  ])('with %s (ids %j) the new customer gets id %i', async (_label, existing, expected) => {
    for (const id of existing) await addCustomer(id, `Existing ${id}`);
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Chidi', phone: '0803' });
    expect(await one('SELECT id FROM customers WHERE local_uuid = ?', [uuid])).toEqual({ id: expected });
  });

  it('gives registrations started together distinct ids', async () => {
    const uuids = await Promise.all(
      ['Ada', 'Bola', 'Chika'].map((name) => CustomerService.saveCustomerOffline({ name, phone: '080' })),
    );
    const ids = await Promise.all(uuids.map((u) => one<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [u])));
    expect(ids.map((r) => r?.id)).toEqual([-1, -2, -3]);
  });

  it('stores blanks as 0 and NULL, a zero deposit and the upload flag', async () => {
    const uuid = await CustomerService.saveCustomerOffline({
      name: 'Ngozi',
      phone: '0805',
      email: '',
      credit_limit: '',
      previous_credit_balance: '',
    });
    const row = await one('SELECT * FROM customers WHERE local_uuid = ?', [uuid]);
    expect(row).toMatchObject({
      id: -1,
      name: 'Ngozi',
      phone: '0805',
      email: null,
      deposit_balance: 0,
      credit_limit: 0,
      credit_balance: 0,
      sync_status: 0,
      local_uuid: uuid,
      last_sync_at: null,
    });
    expect(row?.updated_at).toMatch(ISO);
  });

  it('keeps the credit limit and puts the opening debt into the credit balance', async () => {
    const uuid = await CustomerService.saveCustomerOffline({
      name: 'Tunde',
      phone: '0806',
      email: 'tunde@example.com',
      credit_limit: 50000,
      previous_credit_balance: 12500.5,
    });
    expect(await one('SELECT email, credit_limit, credit_balance FROM customers WHERE local_uuid = ?', [uuid])).toEqual({
      email: 'tunde@example.com',
      credit_limit: 50000,
      credit_balance: 12500.5,
    });
  });

  it('stores a name with quotes, a percent sign and SQL as plain text', async () => {
    const name = `O'Neil 100% "Ltd"; DELETE FROM customers;--`;
    const uuid = await CustomerService.saveCustomerOffline({ name, phone: "08'07" });
    expect(await one('SELECT name, phone FROM customers WHERE local_uuid = ?', [uuid])).toEqual({ name, phone: "08'07" });
    const found = await CustomerService.searchPaginated("o'neil 100%", 1, 10);
    expect(found.customers.map((c) => c.name)).toEqual([name]);
    expect((await CustomerService.searchPaginated('; delete from customers;--', 1, 10)).total).toBe(1);
  });
});

describe('repayments', () => {
  const saleState = async () =>
    rows<{ local_uuid: string; amount_due: number; credit_status: string }>(
      'SELECT local_uuid, amount_due, credit_status FROM sales WHERE customer_id = 10 ORDER BY created_at',
    );

  beforeEach(async () => {
    await addCustomer(10, 'Emeka', { credit: 10000, deposit: 1000 });
    await addSale('old', { customer: 10, due: 3000, at: '2025-01-01T08:00:00.000Z' });
    await addSale('mid', { customer: 10, due: 5000, at: '2025-01-02T08:00:00.000Z' });
    await addSale('new', { customer: 10, due: 2000, at: '2025-01-03T08:00:00.000Z' });
    await addSale('paid-off', { customer: 10, due: 0, creditStatus: 'paid', at: '2024-12-01T08:00:00.000Z' });
    await addSale('other', { customer: 11, due: 900, at: '2024-01-01T08:00:00.000Z' });
  });

  it('lists the open sales of the customer oldest first', async () => {
    expect((await CustomerService.getOpenSales(10)).map((s) => s.local_uuid)).toEqual(['old', 'mid', 'new']);
  });

  it('spreads 6,000 over dues of 3,000, 5,000 and 2,000 and lowers the debt by 6,000', async () => {
    const uuid = await repay(10, 6000);
    expect(await saleState()).toEqual([
      { local_uuid: 'paid-off', amount_due: 0, credit_status: 'paid' },
      { local_uuid: 'old', amount_due: 0, credit_status: 'paid' },
      { local_uuid: 'mid', amount_due: 2000, credit_status: 'partially_paid' },
      { local_uuid: 'new', amount_due: 2000, credit_status: 'partially_paid' },
    ]);
    const links = await rows(
      'SELECT sale_local_uuid, amount_applied, remaining_balance, payment_status FROM credit_payment_sales WHERE credit_payment_local_uuid = ? ORDER BY remaining_balance',
      [uuid],
    );
    expect(links).toEqual([
      { sale_local_uuid: 'old', amount_applied: 3000, remaining_balance: 0, payment_status: 'paid' },
      { sale_local_uuid: 'mid', amount_applied: 3000, remaining_balance: 2000, payment_status: 'partially_paid' },
    ]);
    const payment = await one('SELECT * FROM credit_payments WHERE local_uuid = ?', [uuid]);
    expect(payment).toMatchObject({
      remote_id: null,
      customer_id: 10,
      user_id: 9,
      branch_id: 1,
      business_id: 1,
      payment_method: 'cash',
      total_payment: 6000,
      note: null,
      sync_status: 0,
    });
    expect(payment?.created_at).toMatch(ISO);
    expect(payment?.updated_at).toBe(payment?.created_at);
    expect(await one('SELECT credit_balance, deposit_balance, sync_status FROM customers WHERE id = 10')).toEqual({
      credit_balance: 4000,
      deposit_balance: 1000,
      sync_status: 1,
    });
    // The sale rows keep their own sync flag.
    expect(await rows('SELECT DISTINCT sync_status FROM sales')).toEqual([{ sync_status: 1 }]);
  });

  it('pays every open sale off with an overpayment and takes the balance below zero', async () => {
    await repay(10, 12500);
    expect((await saleState()).map((s) => [s.amount_due, s.credit_status])).toEqual([
      [0, 'paid'],
      [0, 'paid'],
      [0, 'paid'],
      [0, 'paid'],
    ]);
    expect(await one('SELECT credit_balance FROM customers WHERE id = 10')).toEqual({ credit_balance: -2500 });
  });

  it('records a repayment of a customer with no open sales without any allocation', async () => {
    await addCustomer(12, 'Zainab', { credit: 800 });
    const uuid = await repay(12, 500);
    expect(await rows('SELECT 1 FROM credit_payment_sales WHERE credit_payment_local_uuid = ?', [uuid])).toEqual([]);
    expect(await one('SELECT credit_balance FROM customers WHERE id = 12')).toEqual({ credit_balance: 300 });
    expect(await one('SELECT amount_due FROM sales WHERE local_uuid = ?', ['other'])).toEqual({ amount_due: 900 });
  });

  it('takes a repayment from the deposit account even below zero', async () => {
    await repay(10, 2500, 'deposit_balance');
    expect(await one('SELECT credit_balance, deposit_balance FROM customers WHERE id = 10')).toEqual({
      credit_balance: 7500,
      deposit_balance: -1500,
    });
  });

  it('writes nothing when a statement of the repayment fails', async () => {
    const applied = allocateRepayment([{ local_uuid: 'old', amount_due: 3000 }], 3000);
    // A duplicate allocation key makes the second insert fail.
    applied.push({ ...applied[0] });
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    try {
      await expect(
        CustomerService.recordRepayment({
          customerId: 10,
          totalPayment: 3000,
          paymentMethod: 'cash',
          appliedSales: applied,
          userId: 1,
          branchId: 1,
          businessId: 1,
        }),
      ).rejects.toMatch(/UNIQUE constraint failed/);
    } finally {
      vi.mocked(Math.random).mockRestore();
    }
    expect(await rows('SELECT 1 FROM credit_payments')).toEqual([]);
    expect(await rows('SELECT 1 FROM credit_payment_sales')).toEqual([]);
    expect(await one("SELECT amount_due, credit_status FROM sales WHERE local_uuid = 'old'")).toEqual({
      amount_due: 3000,
      credit_status: 'partially_paid',
    });
    expect(await one('SELECT credit_balance FROM customers WHERE id = 10')).toEqual({ credit_balance: 10000 });
  });
});

describe('deposits and previous-credit payments', () => {
  beforeEach(async () => {
    await addCustomer(20, 'Femi', { credit: 5000, deposit: 200 });
  });

  it('a deposit raises the deposit balance and queues its row', async () => {
    const uuid = await CustomerService.saveDepositOffline({ ...ledger(20, 3000, 'transfer'), description: 'Cash left for rice' });
    expect(await one('SELECT * FROM customer_deposits WHERE local_uuid = ?', [uuid])).toMatchObject({
      remote_id: null,
      customer_id: 20,
      staff_id: 9,
      branch_id: 1,
      business_id: 1,
      amount: 3000,
      payment_method: 'transfer',
      description: 'Cash left for rice',
      sync_status: 0,
    });
    expect(await one('SELECT credit_balance, deposit_balance, sync_status FROM customers WHERE id = 20')).toEqual({
      credit_balance: 5000,
      deposit_balance: 3200,
      sync_status: 1,
    });
  });

  it.each([
    ['cash', 'cash'],
    ['the deposit account', 'deposit'],
  ])('a previous-credit payment by %s lowers only the debt', async (_label, method) => {
    const uuid = await CustomerService.savePreviousCreditPaymentOffline(ledger(20, 1500, method));
    expect(await one('SELECT amount, payment_method, description, staff_id FROM customer_previous_credit_payments WHERE local_uuid = ?', [uuid])).toEqual({
      amount: 1500,
      payment_method: method,
      description: null,
      staff_id: 9,
    });
    expect(await one('SELECT credit_balance, deposit_balance FROM customers WHERE id = 20')).toEqual({
      credit_balance: 3500,
      deposit_balance: 200,
    });
  });
});

describe('directory search', () => {
  beforeEach(async () => {
    await addCustomer(1, 'Adaeze', { phone: '08031110000' });
    await addCustomer(2, 'bola', { phone: '08052220000' });
    await addCustomer(3, 'Chinedu', { phone: null });
    await addCustomer(4, 'Dapo', { phone: '0809' });
    await addSale('a1', { customer: 1, total: 4000, due: 1000, at: '2025-02-01T10:00:00.000Z' });
    await addSale('a2', { customer: 1, total: 2500, due: 0, status: 'paid', method: 'cash', creditStatus: 'paid', at: '2025-02-02T10:00:00.000Z' });
    await addSale('a3', { customer: 1, total: 1000, due: 1000, creditStatus: 'not_paid', at: '2025-02-03T10:00:00.000Z' });
    await addSale('a4', { customer: 1, total: 700, due: 700, creditStatus: 'unpaid', at: '2025-02-04T10:00:00.000Z' });
    await write(
      ["INSERT INTO credit_payments (local_uuid, customer_id, total_payment, created_at) VALUES ('cp1', 1, 100, '2025-03-01T09:00:00.000Z')"],
      ["INSERT INTO customer_deposits (local_uuid, customer_id, amount, created_at) VALUES ('d1', 1, 100, '2025-04-01T09:00:00.000Z')"],
      ["INSERT INTO customer_previous_credit_payments (local_uuid, customer_id, amount, created_at) VALUES ('p1', 1, 100, '2025-05-01T09:00:00.000Z')"],
    );
  });

  it.each([
    ['an empty search matches everybody, by name', '', 1, 10, ['Adaeze', 'Chinedu', 'Dapo', 'bola'], 4],
    ['blanks and case are ignored in names', '  BOLA ', 1, 10, ['bola'], 1],
    ['a phone number part', '0805', 1, 10, ['bola'], 1],
    ['a customer without phone is found by name only', 'chin', 1, 10, ['Chinedu'], 1],
    ['the first page', '', 1, 3, ['Adaeze', 'Chinedu', 'Dapo'], 4],
    ['the second page', '', 2, 3, ['bola'], 4],
    ['a page past the end', '', 5, 3, [], 4],
    ['the underscore is a wildcard', 'd_po', 1, 10, ['Dapo'], 1],
  ])('%s', async (_label, term, page, size, names, total) => {
    const result = await CustomerService.searchPaginated(term, page, size);
    expect(result.customers.map((c) => c.name)).toEqual(names);
    expect(result.total).toBe(total);
  });

  it('adds the open credit count, the total purchases and the last repayment date', async () => {
    const { customers } = await CustomerService.searchPaginated('', 1, 10);
    const ada = customers.find((c) => c.id === 1);
    expect(ada).toMatchObject({
      active_credit_count: 2,
      total_purchases: 8200,
      last_payment_date: '2025-03-01T09:00:00.000Z',
    });
    expect(customers.find((c) => c.id === 2)).toMatchObject({ active_credit_count: 0, total_purchases: 0, last_payment_date: null });
  });

  it('writes only whole page numbers into the statement', async () => {
    const result = await CustomerService.searchPaginated('', '1; DROP TABLE customers' as unknown as number, 2.7);
    expect(result.customers.map((c) => c.name)).toEqual(['Adaeze', 'Chinedu']);
    expect(await rows('SELECT COUNT(*) as n FROM customers')).toEqual([{ n: 4 }]);
  });
});

describe('edits, lookups and deletion', () => {
  it('saves an edit of a downloaded customer and queues it, blank debt becoming 0', async () => {
    await addCustomer(30, 'Old name', { credit: 9000, deposit: 400 });
    await CustomerService.updateCustomerOffline(30, {
      name: 'New name',
      phone: '0700',
      email: '',
      credit_limit: '',
      previous_credit_balance: '',
    });
    const row = await CustomerService.findById(30);
    expect(row).toMatchObject({
      name: 'New name',
      phone: '0700',
      email: null,
      credit_limit: 0,
      credit_balance: 0,
      deposit_balance: 400,
      sync_status: 0,
    });
    expect(row?.updated_at).toMatch(ISO);
  });

  it('lists everybody by name and answers null for an unknown id', async () => {
    await addCustomer(1, 'Zara');
    await addCustomer(2, 'Amaka');
    expect((await CustomerService.getAll()).map((c) => c.name)).toEqual(['Amaka', 'Zara']);
    expect(await CustomerService.findById(404)).toBeNull();
    expect(await CustomerService.getCustomerProfileDetails(404)).toBeNull();
  });

  it('deletes the customer with its deposits and previous-credit payments, keeping its transactions', async () => {
    await addCustomer(50, 'Leaving');
    await addCustomer(51, 'Staying');
    await addSale('s50', { customer: 50, due: 100, at: '2025-01-01T00:00:00.000Z' });
    await write(
      ["INSERT INTO sale_returns (local_uuid, customer_id) VALUES ('r50', 50)"],
      ["INSERT INTO estimates (local_uuid, customer_id) VALUES ('e50', 50)"],
      ["INSERT INTO credit_payments (local_uuid, customer_id) VALUES ('c50', 50)"],
    );
    await CustomerService.saveDepositOffline(ledger(50, 100, 'cash'));
    await CustomerService.savePreviousCreditPaymentOffline(ledger(50, 100, 'cash'));
    await CustomerService.saveDepositOffline(ledger(51, 100, 'cash'));
    await CustomerService.deleteCustomerOffline(50);
    expect(await CustomerService.findById(50)).toBeNull();
    expect(await rows('SELECT customer_id FROM customer_deposits')).toEqual([{ customer_id: 51 }]);
    expect(await rows('SELECT 1 FROM customer_previous_credit_payments')).toEqual([]);
    for (const table of ['sales', 'sale_returns', 'estimates', 'credit_payments']) {
      expect(await rows(`SELECT customer_id FROM ${table}`)).toEqual([{ customer_id: 50 }]);
    }
  });
});

describe('profile', () => {
  it('gathers credit sales and purchases with named lines, dropping lines of missing products', async () => {
    await addCustomer(60, 'Ifeoma');
    await addProduct({ id: 1, name: 'Rice', type: 'standard' });
    await addProduct({ id: 2, name: 'Shirt', type: 'variable' });
    await write(["INSERT INTO product_variants (id, product_id, name) VALUES (21, 2, 'Red')"]);
    await addSale('cash-sale', { customer: 60, total: 1500, due: 0, status: 'paid', method: 'cash', creditStatus: 'paid', at: '2025-01-03T00:00:00.000Z' });
    await addSale('credit-open', { customer: 60, total: 4000, due: 4000, at: '2025-01-02T00:00:00.000Z' });
    await addSale('credit-repaid', { customer: 60, total: 2000, due: 0, creditStatus: 'paid', at: '2025-01-01T00:00:00.000Z' });
    await write(
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, quantity, unit_price) VALUES ('i1', 'credit-open', 1, NULL, 2, 1000)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, quantity, unit_price) VALUES ('i2', 'credit-open', 2, 21, 1, 1000)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, quantity, unit_price) VALUES ('i3', 'credit-open', 999, NULL, 1, 1000)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price) VALUES ('i4', 'cash-sale', 1, 1, 1500)"],
      ["INSERT INTO credit_payments (local_uuid, customer_id, created_at) VALUES ('cp-old', 60, '2025-01-01'), ('cp-new', 60, '2025-02-01')"],
    );
    await CustomerService.saveDepositOffline(ledger(60, 100, 'cash'));
    await CustomerService.savePreviousCreditPaymentOffline(ledger(60, 50, 'cash'));

    const profile = await CustomerService.getCustomerProfileDetails(60);
    expect(profile?.customer.name).toBe('Ifeoma');
    expect(profile?.creditSales.map((s) => s.local_uuid)).toEqual(['credit-open', 'credit-repaid']);
    expect(profile?.purchases.map((s) => s.local_uuid)).toEqual(['cash-sale', 'credit-open', 'credit-repaid']);
    const open = profile?.creditSales[0];
    expect(open?.items.map((i) => [i.local_uuid, i.product_name, i.variant_name, i.package_name]).sort()).toEqual([
      ['i1', 'Rice', null, null],
      ['i2', 'Shirt', 'Red', null],
    ]);
    expect(profile?.purchases[0].items.map((i) => i.local_uuid)).toEqual(['i4']);
    expect(profile?.creditRepayments.map((r) => r.local_uuid)).toEqual(['cp-new', 'cp-old']);
    expect(profile?.customerDeposits.map((r) => r.amount)).toEqual([100]);
    expect(profile?.customerPreviousCreditPayments.map((r) => r.amount)).toEqual([50]);
  });
});
