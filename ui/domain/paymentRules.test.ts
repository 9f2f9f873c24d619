import { describe, expect, it } from 'vitest';
import { checkCheckout, kobo, salePaymentFields, type CheckoutInput } from './paymentRules';

const zeroSplit = { cash: 0, pos: 0, transfer: 0, deposit: 0 };
const emeka = { credit_balance: 1000, deposit_balance: 5000, credit_limit: 20000 };
const input = (over: Partial<CheckoutInput>): CheckoutInput => ({
  type: 'sales',
  method: 'cash',
  customer: null,
  total: 10000,
  downPayment: 0,
  split: zeroSplit,
  ...over,
});

describe('checkout checks, in their order', () => {
  // Each case is built so that every later check would also fail: the first one must win.
  const cases: Array<[string, Partial<CheckoutInput>, string, string]> = [
    ['return without method', { type: 'return', method: '' }, 'Please select a refund payment method.', 'warning'],
    ['credit refund, walk-in', { type: 'return', method: 'credit' }, 'A customer must be selected to refund via credit debt reduction.', 'error'],
    ['deposit refund, walk-in', { type: 'return', method: 'deposit' }, 'A customer must be selected to refund to their deposit balance.', 'error'],
    ['sale without method', { method: '', downPayment: -5 }, 'Please select a payment method.', 'warning'],
    ['credit, walk-in', { method: 'credit', downPayment: -5 }, 'A customer must be selected to record a credit sale.', 'error'],
    ['deposit, walk-in', { method: 'deposit' }, 'A customer must be selected to pay with deposit balance.', 'error'],
    [
      'split deposit, walk-in, sum also wrong',
      { method: 'multiple', split: { ...zeroSplit, cash: 1, deposit: 5 } },
      'A customer must be selected to pay using deposit balance in split payment.',
      'error',
    ],
    ['negative down payment', { method: 'credit', customer: emeka, downPayment: -1 }, 'Down payment cannot be negative.', 'error'],
    ['down payment over the total', { method: 'credit', customer: emeka, downPayment: 10001 }, 'Down payment cannot exceed the total order amount.', 'error'],
    [
      'split one naira short',
      { method: 'multiple', split: { ...zeroSplit, cash: 5000, pos: 4999 } },
      'Split payment sum (₦9,999.00) must equal order total (₦10,000.00) exactly.',
      'error',
    ],
    [
      'deposit short',
      { method: 'deposit', customer: { ...emeka, deposit_balance: 9999.99 } },
      'Insufficient deposit balance. Customer deposit balance: ₦9,999.99. Total: ₦10,000.00',
      'error',
    ],
    [
      'split deposit over the balance',
      { method: 'multiple', customer: emeka, split: { ...zeroSplit, cash: 4000, deposit: 6000 } },
      "Deposit payment of ₦6,000.00 exceeds customer's deposit balance of ₦5,000.00",
      'error',
    ],
  ];
  it.each(cases)('%s', (_name, over, message, type) => {
    expect(checkCheckout(input(over))).toEqual({ kind: 'refuse', message, type });
  });

  it('asks before a credit sale goes over the limit, with both amounts', () => {
    const outcome = checkCheckout(input({ method: 'credit', customer: { ...emeka, credit_limit: 5000 }, downPayment: 2000 }));
    expect(outcome).toEqual({
      kind: 'confirm',
      message:
        'Warning: Customer credit limit is ₦5,000.00. Recording this sale will put their credit balance at ₦9,000.00 which exceeds the limit. Proceed anyway?',
    });
  });

  it('asks on every credit sale that leaves a debt when the limit is 0, not when it is paid in full', () => {
    const noLimit = { credit_balance: 0, deposit_balance: 0, credit_limit: 0 };
    expect(checkCheckout(input({ method: 'credit', customer: noLimit, downPayment: 9999 })).kind).toBe('confirm');
    expect(checkCheckout(input({ method: 'credit', customer: noLimit, downPayment: 10000 })).kind).toBe('ok');
  });

  it.each([
    ['5,000 + 4,999.99 against 10,000 (0.01 apart)', { cash: 5000, pos: 4999.99 }, 10000, 'ok'],
    ['0.1 + 0.2 against 0.3', { cash: 0.1, pos: 0.2 }, 0.3, 'ok'],
    ['0.1 + 0.2 + 0.3 against 0.62 (0.02 apart)', { cash: 0.1, pos: 0.2, transfer: 0.3 }, 0.62, 'refuse'],
    ['exact split with a deposit part', { cash: 3000, deposit: 2000 }, 5000, 'ok'],
  ])('split %s', (_name, parts, total, kind) => {
    const outcome = checkCheckout(input({ method: 'multiple', customer: emeka, total, split: { ...zeroSplit, ...parts } }));
    expect(outcome.kind).toBe(kind);
  });

  it('lets an estimate through with no method and no customer', () => {
    expect(checkCheckout(input({ type: 'estimate', method: '' }))).toEqual({ kind: 'ok' });
  });

  it('takes a return with a method carried over from a sale ("multiple")', () => {
    expect(checkCheckout(input({ type: 'return', method: 'multiple' }))).toEqual({ kind: 'ok' });
  });
});

describe('sale payment fields', () => {
  it.each([
    ['cash', 'cash', 6000, 0, 0, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 6000 }],
    ['deposit', 'deposit', 6000, 0, 0, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 6000 }],
    ['credit with 4,000 down', 'credit', 10000, 4000, 0, { status: 'credit', credit_status: 'partially_paid', amount_due: 6000, paid_amount: 4000 }],
    ['credit without down payment', 'credit', 10000, 0, 0, { status: 'credit', credit_status: 'partially_paid', amount_due: 10000, paid_amount: 0 }],
    ['credit paid in full', 'credit', 0.3, 0.1 + 0.2, 0, { status: 'credit', credit_status: 'unpaid', amount_due: 0, paid_amount: 0.3 }],
    ['credit owing a binary fraction', 'credit', 10000.3, 0.1 + 0.2, 0, { status: 'credit', credit_status: 'partially_paid', amount_due: 10000, paid_amount: 0.3 }],
    ['split', 'multiple', 5000, 0, 5000, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 5000 }],
    ['split 0.01 short, within the tolerance', 'multiple', 10000, 0, 5000 + 4999.99, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 9999.99 }],
    ['split 0.01 over, within the tolerance', 'multiple', 10000, 0, 5000 + 5000.01, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 10000.01 }],
    ['split 0.1 + 0.2 for 0.3', 'multiple', 0.3, 0, 0.1 + 0.2, { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: 0.3 }],
  ])('%s', (_name, method, total, down, split, expected) => {
    expect(salePaymentFields(method, total, down, split)).toEqual(expected);
  });

  it('counts money in whole kobo', () => {
    expect(kobo(0.1 + 0.2)).toBe(30);
    expect(kobo(4999.99)).toBe(499999);
  });
});
