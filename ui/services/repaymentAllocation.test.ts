import { describe, expect, it } from 'vitest';
import { allocateRepayment, type OpenSale } from './repaymentAllocation';

const sales = (...dues: number[]): OpenSale[] => dues.map((amount_due, i) => ({ local_uuid: `s${i + 1}`, amount_due }));

// Each case: open dues oldest first, the repayment, then [sale, applied, left, status] per allocated sale.
const cases: Array<[string, OpenSale[], number, Array<[string, number, number, string]>]> = [
  ['spreads oldest first and stops when the money runs out', sales(3000, 5000, 2000), 6000, [
    ['s1', 3000, 0, 'paid'],
    ['s2', 3000, 2000, 'partially_paid'],
  ]],
  ['pays everything exactly', sales(3000, 5000, 2000), 10000, [
    ['s1', 3000, 0, 'paid'],
    ['s2', 5000, 0, 'paid'],
    ['s3', 2000, 0, 'paid'],
  ]],
  ['an overpayment leaves the rest unallocated', sales(1000, 500), 4000, [
    ['s1', 1000, 0, 'paid'],
    ['s2', 500, 0, 'paid'],
  ]],
  ['a small payment only touches the oldest sale', sales(3000, 5000), 1200.5, [['s1', 1200.5, 1799.5, 'partially_paid']]],
  ['no open sales gives no allocation', [], 5000, []],
  ['a zero payment allocates nothing', sales(3000), 0, []],
  ['a negative payment allocates nothing', sales(3000), -100, []],
  ['sales that owe nothing are passed over', sales(0, 2000), 1500, [['s2', 1500, 500, 'partially_paid']]],
];

describe('allocateRepayment', () => {
  it.each(cases)('%s', (_label, open, amount, expected) => {
    expect(allocateRepayment(open, amount)).toEqual(
      expected.map(([saleLocalUuid, amountApplied, remainingBalance, status]) => ({
        saleLocalUuid,
        amountApplied,
        remainingBalance,
        status,
      })),
    );
  });

  it('does not change the sales it is given', () => {
    const open = sales(3000, 5000);
    allocateRepayment(open, 4000);
    expect(open).toEqual(sales(3000, 5000));
  });
});
