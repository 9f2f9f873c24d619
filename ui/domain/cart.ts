/**
 * The vocabulary of a sale being built at the till, shared by the POS page,
 * the checkout, the receipts and the store: a cart line, the transaction
 * type, the payment channels, the checkout form, amounts read from what a
 * cashier types, and the cart's totals. Pure: no store, no database.
 *
 * A row's line total takes the discount off every unit; the cart's net total
 * takes each line's discount off once.
 */
import type { CatalogueItem } from '../services/productService';

/** A line of the POS cart: the unit as found, the quantity (a number or the text typed) and the line's discount. */
export interface CartLine {
  product: CatalogueItem;
  quantity: number | string;
  discount: number;
}

/** The kind of transaction the POS records. */
export type TransactionType = 'sales' | 'return' | 'estimate';
/** The payment (or refund) channel; the empty text is none chosen. */
export type PaymentMethod = '' | 'cash' | 'pos' | 'transfer' | 'credit' | 'deposit' | 'multiple';
export type DownPaymentMethod = 'cash' | 'pos' | 'transfer';
/** The four split amounts as typed. */
export interface SplitAmounts {
  cash: string;
  pos: string;
  transfer: string;
  deposit: string;
}

/** The checkout form beside the cart. */
export interface CheckoutForm {
  paymentMethod: PaymentMethod;
  downPayment: string;
  downPaymentMethod: DownPaymentMethod;
  split: SplitAmounts;
  processing: boolean;
}

/** The checkout form as it starts and as every successful checkout leaves it. */
export const EMPTY_CHECKOUT: CheckoutForm = {
  paymentMethod: '',
  downPayment: '',
  downPaymentMethod: 'cash',
  split: { cash: '', pos: '', transfer: '', deposit: '' },
  processing: false,
};

/**
 * A typed amount, quantity or discount read as a number: a number as it is
 * (0 when not finite), text by its leading decimal number; empty or
 * unreadable text is 0.
 */
export function amountOf(value: number | string | null | undefined): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (value === null || value === undefined) return 0;
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

export interface CartTotals {
  subtotal: number;
  discount: number;
  net: number;
}

/** Subtotal (price × quantity), discount (each line's once) and the net total, never below 0. */
export function cartTotals(cart: readonly CartLine[]): CartTotals {
  let subtotal = 0;
  let discount = 0;
  for (const line of cart) {
    subtotal += line.product.price * amountOf(line.quantity);
    discount += line.discount;
  }
  return { subtotal, discount, net: Math.max(0, subtotal - discount) };
}
