import { beforeEach, describe, expect, it } from 'vitest';
import { TransactionService } from '../../services/transactionService';
import { resetStoreForTests, store, useStore } from '../../state';
import { addCustomer, addInventory, addProduct, cashReturn, cashSale, creditSale, line, useTill } from '../../test-support/till';

useTill();

beforeEach(async () => {
  resetStoreForTests();
  useStore.setState({
    activeBranch: 1,
    user: { id: 3, name: 'Ada', business: { name: 'Mama Shop', address: '1 Market Rd', phone: '0803', email: '' } },
    branches: [{ id: 1, name: 'Wuse' }, { id: 2, name: 'Garki' }],
  });
  await addProduct({ id: 1, name: 'Rice' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 20, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Beans' });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 20, selling_price: 500 });
  await addCustomer(10, 'Emeka', { credit: 0, deposit: 100 });
});

const load = (uuid: string, type: 'sale' | 'sales' | 'return' | 'estimate') => store().loadTransactionDetails(uuid, type);
const refundFor = (saleUuid: string, quantity: number, method = 'cash') =>
  TransactionService.saveReturn({ ...cashReturn({ branch: 1, items: [line(1, quantity, 1000)], customer: 10, method }), note: `Refund for Sale Reference: ${saleUuid.substring(0, 8)}` });

describe('loadTransactionDetails', () => {
  it('counts two returns against one sale line by line', async () => {
    const sale = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 5, 1000), line(2, 2, 500)] }));
    await refundFor(sale, 1);
    await refundFor(sale, 2);
    const d = (await load(sale, 'sales'))!;
    expect(d.items).toEqual([
      { name: 'Rice', quantity: 5, price: 1000, discount: 0, current_quantity: 2, has_returns: true },
      { name: 'Beans', quantity: 2, price: 500, discount: 0, current_quantity: 2, has_returns: false },
    ]);
    expect(d.return_summary).toEqual({ has_returns: true, return_count: 2, total_returned_quantity: 3, total_return_amount: 3000 });
    expect(d.business).toEqual({ name: 'Mama Shop', address: '1 Market Rd', phone: '0803', email: '', branch_name: 'Wuse', has_multiple_branches: true });
    expect(d.transaction).toMatchObject({ id: sale.substring(0, 8), customer_name: 'Walk-in Customer', type: 'sale', payment_status: 'paid', credit_info: null });
    expect(d.staff_name).toBe('Ada');
  });

  it('reads the sale reference back from a return note, or null without one', async () => {
    const sale = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 5, 1000)] }));
    const linked = await refundFor(sale, 1, 'deposit');
    const loose = await TransactionService.saveReturn(cashReturn({ branch: 1, items: [line(2, 1, 500)] }));
    const a = (await load(linked, 'return'))!;
    expect(a.transaction).toMatchObject({ original_sale_id: sale.substring(0, 8), customer_name: 'Emeka', payment_status: 'returned', amount_paid: 1000, remaining_balance: 0 });
    expect(a.payment_methods).toEqual({ deposit: 1000 });
    expect(a.return_summary).toEqual({ has_returns: true, return_count: 1, total_returned_quantity: 1, total_return_amount: 1000 });
    expect((await load(loose, 'return'))!.transaction?.original_sale_id).toBeNull();
  });

  it.each([
    ['a credit sale without down payment', () => creditSale({ branch: 1, items: [line(1, 2, 1000)], customer: 10 }), { credit: 2000 }],
    [
      'a split sale',
      () => ({
        ...cashSale({ branch: 1, items: [line(1, 5, 1000)] }),
        payment_method: 'multiple',
        multiple_payments: [
          { method: 'cash', amount: 3000 },
          { method: 'pos', amount: 0 },
          { method: 'transfer', amount: 2000 },
          { method: 'deposit', amount: 0 },
        ],
      }),
      { cash: 3000, transfer: 2000 },
    ],
    ['a cash sale', () => cashSale({ branch: 1, items: [line(2, 3, 500)] }), { cash: 1500 }],
  ])('maps the payments of %s', async (_name, build, expected) => {
    const uuid = await TransactionService.saveSale(build());
    expect((await load(uuid, 'sale'))!.payment_methods).toEqual(expected);
  });

  it('describes the credit of a credit sale from the balance after it', async () => {
    const uuid = await TransactionService.saveSale(creditSale({ branch: 1, items: [line(1, 4, 1000)], customer: 10, downPayment: 1500 }));
    const t = (await load(uuid, 'sale'))!.transaction!;
    expect(t).toMatchObject({ amount_paid: 1500, remaining_balance: 2500, payment_status: 'credit' });
    expect(t.credit_info).toEqual({ previous_balance: 0, current_purchase: 4000, new_balance: 2500 });
  });

  it('gives an estimate no payments, no return summary and its whole total as the balance', async () => {
    const uuid = await TransactionService.saveEstimate({ user_id: 1, branch_id: 1, customer_id: 10, total_amount: 700, total_margin: 0, note: 'quote', items: [line(2, 1, 700)] });
    const d = (await load(uuid, 'estimate'))!;
    expect(d.payment_methods).toEqual({});
    expect(d.return_summary).toBeNull();
    expect(d.transaction).toMatchObject({ type: 'estimate', payment_status: 'estimate', remaining_balance: 700, amount_paid: 0, customer_name: 'Emeka', note: 'quote' });
  });

  it('gives none for an unknown record or type', async () => {
    expect(await load('00000000-0000-4000-8000-000000000000', 'sale')).toBeNull();
    expect(await store().loadTransactionDetails('x', 'refund' as 'sale')).toBeNull();
  });

  it('opens the receipt window on viewReceipt, or says why not', async () => {
    const uuid = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 1, 1000)] }));
    await store().viewReceipt('sale', uuid);
    expect(store().receipt?.transaction?.total_amount).toBe(1000);
    store().setReceipt(null);
    await store().viewReceipt('sale', 'missing');
    expect(store().receipt).toBeNull();
    expect(store().notifications.map((n) => [n.message, n.type])).toEqual([['Could not load transaction details for receipt view.', 'error']]);
  });
});
