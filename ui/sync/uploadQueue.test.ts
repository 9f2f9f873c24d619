/** The upload queue against the real SQL plug-in: which rows are pending, the entries they become, and their count. */
import { beforeEach, describe, expect, it } from 'vitest';
import { CustomerService } from '../services/customerService';
import { TransactionService } from '../services/transactionService';
import { cashReturn, cashSale, creditSale, exec, line, one, stockProduct, useTill } from '../test-support/till';
import { markSynced } from './acceptance';
import { countPending, getPendingSync, withCustomerIds } from './uploadQueue';

useTill({ quiet: true });
beforeEach(async () => {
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
    await markSynced(syncedSaleUuid, 900, 'sale');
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

    const queue = await getPendingSync();
    expect(await countPending()).toBe(queue.length);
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
    expect(await getPendingSync()).toEqual([]);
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
        for (const entry of await getPendingSync()) await markSynced(entry.local_uuid, 1, entry.type);
      }
    }
    await exec('UPDATE customers SET sync_status = 0 WHERE id = 44');
    const [entry] = (await getPendingSync()).filter((e) => e.type === 'customer_update');
    expect((entry.data as { previous_credit_balance: number }).previous_credit_balance).toBe(stated);
  });
});


describe('the queue after customers took their cloud ids', () => {
  it('names the cloud id wherever a moved customer was named, and leaves everything else alone', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await TransactionService.saveSale(creditSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    await CustomerService.saveDepositOffline({ customerId: -1, amount: 500, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
    const before = await getPendingSync();
    const moved = withCustomerIds(before, new Map([[-1, 501]]));
    expect(moved.map((e) => [e.type, (e.data as { customer_id?: unknown }).customer_id])).toEqual([
      ['sale', 501],
      ['sale', null],
      ['customer', undefined],
      ['customer_deposit', 501],
    ]);
    expect(before.find((e) => e.type === 'sale')?.data.customer_id).toBe(-1);
    await markSynced(uuid, 501, 'customer');
    expect((await getPendingSync()).filter((e) => e.type !== 'customer').map((e) => e.data)).toEqual(
      moved.filter((e) => e.type !== 'customer').map((e) => e.data),
    );
  });
});
