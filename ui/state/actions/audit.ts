/**
 * Writing to the audit log from any action: the signed-in user and the
 * active branch are the actor. A failure to write the log never stops the
 * action it records; it is shown in the activity log.
 */
import type { AuditKind } from '../../services/auditService';
import { discountedLines, lineDiscountNote } from '../../domain/auditNotes';
import type { CartLine, TransactionType } from '../../domain/cart';
import { store } from '..';
import { writeAudit, writeDroppedCart } from './auditWrite';

/** Appends an entry for the person at the till (taken before the first wait); never throws. */
export function recordAudit(kind: AuditKind, summary: string, details?: Record<string, unknown> | null): Promise<void> {
  return writeAudit(store(), kind, summary, details);
}

/**
 * One entry per discounted line of a transaction just recorded (each with
 * its percentage). Written at checkout, not while the discount is typed, so
 * the log holds the discounts that reached the books, once each.
 */
export async function recordLineDiscounts(type: TransactionType, localUuid: string, cart: readonly CartLine[]): Promise<void> {
  const state = store();
  for (const line of discountedLines(cart)) {
    const note = lineDiscountNote(type, localUuid, line);
    await writeAudit(state, 'line_discount', note.summary, note.details);
  }
}

/**
 * An entry for a cart emptied with lines in it ("cart_cleared") or left
 * behind at sign-out ("cart_abandoned"); nothing for an empty cart. The
 * person at the till is taken at the call, so the caller may end the
 * session right after calling.
 */
export function recordDroppedCart(kind: 'cart_cleared' | 'cart_abandoned', cart: readonly CartLine[], reason: string): Promise<void> {
  return writeDroppedCart(store(), kind, cart, reason);
}
