/**
 * Writing an audit entry for the person at the till, given the store's
 * state rather than reaching for the store, so the store's own slices can
 * write entries without importing it. The signed-in user and the active
 * branch are the actor, read at the call (before the first wait). A failure
 * to write never stops the action it records: it is shown in the activity
 * log. Everything else should call `recordAudit` (audit.ts).
 */
import { failureText } from '../../data/failure';
import { droppedCartNote } from '../../domain/auditNotes';
import type { CartLine } from '../../domain/cart';
import { AuditService, type AuditActor, type AuditKind } from '../../services/auditService';
import type { AppState } from '../types';

type Actor = Pick<AppState, 'user' | 'activeBranch' | 'logActivity'>;

function idOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/** Who is at the till and where, as an entry records it. */
export function auditActorOf(state: Pick<AppState, 'user' | 'activeBranch'>): AuditActor {
  const { user, activeBranch } = state;
  return { businessId: idOf(user?.business_id), branchId: idOf(activeBranch), userId: idOf(user?.id), userName: user?.name ?? null };
}

/** Appends an entry for the actor of `state`; never throws. */
export async function writeAudit(state: Actor, kind: AuditKind, summary: string, details?: Record<string, unknown> | null): Promise<void> {
  const actor = auditActorOf(state);
  const log = state.logActivity;
  try {
    await AuditService.record(kind, summary, actor, details ?? null);
  } catch (error) {
    console.error('[App] The audit log could not be written:', error);
    log(`The audit log could not be written: ${failureText(error)}`);
  }
}

/** An entry for a cart emptied with lines in it, or left at sign-out; nothing for an empty cart. */
export function writeDroppedCart(
  state: Actor,
  kind: 'cart_cleared' | 'cart_abandoned',
  cart: readonly CartLine[],
  reason: string,
): Promise<void> {
  const note = droppedCartNote(kind, cart, reason);
  return note ? writeAudit(state, kind, note.summary, note.details) : Promise.resolve();
}
