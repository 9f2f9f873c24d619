import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { cashReturn, cashSale, creditSale, line } from '../sync/fixtures/records';
import { countOf, emptyTillDb, exec, one, rows, stockProduct } from '../sync/fixtures/tillDb';
import { CustomerService } from './customerService';
import { TransactionService } from './transactionService';

let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  bridge = await useRealSqlBridge();
});
afterAll(async () => {
  await bridge?.close();
});
beforeEach(async () => {
  await emptyTillDb();
  await stockProduct({ id: 12, branch: 3, quantity: 50 });
});

const SALE_COLUMNS = [
  'local_uuid', 'remote_id', 'business_id', 'user_id', 'branch_id', 'customer_id', 'status', 'credit_status', 'total_amount',
  'amount_due', 'total_margin', 'total_discount', 'note', 'payment_method', 'created_at', 'updated_at', 'sync_status',
];

describe('the upload queue', () => {
  it('lists the ten entry types in order, each with the data the cloud receives', async () => {
    const customerUuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801', previous_credit_balance: 500 });
    await exec("INSERT INTO customers (id, name, phone, credit_limit, credit_balance, sync_status) VALUES (44, 'Bayo', '0802', 0, 70, 0)");
    const saleUuid = await TransactionService.saveSale(creditSale({ branch: 3, customer: -1, items: [line(12, 2), line(12, 1)], downPayment: 50 }));
    const syncedSaleUuid = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    await TransactionService.markSynced(syncedSaleUuid, 900, 'sale');
    await exec(
      "INSERT INTO sale_payments (local_uuid, remote_id, sale_local_uuid, payment_method, amount, created_at, sync_status) VALUES ('late-pay', NULL, ?, 'pos', 5, 't', 0)",
      [syncedSaleUuid],
    );
    const returnUuid = await TransactionService.saveReturn(cashReturn({ branch: 3, items: [line(12, 1)] }));
    const estimateUuid = await TransactionService.saveEstimate({ user_id: 1, branch_id: 3, customer_id: null, total_amount: 100, total_margin: 0, items: [line(12, 1)] });
    const repaymentUuid = await CustomerService.recordRepayment({
      customerId: -1, totalPayment: 300, paymentMethod: 'cash', appliedSales: [
        { saleLocalUuid: saleUuid, amountApplied: 200, remainingBalance: 50, status: 'partially_paid' },
        { saleLocalUuid: syncedSaleUuid, amountApplied: 100, remainingBalance: 0, status: 'paid' },
      ], userId: 1, branchId: 3, businessId: 1,
    });
    await exec("INSERT INTO expense_categories (id, name) VALUES (1, 'Fuel')");
    await exec("INSERT INTO expense_records (local_uuid, business_id, branch_id, expense_category_id, amount, sync_status) VALUES ('exp-1', 1, 3, 1, 40, 0)");
    const depositUuid = await CustomerService.saveDepositOffline({ customerId: -1, amount: 1000, paymentMethod: 'transfer', description: 'Advance', userId: 1, branchId: 3, businessId: 1 });
    const pcpUuid = await CustomerService.savePreviousCreditPaymentOffline({ customerId: 44, amount: 20, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });

    const queue = await TransactionService.getPendingSync();
    expect(queue.map((e) => [e.type, e.local_uuid])).toEqual([
      ['sale', saleUuid],
      ['return', returnUuid],
      ['estimate', estimateUuid],
      ['credit_payment', repaymentUuid],
      ['expense', 'exp-1'],
      ['sale_payment', 'late-pay'],
      ['customer', customerUuid],
      ['customer_update', null],
      ['customer_deposit', depositUuid],
      ['previous_credit_payment', pcpUuid],
    ]);
    const [sale, ret, estimate, repayment, , latePay, newCustomer, update, deposit, pcp] = queue.map((e) => e.data as Record<string, any>);
    expect(Object.keys(sale)).toEqual([...SALE_COLUMNS, 'items', 'payments']);
    expect(sale).toMatchObject({ customer_id: -1, amount_due: 250, credit_status: 'partially_paid', sync_status: 0, remote_id: null });
    expect(await one('SELECT amount_due FROM sales WHERE local_uuid = ?', [saleUuid])).toEqual({ amount_due: 50 });
    expect(sale.items.map((i: any) => i.quantity)).toEqual([2, 1]);
    expect(sale.items[0]).toMatchObject({ sale_local_uuid: saleUuid, product_id: 12, product_variant_id: null });
    expect(sale.payments.map((p: any) => [p.payment_method, p.amount])).toEqual([['cash', 50]]);
    expect(ret.items).toHaveLength(1);
    expect(ret.payments.map((p: any) => p.amount)).toEqual([100]);
    expect(estimate.items).toHaveLength(1);
    expect(repayment.sales_pivot.map((p: any) => [p.sale_local_uuid, p.sale_id, p.amount_applied])).toEqual([
      [saleUuid, null, 200],
      [syncedSaleUuid, 900, 100],
    ]);
    expect(latePay).toMatchObject({ local_uuid: 'late-pay', sale_id: 900 });
    expect(newCustomer).toEqual({ name: 'Ada', phone: '0801', email: null, credit_limit: 0, previous_credit_balance: 500, address: null });
    expect(update).toEqual({ id: 44, name: 'Bayo', phone: '0802', email: null, credit_limit: 0, previous_credit_balance: 70, address: null });
    expect(deposit).toEqual({ customer_id: -1, amount: 1000, payment_method: 'transfer', description: 'Advance' });
    expect(pcp).toEqual({ customer_id: 44, amount: 20, payment_method: 'cash', description: null });
  });

  it('is empty when everything is in step', async () => {
    expect(await TransactionService.getPendingSync()).toEqual([]);
  });
});

