import { describe, expect, it } from 'vitest';
import { CustomerService } from './customerService';
import { addCustomer, addProduct, one, rows, write, useTill } from '../test-support/till';

useTill();

async function creditSale(uuid: string, customer: number, due: number, at: string): Promise<void> {
  await write([
    'INSERT INTO sales (local_uuid, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, total_margin, total_discount, payment_method, created_at, sync_status) ' +
      "VALUES (?, 1, 1, 1, ?, 'credit', 'partially_paid', ?, ?, 0, 0, 'credit', ?, 1)",
    [uuid, customer, due, due, at],
  ]);
}

const repayment = (customerId: number, totalPayment: number, paymentMethod = 'cash') => ({
  customerId,
  totalPayment,
  paymentMethod,
  note: 'ref 1',
  userId: 4,
  branchId: 1,
  businessId: 1,
});

describe('recordRepaymentOnOpenSales', () => {
  it('spreads the money over the open sales oldest first and books it in one go', async () => {
    await addCustomer(7, 'Ada', { credit: 10000 });
    await creditSale('S3', 7, 2000, '2025-01-03T10:00:00.000Z');
    await creditSale('S1', 7, 3000, '2025-01-01T10:00:00.000Z');
    await creditSale('S2', 7, 5000, '2025-01-02T10:00:00.000Z');
    const { uuid, appliedSales } = await CustomerService.recordRepaymentOnOpenSales(repayment(7, 6000));
    expect(appliedSales).toEqual([
      { saleLocalUuid: 'S1', amountApplied: 3000, remainingBalance: 0, status: 'paid' },
      { saleLocalUuid: 'S2', amountApplied: 3000, remainingBalance: 2000, status: 'partially_paid' },
    ]);
    expect(await rows('SELECT local_uuid, amount_due, credit_status FROM sales ORDER BY local_uuid')).toEqual([
      { local_uuid: 'S1', amount_due: 0, credit_status: 'paid' },
      { local_uuid: 'S2', amount_due: 2000, credit_status: 'partially_paid' },
      { local_uuid: 'S3', amount_due: 2000, credit_status: 'partially_paid' },
    ]);
    expect(await one('SELECT customer_id, total_payment, note, sync_status FROM credit_payments WHERE local_uuid = ?', [uuid])).toEqual({
      customer_id: 7,
      total_payment: 6000,
      note: 'ref 1',
      sync_status: 0,
    });
    expect(await rows('SELECT sale_local_uuid, amount_applied FROM credit_payment_sales WHERE credit_payment_local_uuid = ? ORDER BY sale_local_uuid', [uuid])).toEqual([
      { sale_local_uuid: 'S1', amount_applied: 3000 },
      { sale_local_uuid: 'S2', amount_applied: 3000 },
    ]);
    expect(await one('SELECT credit_balance FROM customers WHERE id = 7')).toEqual({ credit_balance: 4000 });
  });

  it('allocates against the dues as they stand when its turn comes, not when it was asked', async () => {
    await addCustomer(7, 'Ada', { credit: 5000 });
    await creditSale('S1', 7, 3000, '2025-01-01T10:00:00.000Z');
    await creditSale('S2', 7, 2000, '2025-01-02T10:00:00.000Z');
    // Two repayments started together: the second must see what the first booked.
    const [first, second] = await Promise.all([
      CustomerService.recordRepaymentOnOpenSales(repayment(7, 3000)),
      CustomerService.recordRepaymentOnOpenSales(repayment(7, 2000)),
    ]);
    expect(first.appliedSales.map((a) => a.saleLocalUuid)).toEqual(['S1']);
    expect(second.appliedSales).toEqual([{ saleLocalUuid: 'S2', amountApplied: 2000, remainingBalance: 0, status: 'paid' }]);
    expect(await one('SELECT SUM(amount_applied) as total FROM credit_payment_sales')).toEqual({ total: 5000 });
    expect(await one('SELECT credit_balance FROM customers WHERE id = 7')).toEqual({ credit_balance: 0 });
  });

  it('lowers the deposit too when paid from it, and books an overpayment against no sale', async () => {
    await addCustomer(7, 'Ada', { credit: 1000, deposit: 200 });
    await creditSale('S1', 7, 1000, '2025-01-01T10:00:00.000Z');
    const { appliedSales } = await CustomerService.recordRepaymentOnOpenSales(repayment(7, 1500, 'deposit_balance'));
    expect(appliedSales).toEqual([{ saleLocalUuid: 'S1', amountApplied: 1000, remainingBalance: 0, status: 'paid' }]);
    expect(await one('SELECT credit_balance, deposit_balance FROM customers WHERE id = 7')).toEqual({ credit_balance: -500, deposit_balance: -1300 });
  });
});

describe('profile lines', () => {
  it('gives each sale of the profile its own lines', async () => {
    await addCustomer(7, 'Ada');
    await addProduct({ id: 1, name: 'Rice' });
    await addProduct({ id: 2, name: 'Beans' });
    await creditSale('S1', 7, 1000, '2025-01-01T10:00:00.000Z');
    await creditSale('S2', 7, 500, '2025-01-02T10:00:00.000Z');
    await creditSale('OTHER', 8, 500, '2025-01-02T10:00:00.000Z');
    await write(
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, discount) VALUES ('i1', 'S1', 1, 2, 500, 0)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, discount) VALUES ('i2', 'S2', 2, 1, 500, 0)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, discount) VALUES ('i3', 'S1', 2, 1, 0, 0)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, discount) VALUES ('i4', 'OTHER', 2, 1, 0, 0)"],
      ["INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, discount) VALUES ('i5', 'S2', 99, 1, 0, 0)"],
    );
    const profile = await CustomerService.getCustomerProfileDetails(7);
    const lines = (list: { local_uuid?: unknown; items: { local_uuid?: unknown; product_name?: unknown }[] }[]) =>
      list.map((s) => [s.local_uuid, s.items.map((i) => `${String(i.local_uuid)}:${String(i.product_name)}`)]);
    expect(lines(profile!.purchases)).toEqual([
      ['S2', ['i2:Beans']],
      ['S1', ['i1:Rice', 'i3:Beans']],
    ]);
    expect(lines(profile!.creditSales)).toEqual(lines(profile!.purchases));
  });
});
