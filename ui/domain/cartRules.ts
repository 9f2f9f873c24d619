/**
 * The cart's rules as pure functions: which lines are the same unit, how a
 * typed quantity reads, the line total and the cart's totals, and the edits
 * that plus, minus and typing make.
 *
 * A row's line total takes the discount off every unit ((price − discount) ×
 * quantity) while the cart's net total takes each line's discount off once
 * (subtotal − sum of discounts); the two agree only for lines of one unit.
 */
import type { CatalogueItem } from '../services/productService';
import { amountOf, type CartLine } from './cart';

export { cartTotals, type CartTotals } from './cart';

/** Equal product, variant and package ids, null equal to null. */
export function sameUnit(a: CatalogueItem, b: CatalogueItem): boolean {
  return a.id === b.id && (a.variant_id ?? null) === (b.variant_id ?? null) && (a.package_id ?? null) === (b.package_id ?? null);
}

/** (price − discount) × quantity: the figure shown in the row. */
export function lineTotal(line: CartLine): number {
  return (line.product.price - line.discount) * amountOf(line.quantity);
}

/** What adding a unit does, and the stock warning it writes (or null). */
export function addUnit(cart: readonly CartLine[], item: CatalogueItem): { cart: CartLine[]; warning: string | null } {
  const index = cart.findIndex((line) => sameUnit(line.product, item));
  if (index >= 0) {
    const current = amountOf(cart[index].quantity);
    const warning = current >= item.stock ? `Warning: Adding item beyond available stock (${item.stock} items)` : null;
    const next = cart.map((line, i) => (i === index ? { ...line, quantity: current + 1 } : line));
    return { cart: next, warning };
  }
  const warning = item.stock <= 0 ? 'Warning: Product stock is 0. Overriding to sell.' : null;
  return { cart: [...cart, { product: item, quantity: 1, discount: 0 }], warning };
}

/** Plus or minus on one line; then every line at 0 or below leaves the cart. */
export function stepLine(cart: readonly CartLine[], index: number, step: 1 | -1): CartLine[] {
  return cart
    .map((line, i) => (i === index ? { ...line, quantity: Math.max(0, amountOf(line.quantity) + step) } : line))
    .filter((line) => amountOf(line.quantity) > 0);
}

const QUANTITY_TEXT = /^(\d+\.?\d*|\.\d*)?$/;

/** Digits with at most one decimal point and no sign, or empty: what the quantity field accepts. */
export function isQuantityText(text: string): boolean {
  return QUANTITY_TEXT.test(text);
}

/** The typed quantity stored unchanged when acceptable; otherwise the cart as it was. */
export function typeQuantity(cart: readonly CartLine[], index: number, text: string): CartLine[] {
  if (!isQuantityText(text)) return cart as CartLine[];
  return cart.map((line, i) => (i === index ? { ...line, quantity: text } : line));
}

/** A typed discount read as a decimal number, never below 0. */
export function discountFrom(text: string): number {
  return Math.max(0, amountOf(text));
}
