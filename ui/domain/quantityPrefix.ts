/**
 * A quantity typed before a scan or a search: "3*" then the scan adds three
 * of the unit, "3*rice" searches for rice and adds three of the one chosen.
 * The number comes first (digits with at most one decimal point, above 0)
 * and one "*" follows it; the rest is the search. "***" (the whole list) has
 * no number in front and stays a search; "3****" is three of something from
 * the whole list. Pure.
 */
import type { CatalogueItem } from '../services/productService';
import { amountOf, type CartLine } from './cart';
import { addUnit, sameUnit } from './cartRules';

export interface SearchText {
  /** How many to add; 1 when no quantity was typed. */
  quantity: number;
  /** Whether a quantity was typed. */
  hasQuantity: boolean;
  /** The search itself, as typed after the quantity. */
  term: string;
}

const PREFIX = /^\s*(\d+(?:\.\d*)?|\.\d+)\*(.*)$/s;

/** The quantity and the search of what is in the search box. */
export function readSearchText(text: string): SearchText {
  const match = PREFIX.exec(text);
  if (match) {
    const quantity = Number.parseFloat(match[1]);
    if (Number.isFinite(quantity) && quantity > 0) return { quantity, hasQuantity: true, term: match[2] };
  }
  return { quantity: 1, hasQuantity: false, term: text };
}

/**
 * Adds `quantity` of a unit: a new line of that quantity, or the unit's line
 * raised by it (a typed quantity read as a number first). The stock warning
 * is the one a single add writes.
 */
export function addUnits(cart: readonly CartLine[], item: CatalogueItem, quantity: number): { cart: CartLine[]; warning: string | null } {
  const added = addUnit(cart, item);
  if (quantity === 1) return added;
  const index = added.cart.findIndex((line) => sameUnit(line.product, item));
  const before = cart.find((line) => sameUnit(line.product, item));
  const next = (before ? amountOf(before.quantity) : 0) + quantity;
  return { cart: added.cart.map((line, i) => (i === index ? { ...line, quantity: next } : line)), warning: added.warning };
}
