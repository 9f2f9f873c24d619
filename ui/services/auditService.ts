/**
 * The audit log: an append-only record of sensitive actions at this till,
 * each with who, when, the till and what. It lives in the till's side file
 * (`audit_entries`), is written with the side file's write discipline and
 * carries `local_uuid` and the 0/1 `sync_status` like every uploaded
 * record. Nothing here edits or deletes an entry.
 */
import type { Row } from '../data/database';
import { getTillDatabase, getTillUuid, runTillSerialized } from '../data/tillFile';
import { newUuid } from '../data/uuid';

/** The kinds of sensitive action the log keeps. */
export type AuditKind =
  | 'transaction_deleted'
  | 'return_recorded'
  | 'line_discount'
  | 'cart_cleared'
  | 'cart_abandoned'
  | 'sign_in_failed'
  | 'backup_restored'
  | 'cloud_address_changed'
  | 'shift_closed_over_short'
  | 'sale_held'
  | 'sale_resumed'
  | 'pin_sign_in'
  | 'pin_failed'
  | 'pin_locked_out'
  | 'pin_withdrawn'
  | 'till_locked';

/** Who did it and where: the signed-in user (null ids when none) and the active branch. */
export interface AuditActor {
  businessId: number | null;
  branchId: number | null;
  userId: number | null;
  userName: string | null;
}

export interface AuditEntry {
  local_uuid: string;
  till_uuid: string;
  business_id: number | null;
  branch_id: number | null;
  user_id: number | null;
  user_name: string | null;
  kind: AuditKind | string;
  summary: string;
  /** The entry's particulars as JSON text (amounts, percentages, record ids), or null. */
  details: string | null;
  created_at: string;
  sync_status: number;
}

/** Somebody the log names. */
export interface AuditPerson {
  userId: number;
  name: string;
}

export interface AuditFilter {
  /** First and last UTC day (YYYY-MM-DD), both included; either may be absent. */
  from?: string | null;
  to?: string | null;
  userId?: number | null;
  kind?: string | null;
  limit?: number;
}

export class AuditService {
  /** Appends one entry; resolves with its `local_uuid`. */
  static async record(kind: AuditKind, summary: string, actor: AuditActor, details?: Record<string, unknown> | null): Promise<string> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const uuid = newUuid();
    await runTillSerialized(async () => {
      await db.execute(
        'INSERT INTO audit_entries (local_uuid, till_uuid, business_id, branch_id, user_id, user_name, kind, summary, details, created_at, sync_status) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid,
          till,
          actor.businessId,
          actor.branchId,
          actor.userId,
          actor.userName,
          kind,
          summary,
          details ? JSON.stringify(details) : null,
          new Date().toISOString(),
        ],
      );
    });
    return uuid;
  }

  /** The people the log names (by user id, with the newest name written for each), in name order. */
  static async people(): Promise<AuditPerson[]> {
    const db = await getTillDatabase();
    const rows = await db.select<{ user_id: number; user_name: string | null }>(
      'SELECT a.user_id, a.user_name FROM audit_entries a WHERE a.user_id IS NOT NULL AND a.rowid = ' +
        '(SELECT b.rowid FROM audit_entries b WHERE b.user_id = a.user_id ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1) ' +
        'ORDER BY a.user_name COLLATE NOCASE, a.user_id',
    );
    return rows.map((r) => ({ userId: Number(r.user_id), name: r.user_name ?? `User ${r.user_id}` }));
  }

  /** Entries newest first, filtered by day, user and kind. */
  static async list(filter: AuditFilter = {}): Promise<AuditEntry[]> {
    const db = await getTillDatabase();
    const where: string[] = [];
    const values: (string | number)[] = [];
    if (filter.from) {
      where.push('substr(created_at, 1, 10) >= ?');
      values.push(filter.from);
    }
    if (filter.to) {
      where.push('substr(created_at, 1, 10) <= ?');
      values.push(filter.to);
    }
    if (filter.userId !== undefined && filter.userId !== null) {
      where.push('user_id = ?');
      values.push(filter.userId);
    }
    if (filter.kind) {
      where.push('kind = ?');
      values.push(filter.kind);
    }
    values.push(filter.limit ?? 500);
    const rows = await db.select<Row>(
      `SELECT * FROM audit_entries ${where.length > 0 ? `WHERE ${where.join(' AND ')}` : ''} ORDER BY created_at DESC, rowid DESC LIMIT ?`,
      values,
    );
    return rows as unknown as AuditEntry[];
  }
}
