/**
 * The checkout's payment rules as a pure case table: the checks a return or
 * a sale goes through, in their fixed order, and the payment fields a sale is
 * stored with.
 *
 * Every money comparison is made in whole kobo, so that binary fractions
 * never decide a check (5,000 + 4,999.99 is exactly 0.01 short of 10,000).
 */
import { formatMoney } from '../data/money';
import { amountOf, type PaymentMethod, type SplitAmounts, type TransactionType } from './cart';

/** An amount in naira as whole kobo. */
export const kobo = (naira: number): number => Math.round(naira * 100);

/** The split sum may differ from the total by this many kobo and still settle it. */
export const SPLIT_TOLERANCE_KOBO = 1;

/** The customer's balances as the checkout reads them (absent counts as 0). */
export interface CheckoutCustomer {
  credit_balance?: number | null;
  deposit_balance?: number | null;
  credit_limit?: number | null;
}

export interface CheckoutInput {
  type: TransactionType;
  method: PaymentMethod | string;
  customer: CheckoutCustomer | null;
  /** The cart's net total. */
  total: number;
  downPayment: number;
  split: { cash: number; pos: number; transfer: number; deposit: number };
}

export type CheckOutcome =
  | { kind: 'ok' }
  | { kind: 'refuse'; message: string; type: 'warning' | 'error' }
  | { kind: 'confirm'; message: string };

interface Rule {
  applies: (input: CheckoutInput) => boolean;
  outcome: (input: CheckoutInput) => Exclude<CheckOutcome, { kind: 'ok' }>;
}

const splitSum = (i: CheckoutInput): number => i.split.cash + i.split.pos + i.split.transfer + i.split.deposit;
const balance = (v: number | null | undefined): number => v ?? 0;
const newDebt = (i: CheckoutInput): number => balance(i.customer?.credit_balance) + (i.total - i.downPayment);
const refuse = (message: string, type: 'warning' | 'error' = 'error') => () => ({ kind: 'refuse' as const, message, type });

/** The refund checks, in order. */
export const RETURN_RULES: readonly Rule[] = [
  { applies: (i) => !i.method, outcome: refuse('Please select a refund payment method.', 'warning') },
  { applies: (i) => i.method === 'credit' && !i.customer, outcome: refuse('A customer must be selected to refund via credit debt reduction.') },
  { applies: (i) => i.method === 'deposit' && !i.customer, outcome: refuse('A customer must be selected to refund to their deposit balance.') },
];

/** The sale checks, in order; the first that applies decides. */
export const SALE_RULES: readonly Rule[] = [
  { applies: (i) => !i.method, outcome: refuse('Please select a payment method.', 'warning') },
  { applies: (i) => i.method === 'credit' && !i.customer, outcome: refuse('A customer must be selected to record a credit sale.') },
  { applies: (i) => i.method === 'deposit' && !i.customer, outcome: refuse('A customer must be selected to pay with deposit balance.') },
  {
    applies: (i) => i.method === 'multiple' && kobo(i.split.deposit) > 0 && !i.customer,
    outcome: refuse('A customer must be selected to pay using deposit balance in split payment.'),
  },
  { applies: (i) => i.method === 'credit' && kobo(i.downPayment) < 0, outcome: refuse('Down payment cannot be negative.') },
  { applies: (i) => i.method === 'credit' && kobo(i.downPayment) > kobo(i.total), outcome: refuse('Down payment cannot exceed the total order amount.') },
  {
    applies: (i) => i.method === 'multiple' && Math.abs(kobo(splitSum(i)) - kobo(i.total)) > SPLIT_TOLERANCE_KOBO,
    outcome: (i) => ({
      kind: 'refuse',
      type: 'error',
      message: `Split payment sum (${formatMoney(splitSum(i))}) must equal order total (${formatMoney(i.total)}) exactly.`,
    }),
  },
  {
    applies: (i) => !!i.customer && i.method === 'credit' && kobo(newDebt(i)) > kobo(balance(i.customer.credit_limit)),
    outcome: (i) => ({
      kind: 'confirm',
      message:
        `Warning: Customer credit limit is ${formatMoney(balance(i.customer?.credit_limit))}. ` +
        `Recording this sale will put their credit balance at ${formatMoney(newDebt(i))} which exceeds the limit. Proceed anyway?`,
    }),
  },
  {
    applies: (i) => !!i.customer && i.method === 'deposit' && kobo(balance(i.customer.deposit_balance)) < kobo(i.total),
    outcome: (i) => ({
      kind: 'refuse',
      type: 'error',
      message: `Insufficient deposit balance. Customer deposit balance: ${formatMoney(balance(i.customer?.deposit_balance))}. Total: ${formatMoney(i.total)}`,
    }),
  },
  {
    applies: (i) => !!i.customer && i.method === 'multiple' && kobo(i.split.deposit) > kobo(balance(i.customer.deposit_balance)),
    outcome: (i) => ({
      kind: 'refuse',
      type: 'error',
      message: `Deposit payment of ${formatMoney(i.split.deposit)} exceeds customer's deposit balance of ${formatMoney(balance(i.customer?.deposit_balance))}`,
    }),
  },
];

/**
 * The first check that stops (or asks about) the transaction, or ok. An
 * estimate passes every check; its method is ignored.
 */
export function checkCheckout(input: CheckoutInput): CheckOutcome {
  const rules = input.type === 'return' ? RETURN_RULES : input.type === 'sales' ? SALE_RULES : [];
  for (const rule of rules) if (rule.applies(input)) return rule.outcome(input);
  return { kind: 'ok' };
}

export interface SalePaymentFields {
  status: 'paid' | 'credit';
  credit_status: string;
  amount_due: number;
  paid_amount: number;
}

/** Whole kobo back to naira: the amount a checkout writes. */
const naira = (wholeKobo: number): number => wholeKobo / 100;

/**
 * How a sale's payment fields are filled from its method, total, down
 * payment and split. The amounts are whole kobo: a credit sale owes the
 * total less the down payment; a split accepted within the tolerance owes
 * nothing (5,000 + 4,999.99 settles 10,000), so no sale marked paid carries
 * a debt of a kobo or a binary fraction of one.
 */
export function salePaymentFields(method: string, total: number, downPayment: number, splitTotal: number): SalePaymentFields {
  if (method === 'credit') {
    const owing = kobo(total) - kobo(downPayment);
    return {
      status: 'credit',
      credit_status: owing > 0 ? 'partially_paid' : 'unpaid',
      amount_due: owing > 0 ? naira(owing) : 0,
      paid_amount: naira(kobo(downPayment)),
    };
  }
  if (method === 'multiple') {
    const remainder = kobo(total) - kobo(splitTotal);
    return {
      status: 'paid',
      credit_status: 'paid',
      amount_due: remainder > SPLIT_TOLERANCE_KOBO ? naira(remainder) : 0,
      paid_amount: naira(kobo(splitTotal)),
    };
  }
  return { status: 'paid', credit_status: 'paid', amount_due: 0, paid_amount: naira(kobo(total)) };
}

/** The split amounts read as numbers. */
export function splitNumbers(split: SplitAmounts): CheckoutInput['split'] {
  return { cash: amountOf(split.cash), pos: amountOf(split.pos), transfer: amountOf(split.transfer), deposit: amountOf(split.deposit) };
}