describe('the debt a customer upload states', () => {
  type Step = 'credit 5000' | 'repay 2000' | 'repay 9000' | 'pcp 1000' | 'refund to credit 1000' | 'cash sale' | 'upload all';
  // opening debt at registration, then what happened offline, then the debt the upload states
  it.each<[string, number, Step[], number]>([
    ['nothing since registration', 20000, [], 20000],
    ['a credit sale is not counted twice', 20000, ['credit 5000'], 20000],
    ['a repaid credit sale', 20000, ['credit 5000', 'repay 2000'], 20000],
    ['payments and refunds', 20000, ['credit 5000', 'pcp 1000', 'refund to credit 1000', 'cash sale'], 20000],
    ['an overpayment never states a negative debt', 0, ['repay 9000'], 0],
    ['records already uploaded are part of the stated debt', 20000, ['credit 5000', 'upload all', 'repay 2000'], 25000],
  ])('%s', async (_case, opening, steps, stated) => {
    await exec("INSERT INTO customers (id, name, phone, credit_balance, sync_status) VALUES (44, 'Bayo', '0802', ?, 1)", [opening]);
    for (const step of steps) {
      if (step === 'credit 5000') await TransactionService.saveSale(creditSale({ branch: 3, customer: 44, items: [line(12, 50)] }));
      if (step === 'cash sale') await TransactionService.saveSale(cashSale({ branch: 3, customer: 44, items: [line(12, 1)] }));
      if (step.startsWith('repay')) {
        const amount = Number(step.split(' ')[1]);
        const open = await CustomerService.getOpenSales(44);
        const applied = open.slice(0, 1).map((sale) => ({ saleLocalUuid: sale.local_uuid as string, amountApplied: Math.min(amount, Number(sale.amount_due)), remainingBalance: Math.max(0, Number(sale.amount_due) - amount), status: 'partially_paid' as const }));
        await CustomerService.recordRepayment({ customerId: 44, totalPayment: amount, paymentMethod: 'cash', appliedSales: applied, userId: 1, branchId: 3, businessId: 1 });
      }
      if (step === 'pcp 1000') await CustomerService.savePreviousCreditPaymentOffline({ customerId: 44, amount: 1000, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
      if (step === 'refund to credit 1000') await TransactionService.saveReturn(cashReturn({ branch: 3, customer: 44, items: [line(12, 10)], method: 'credit' }));
      if (step === 'upload all') {
        for (const entry of await TransactionService.getPendingSync()) await TransactionService.markSynced(entry.local_uuid, 1, entry.type);
      }
    }
    await exec('UPDATE customers SET sync_status = 0 WHERE id = 44');
    const [entry] = (await TransactionService.getPendingSync()).filter((e) => e.type === 'customer_update');
    expect((entry.data as { previous_credit_balance: number }).previous_credit_balance).toBe(stated);
  });
});

describe('marking accepted records', () => {
  it('marks a sale and all its payments, so none is queued on its own', async () => {
    const uuid = await TransactionService.saveSale({
      ...cashSale({ branch: 3, items: [line(12, 1, 500)] }),
      payment_method: 'multiple',
      multiple_payments: [
        { method: 'cash', amount: 300 },
        { method: 'pos', amount: 200 },
        { method: 'transfer', amount: 0 },
        { method: 'deposit', amount: 0 },
      ],
    });
    await TransactionService.markSynced(uuid, 77);
    expect(await one('SELECT sync_status, remote_id FROM sales WHERE local_uuid = ?', [uuid])).toEqual({ sync_status: 1, remote_id: 77 });
    expect(await countOf('sale_payments', 'sync_status = 1')).toBe(2);
    expect(await TransactionService.getPendingSync()).toEqual([]);
  });

  it.each([
    ['return', 'sale_returns'],
    ['estimate', 'estimates'],
    ['credit_payment', 'credit_payments'],
    ['expense', 'expense_records'],
    ['sale_payment', 'sale_payments'],
    ['customer_deposit', 'customer_deposits'],
    ['previous_credit_payment', 'customer_previous_credit_payments'],
    ['something-else', 'sales'],
  ])('type %s marks %s', async (type, table) => {
    const base: Record<string, string> = {
      sale_returns: "INSERT INTO sale_returns (local_uuid, sync_status) VALUES ('u', 0)",
      estimates: "INSERT INTO estimates (local_uuid, sync_status) VALUES ('u', 0)",
      credit_payments: "INSERT INTO credit_payments (local_uuid, sync_status) VALUES ('u', 0)",
      expense_records: "INSERT INTO expense_records (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      sale_payments: "INSERT INTO sale_payments (local_uuid, sync_status) VALUES ('u', 0)",
      customer_deposits: "INSERT INTO customer_deposits (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      customer_previous_credit_payments: "INSERT INTO customer_previous_credit_payments (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      sales: "INSERT INTO sales (local_uuid, sync_status) VALUES ('u', 0)",
    };
    await exec(base[table]);
    await TransactionService.markSynced('u', 55, type);
    expect(await one(`SELECT sync_status, remote_id FROM ${table} WHERE local_uuid = 'u'`)).toEqual({ sync_status: 1, remote_id: 55 });
  });

  it('marks a whole upload answer in one go, payments of sales and returns included', async () => {
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    const other = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    const ret = await TransactionService.saveReturn(cashReturn({ branch: 3, items: [line(12, 1)] }));
    const estimate = await TransactionService.saveEstimate({ user_id: 1, branch_id: 3, customer_id: null, total_amount: 1, total_margin: 0, items: [] });
    await exec("INSERT INTO customers (id, name, sync_status) VALUES (44, 'Bayo', 0)");
    await TransactionService.markSyncedMany([
      { localUuid: sale, remoteId: 1, type: 'sale' },
      { localUuid: ret, remoteId: 2, type: 'return' },
      { localUuid: estimate, remoteId: 3, type: 'estimate' },
      { localUuid: null, remoteId: 44, type: 'customer_update' },
    ]);
    expect(await rows('SELECT remote_id, sync_status FROM sales ORDER BY total_amount')).toEqual([
      { remote_id: 1, sync_status: 1 },
      { remote_id: null, sync_status: 0 },
    ]);
    expect(await one('SELECT sync_status FROM sale_payments WHERE sale_local_uuid = ?', [sale])).toEqual({ sync_status: 1 });
    expect(await one('SELECT sync_status FROM sale_payments WHERE sale_local_uuid = ?', [other])).toEqual({ sync_status: 0 });
    expect(await one('SELECT remote_id, sync_status FROM sale_returns')).toEqual({ remote_id: 2, sync_status: 1 });
    expect(await one('SELECT sync_status FROM sale_return_payments')).toEqual({ sync_status: 1 });
    expect(await one('SELECT remote_id, sync_status FROM estimates')).toEqual({ remote_id: 3, sync_status: 1 });
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
    expect((await TransactionService.getPendingSync()).map((e) => e.local_uuid)).toEqual([other]);
  });

  it('gives a new customer its cloud id everywhere, and does nothing without an id', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await TransactionService.saveSale(cashSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    await TransactionService.markSynced(uuid, null, 'customer');
    expect(await one('SELECT id, sync_status FROM customers')).toEqual({ id: -1, sync_status: 0 });
    await TransactionService.markSynced(uuid, 501, 'customer');
    expect(await one('SELECT id, sync_status FROM customers')).toEqual({ id: 501, sync_status: 1 });
    expect(await one('SELECT customer_id FROM sales')).toEqual({ customer_id: 501 });
  });

  it('clears an edited cloud customer by its id', async () => {
    await exec("INSERT INTO customers (id, name, sync_status) VALUES (44, 'Bayo', 0)");
    await TransactionService.markSynced(null, 44, 'customer_update');
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
  });

  it('keeps a customer queued when it was edited again while its update was on the way', async () => {
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (44, 'Bayo', '0802', 1)");
    const queued = async () => {
      const pending = await TransactionService.getPendingSync();
      return pending.find((e) => e.type === 'customer_update') as { updated_at?: string | null; data: { name: unknown } };
    };
    await CustomerService.updateCustomerOffline(44, { name: 'Bayo Stores', phone: '0802' });
    const first = await queued();
    await new Promise((resolve) => setTimeout(resolve, 5));
    await CustomerService.updateCustomerOffline(44, { name: 'Bayo Stores Ltd', phone: '0802' });
    await TransactionService.markSynced(null, 44, 'customer_update', first.updated_at);
    expect(await one('SELECT name, sync_status FROM customers WHERE id = 44')).toEqual({ name: 'Bayo Stores Ltd', sync_status: 0 });
    const second = await queued();
    expect(second.data.name).toBe('Bayo Stores Ltd');
    await TransactionService.markSynced(null, 44, 'customer_update', second.updated_at);
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
  });
});

const cloudSale = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  business_id: 1,
  user_id: 1,
  branch_id: 3,
  customer_id: null,
  status: 'paid',
  credit_status: 'paid',
  total_amount: 200,
  amount_due: 0,
  created_at: '2025-01-02T10:00:00.000Z',
  updated_at: '2025-01-02T10:00:00.000Z',
  sale_items: [{ product_id: 12, quantity: 2, unit_price: 100 }],
  payments: [{ id: id * 10, payment_method: 'cash', amount: 200, created_at: '2025-01-02T10:00:00.000Z' }],
  ...extra,
});

describe('merging the downloaded history', () => {
  it('replaces the till row that holds a sale’s cloud id, and items without keys do not pile up', async () => {
    const uuid = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    await TransactionService.markSynced(uuid, 31);
    for (let round = 0; round < 2; round++) {
      await TransactionService.syncFromRemote({ sales: [cloudSale(31), cloudSale(32)] });
    }
    expect(await rows('SELECT local_uuid, remote_id, sync_status FROM sales ORDER BY remote_id')).toEqual([
      { local_uuid: uuid, remote_id: 31, sync_status: 1 },
      { local_uuid: expect.any(String), remote_id: 32, sync_status: 1 },
    ]);
    expect(await countOf('sale_items')).toBe(2);
    expect(await countOf('sale_payments')).toBe(2);
    expect(await countOf('sale_payments', 'remote_id = 310 AND sync_status = 1')).toBe(1);
  });

  it('leaves a pending sale alone unless the cloud sends it back with its local_uuid', async () => {
    const kept = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    const returned = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 4)] }));
    await TransactionService.syncFromRemote({ sales: [cloudSale(40, { local_uuid: returned })] });
    expect(await rows('SELECT local_uuid, remote_id, sync_status, total_amount FROM sales ORDER BY sync_status')).toEqual([
      { local_uuid: kept, remote_id: null, sync_status: 0, total_amount: 100 },
      { local_uuid: returned, remote_id: 40, sync_status: 1, total_amount: 200 },
    ]);
    expect(await countOf('sale_items', 'sale_local_uuid = ?', [returned])).toBe(1);
  });

  it('links a repayment to a sale of the same download and leaves out links to sales not on the till', async () => {
    await TransactionService.syncFromRemote({
      sales: [cloudSale(50, { status: 'credit', amount_due: 100 })],
      credit_payments: [
        {
          id: 7, customer_id: 9, user_id: 1, branch_id: 3, business_id: 1, payment_method: 'cash', total_payment: 100,
          created_at: 't', updated_at: 't',
          credit_payment_sales: [
            { sale_id: 50, amount_applied: 100, remaining_balance: 0, payment_status: 'paid', created_at: 't' },
            { sale_id: 999, amount_applied: 1, remaining_balance: 0, payment_status: 'paid', created_at: 't' },
          ],
        },
      ],
    });
    const sale = await one<{ local_uuid: string }>('SELECT local_uuid FROM sales WHERE remote_id = 50');
    expect(await rows('SELECT sale_local_uuid, amount_applied FROM credit_payment_sales')).toEqual([
      { sale_local_uuid: sale.local_uuid, amount_applied: 100 },
    ]);
    expect(await one('SELECT remote_id, sync_status FROM credit_payments')).toEqual({ remote_id: 7, sync_status: 1 });
  });

  it('keeps the allocations of a repayment not yet uploaded when the sale it paid is replaced', async () => {
    await TransactionService.syncFromRemote({ sales: [cloudSale(60, { status: 'credit', amount_due: 200 })] });
    const sale = await one<{ local_uuid: string }>('SELECT local_uuid FROM sales WHERE remote_id = 60');
    await CustomerService.recordRepayment({
      customerId: 9, totalPayment: 150, paymentMethod: 'cash',
      appliedSales: [{ saleLocalUuid: sale.local_uuid, amountApplied: 150, remainingBalance: 50, status: 'partially_paid' }],
      userId: 1, branchId: 3, businessId: 1,
    });
    await TransactionService.syncFromRemote({ sales: [cloudSale(60, { status: 'credit', amount_due: 200 })] });
    const [repayment] = (await TransactionService.getPendingSync()).filter((e) => e.type === 'credit_payment');
    expect((repayment.data as any).sales_pivot.map((p: any) => [p.sale_id, p.amount_applied])).toEqual([[60, 150]]);
  });

  it('writes returns and estimates with their lines and refunds', async () => {
    await TransactionService.syncFromRemote({
      returns: [{ id: 5, branch_id: 3, total_refund: 100, created_at: 't', returnItems: [{ product_id: 12, quantity: 1, unit_price: 100, refund_amount: 100 }], payments: [{ id: 8, payment_method: 'cash', amount: 100 }] }],
      estimates: [{ id: 6, branch_id: 3, total_amount: 300, items: [{ product_id: 12, quantity: 3, unit_price: 100 }] }],
    });
    expect(await one('SELECT remote_id, total_discount, note, sync_status FROM sale_returns')).toEqual({ remote_id: 5, total_discount: 0, note: null, sync_status: 1 });
    expect(await one('SELECT refund_amount FROM sale_return_items')).toEqual({ refund_amount: 100 });
    expect(await one('SELECT remote_id, sync_status FROM sale_return_payments')).toEqual({ remote_id: 8, sync_status: 1 });
    expect(await one('SELECT status, sync_status FROM estimates')).toEqual({ status: 'open', sync_status: 1 });
    expect(await countOf('estimate_items')).toBe(1);
  });

  // local deposit rows in, downloaded deposit in, the rows the till holds out
  it.each([
    ['uploaded deposit sent back without its key', [{ key: 'till-dep', remote_id: 57 }], { id: 57 }, [['till-dep', 57]]],
    ['uploaded deposit sent back with its key', [{ key: 'till-dep', remote_id: 57 }], { id: 57, local_uuid: 'till-dep' }, [['till-dep', 57]]],
    ['deposit taken elsewhere', [], { id: 58 }, [['remote-58', 58]]],
    ['pending deposit is not touched', [{ key: 'pending', remote_id: null }], { id: 59 }, [['pending', null], ['remote-59', 59]]],
  ])('deposits and previous-credit payments: %s', async (_case, local, remote, expected) => {
    for (const table of ['customer_deposits', 'customer_previous_credit_payments']) {
      for (const row of local) {
        await exec(`INSERT INTO ${table} (local_uuid, remote_id, customer_id, amount, sync_status) VALUES (?, ?, 9, 10, ?)`, [
          row.key, row.remote_id, row.remote_id === null ? 0 : 1,
        ]);
      }
    }
    const record = { customer_id: 9, amount: 10, payment_method: 'cash', ...remote };
    await TransactionService.syncFromRemote({ customer_deposits: [record], previous_credit_payments: [record] });
    await TransactionService.syncFromRemote({ customer_deposits: [record], previous_credit_payments: [record] });
    for (const table of ['customer_deposits', 'customer_previous_credit_payments']) {
      const stored = await rows<{ local_uuid: string; remote_id: number | null }>(`SELECT local_uuid, remote_id FROM ${table} ORDER BY local_uuid`);
      expect(stored.map((r) => [r.local_uuid, r.remote_id])).toEqual(expected);
    }
  });
});
