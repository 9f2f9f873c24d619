/** The history merge against the real SQL plug-in: keys, replaced rows, children, links and ledger records. */
import { beforeEach, describe, expect, it } from 'vitest';
import { CustomerService } from '../../services/customerService';
import { TransactionService } from '../../services/transactionService';
import { cashSale, countOf, exec, line, one, rows, stockProduct, useTill } from '../../test-support/till';
import { markSynced } from '../acceptance';
import { getPendingSync } from '../uploadQueue';
import { mergeTransactions } from './transactions';

useTill({ quiet: true });
beforeEach(async () => {
  await stockProduct({ id: 12, branch: 3, quantity: 50 });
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
    await markSynced(uuid, 31);
    for (let round = 0; round < 2; round++) {
      await mergeTransactions({ sales: [cloudSale(31), cloudSale(32)] });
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
    await mergeTransactions({ sales: [cloudSale(40, { local_uuid: returned })] });
    expect(await rows('SELECT local_uuid, remote_id, sync_status, total_amount FROM sales ORDER BY sync_status')).toEqual([
      { local_uuid: kept, remote_id: null, sync_status: 0, total_amount: 100 },
      { local_uuid: returned, remote_id: 40, sync_status: 1, total_amount: 200 },
    ]);
    expect(await countOf('sale_items', 'sale_local_uuid = ?', [returned])).toBe(1);
  });

  it('links a repayment to a sale of the same download and leaves out links to sales not on the till', async () => {
    await mergeTransactions({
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
    await mergeTransactions({ sales: [cloudSale(60, { status: 'credit', amount_due: 200 })] });
    const sale = await one<{ local_uuid: string }>('SELECT local_uuid FROM sales WHERE remote_id = 60');
    await CustomerService.recordRepayment({
      customerId: 9, totalPayment: 150, paymentMethod: 'cash',
      appliedSales: [{ saleLocalUuid: sale.local_uuid, amountApplied: 150, remainingBalance: 50, status: 'partially_paid' }],
      userId: 1, branchId: 3, businessId: 1,
    });
    await mergeTransactions({ sales: [cloudSale(60, { status: 'credit', amount_due: 200 })] });
    const [repayment] = (await getPendingSync()).filter((e) => e.type === 'credit_payment');
    expect((repayment.data as any).sales_pivot.map((p: any) => [p.sale_id, p.amount_applied])).toEqual([[60, 150]]);
  });

  it('writes returns and estimates with their lines and refunds', async () => {
    await mergeTransactions({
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
    await mergeTransactions({ customer_deposits: [record], previous_credit_payments: [record] });
    await mergeTransactions({ customer_deposits: [record], previous_credit_payments: [record] });
    for (const table of ['customer_deposits', 'customer_previous_credit_payments']) {
      const stored = await rows<{ local_uuid: string; remote_id: number | null }>(`SELECT local_uuid, remote_id FROM ${table} ORDER BY local_uuid`);
      expect(stored.map((r) => [r.local_uuid, r.remote_id])).toEqual(expected);
    }
  });
});
