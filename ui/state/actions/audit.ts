/**
 * Writing to the audit log from any action: the signed-in user and the
 * active branch are the actor. A failure to write the log never stops the
 * action it records; it is shown in the activity log.
 */
import { failureText } from '../../data/failure';
import { AuditService, type AuditKind } from '../../services/auditService';
import { store } from '..';

function idOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/** Appends an entry for the person at the till; never throws. */
export async function recordAudit(kind: AuditKind, summary: string, details?: Record<string, unknown> | null): Promise<void> {
  const { user, activeBranch } = store();
  try {
    await AuditService.record(
      kind,
      summary,
      { businessId: idOf(user?.business_id), branchId: idOf(activeBranch), userId: idOf(user?.id), userName: user?.name ?? null },
      details ?? null,
    );
  } catch (error) {
    console.error('[App] The audit log could not be written:', error);
    store().logActivity(`The audit log could not be written: ${failureText(error)}`);
  }
}
