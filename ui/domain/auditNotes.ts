/**
 * What the audit log says about the cart: the summary line and the details
 * of a discounted line and of a cart thrown away with lines in it. Pure: the
 * store writes the entries (state/actions/audit.ts).
 *
 * A line's discount is the amount the sale's total takes off for that line
 * (once, as the cart's net total does); the log keeps it with the share of
 * the line's full price (unit price × quantity) it is, so a manager reads
 * "15%" without working it out.
 */
import { formatMoney } from '../data/money';
import { amountOf, cartTotals, type CartLine, type TransactionType } from './cart';

export interface AuditNote {
  summary: string;
  details: Record<string, unknown>;
}

const TYPE_WORD: Record<TransactionType, string> = { sales: 'sale', return: 'return', estimate: 'estimate' };
const WITH_ARTICLE: Record<TransactionType, string> = { sales: 'a sale', return: 'a return', estimate: 'an estimate' };

/** The discount as a percentage of the line's full price, to two decimals; null when that price is not above 0. */
export function discountPercent(fullPrice: number, discount: number): number | null {
  if (!(fullPrice > 0) || !Number.isFinite(discount)) return null;
  return Math.round((discount / fullPrice) * 10000) / 100;
}

function unitName(line: CartLine): string {
  const { product } = line;
  return product.displayName || product.name || `Product ${product.id}`;
}

/** A cart line as the log keeps it. */
function lineFacts(line: CartLine): Record<string, unknown> {
  return {
    product_id: line.product.id,
    product_variant_id: line.product.variant_id ?? null,
    product_package_id: line.product.package_id ?? null,
    name: unitName(line),
    quantity: amountOf(line.quantity),
    unit_price: line.product.price,
    discount: line.discount,
  };
}

/** The lines of `cart` that carry a discount above 0. */
export function discountedLines(cart: readonly CartLine[]): CartLine[] {
  return cart.filter((line) => line.discount > 0);
}

/** The entry for one discounted line of a recorded sale, return or estimate. */
export function lineDiscountNote(type: TransactionType, localUuid: string, line: CartLine): AuditNote {
  const quantity = amountOf(line.quantity);
  const percent = discountPercent(line.product.price * quantity, line.discount);
  const share = percent === null ? '' : ` (${percent}%)`;
  return {
    summary: `Discount of ${formatMoney(line.discount)}${share} on ${unitName(line)} × ${quantity} in ${WITH_ARTICLE[type]}`,
    details: { transaction_type: TYPE_WORD[type], local_uuid: localUuid, ...lineFacts(line), percent },
  };
}

/** The entry for a cart emptied with lines in it (`reason` says how), or null for an empty cart. */
export function droppedCartNote(kind: 'cart_cleared' | 'cart_abandoned', cart: readonly CartLine[], reason: string): AuditNote | null {
  if (cart.length === 0) return null;
  const { net } = cartTotals(cart);
  const words = cart.length === 1 ? '1 line' : `${cart.length} lines`;
  const verb = kind === 'cart_abandoned' ? 'Cart abandoned' : 'Cart cleared';
  return {
    summary: `${verb} with ${words} worth ${formatMoney(net)} (${reason})`,
    details: { reason, total: net, lines: cart.map(lineFacts) },
  };
}
