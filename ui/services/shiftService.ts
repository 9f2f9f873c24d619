/**
 * Cashiers' shifts on this till, kept in the till's side file: a shift opens
 * with a counted float, takes pay-ins, pay-outs and cash drops, and closes
 * with a blind count into a numbered Z report.
 *
 * Nothing is kept per sale: the money a shift took is read when it is
 * needed from the till's own records (sales and their payments, returns and
 * their refunds, repayments, deposits and previous-credit payments) by the
 * cashier and the shift's times, with `sync_status` and `till_uploaded`
 * telling this till's records from downloaded ones (tillRecords.ts). A till
 * killed between a sale and anything else therefore never counts a sale
 * twice or loses one. The rules that turn these rows into the drawer's
 * figures are in domain/shiftCash.ts.
 *
 * Every write is one side-file transaction; a Z report's number is taken in
 * the same transaction that closes its shift, so numbers never skip. The
 * side file's triggers refuse any change to a closed shift, a pay-in,
 * pay-out or drop, or a Z report, and any deletion of them.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Row, SqlValue } from '../data/database';
import { getTillDatabase, getTillUuid, runTillSerialized } from '../data/tillFile';
import { nowIso } from '../data/time';
import { newUuid } from '../data/uuid';

export type CashMovementKind = 'pay_in' | 'pay_out' | 'drop';

/** The person acting at the till and where. */
export interface ShiftActor {
  businessId: number | null;
  branchId: number | null;
  userId: number;
  userName: string | null;
}

export interface ShiftRow {
  local_uuid: string;
  till_uuid: string;
  business_id: number | null;
  branch_id: number | null;
  user_id: number;
  user_name: string | null;
  status: 'open' | 'closed';
  opened_at: string;
  opening_float: number;
  /** The float's count as JSON (domain/shiftCount.ts), or null. */
  opening_count: string | null;
  closed_at: string | null;
  closed_by_user_id: number | null;
  closed_by_name: string | null;
  closing_count: string | null;
  counted_cash: number | null;
  expected_cash: number | null;
  over_short: number | null;
  z_number: number | null;
  created_at: string;
  updated_at: string;
  sync_status: number;
}

export interface CashMovementRow {
  local_uuid: string;
  shift_local_uuid: string;
  till_uuid: string;
  business_id: number | null;
  branch_id: number | null;
  user_id: number | null;
  user_name: string | null;
  kind: CashMovementKind;
  amount: number;
  reason: string;
  created_at: string;
  sync_status: number;
}

export interface ZReportRow {
  local_uuid: string;
  till_uuid: string;
  z_number: number;
  shift_local_uuid: string;
  business_id: number | null;
  branch_id: number | null;
  user_id: number;
  user_name: string | null;
  closed_by_user_id: number | null;
  closed_by_name: string | null;
  opened_at: string;
  closed_at: string;
  opening_float: number;
  expected_cash: number;
  counted_cash: number;
  over_short: number;
  /** The report's whole content at the close, as JSON. */
  figures: string;
  created_at: string;
  sync_status: number;
}

/** A Z report as the list shows it: everything but its content. */
export type ZReportListRow = Omit<ZReportRow, 'figures'>;

/** One payment or refund line of a sale or return. */
export interface MoneyLine {
  method: string;
  amount: number;
}

/** A sale as the shift reads it: who, when, whether queued, and its payments. */
export interface SaleMoneyRow {
  local_uuid: string;
  user_id: number | string | null;
  created_at: string | null;
  sync_status: number | null;
  status: string | null;
  payment_method: string | null;
  total_amount: number | null;
  payments: MoneyLine[];
}

/** A return and its refund lines. */
export interface ReturnMoneyRow {
  local_uuid: string;
  user_id: number | string | null;
  created_at: string | null;
  sync_status: number | null;
  total_refund: number | null;
  refunds: MoneyLine[];
}

/** A customer's repayment, deposit or previous-credit payment. */
export interface LedgerMoneyRow {
  kind: 'repayment' | 'deposit' | 'previous_credit';
  local_uuid: string;
  user_id: number | string | null;
  created_at: string | null;
  sync_status: number | null;
  payment_method: string | null;
  amount: number | null;
}

/** Everything the till holds that a cashier took or paid out around a shift's times. */
export interface ShiftMoneyRecords {
  sales: SaleMoneyRow[];
  returns: ReturnMoneyRow[];
  ledger: LedgerMoneyRow[];
}

/** A refusal the person at the till should read (a shift already open, closed, not found, ...). */
export class ShiftRefusal extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ShiftRefusal';
  }
}

/** What a close writes: the count, the figures at the close and who closed it. */
export interface ShiftClose {
  shiftUuid: string;
  closedAt: string;
  closedBy: { userId: number; userName: string | null };
  closingCount: string | null;
  countedCash: number;
  expectedCash: number;
  overShort: number;
  /** The Z report's whole content as JSON. */
  figures: string;
}

/** The setting that makes selling wait for an open shift. */
export const REQUIRE_SHIFT_SETTING = 'require_open_shift';

/** Rows of a query on the till's database whose key is in `keys`, 500 keys per statement. */
async function selectByKeys<T>(query: (marks: string) => string, keys: readonly string[]): Promise<T[]> {
  if (keys.length === 0) return [];
  const db = await getDatabase();
  const out: T[] = [];
  for (let start = 0; start < keys.length; start += 500) {
    const part = keys.slice(start, start + 500);
    out.push(...(await db.select<T>(query(part.map(() => '?').join(', ')), [...part])));
  }
  return out;
}

/**
 * A cashier's rows in the window, a day wider on both sides: the stamps of
 * downloaded records may be written in another form (a blank for the "T",
 * more decimals), and domain/shiftCash.ts applies the exact times.
 */
const BY_CASHIER_AROUND = (column: string) =>
  `CAST(${column} AS TEXT) = CAST(? AS TEXT) AND julianday(created_at) >= julianday(?) - 1 AND julianday(created_at) <= julianday(?) + 1`;

export class ShiftService {
  /**
   * Opens a shift for the actor with the counted float. Refused when the
   * actor already has an open shift on this till.
   */
  static async open(actor: ShiftActor, openingFloat: number, openingCount: string | null): Promise<ShiftRow> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const now = nowIso();
    const uuid = newUuid();
    await runTillSerialized(async () => {
      const open = await db.select<Row>("SELECT local_uuid FROM shifts WHERE till_uuid = ? AND user_id = ? AND status = 'open'", [till, actor.userId]);
      if (open.length > 0) throw new ShiftRefusal('You already have an open shift on this till.');
      await db.execute(
        'INSERT INTO shifts (local_uuid, till_uuid, business_id, branch_id, user_id, user_name, status, opened_at, opening_float, ' +
          "opening_count, created_at, updated_at, sync_status) VALUES (?, ?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?, 0)",
        [uuid, till, actor.businessId, actor.branchId, actor.userId, actor.userName, now, openingFloat, openingCount, now, now],
      );
    });
    const made = await ShiftService.shift(uuid);
    if (!made) throw new Error('The shift just opened could not be read back.');
    return made;
  }

  /** A shift of this till by its uuid, or null. */
  static async shift(uuid: string): Promise<ShiftRow | null> {
    const db = await getTillDatabase();
    const [row] = await db.select<ShiftRow>('SELECT * FROM shifts WHERE local_uuid = ?', [uuid]);
    return row ?? null;
  }

  /** The user's open shift on this till, or null. */
  static async openShiftOf(userId: number): Promise<ShiftRow | null> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const [row] = await db.select<ShiftRow>("SELECT * FROM shifts WHERE till_uuid = ? AND user_id = ? AND status = 'open'", [till, userId]);
    return row ?? null;
  }

  /** Every open shift on this till, oldest first. */
  static async openShifts(): Promise<ShiftRow[]> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    return db.select<ShiftRow>("SELECT * FROM shifts WHERE till_uuid = ? AND status = 'open' ORDER BY opened_at, rowid", [till]);
  }

  /** Records a pay-in, pay-out or cash drop in an open shift of this till. */
  static async recordMovement(shiftUuid: string, kind: CashMovementKind, amount: number, reason: string, actor: ShiftActor): Promise<CashMovementRow> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const uuid = newUuid();
    const now = nowIso();
    await runTillSerialized(async () => {
      const [shift] = await db.select<{ status: string }>('SELECT status FROM shifts WHERE local_uuid = ? AND till_uuid = ?', [shiftUuid, till]);
      if (!shift) throw new ShiftRefusal('That shift is not on this till.');
      if (shift.status !== 'open') throw new ShiftRefusal('That shift is closed; nothing more can be recorded in it.');
      await db.execute(
        'INSERT INTO shift_cash_movements (local_uuid, shift_local_uuid, till_uuid, business_id, branch_id, user_id, user_name, kind, amount, ' +
          'reason, created_at, sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [uuid, shiftUuid, till, actor.businessId, actor.branchId, actor.userId, actor.userName, kind, amount, reason, now],
      );
    });
    const [row] = await db.select<CashMovementRow>('SELECT * FROM shift_cash_movements WHERE local_uuid = ?', [uuid]);
    return row;
  }

  /** The pay-ins, pay-outs and drops of a shift, in the order they were made. */
  static async movements(shiftUuid: string): Promise<CashMovementRow[]> {
    const db = await getTillDatabase();
    return db.select<CashMovementRow>('SELECT * FROM shift_cash_movements WHERE shift_local_uuid = ? ORDER BY created_at, rowid', [shiftUuid]);
  }

  /**
   * Waits until every write block asked for on the till's database before
   * this call has committed, so a read that follows sees every sale whose
   * time was taken before it.
   */
  static async settleTillWrites(): Promise<void> {
    await runSerialized(async () => undefined);
  }

  /**
   * The cashier's sales, returns, repayments, deposits and previous-credit
   * payments from around `from` to around `to` (ISO times), with their
   * payment lines and upload flags, as the till's database holds them.
   */
  static async moneyRecords(userId: number | string, from: string, to: string): Promise<ShiftMoneyRecords> {
    const db = await getDatabase();
    const where = (column: string) => BY_CASHIER_AROUND(column);
    const params: SqlValue[] = [String(userId), from, to];
    const sales = await db.select<Omit<SaleMoneyRow, 'payments'>>(
      `SELECT local_uuid, user_id, created_at, sync_status, status, payment_method, total_amount FROM sales WHERE ${where('user_id')}`,
      params,
    );
    const salePayments = await selectByKeys<{ key: string; method: string; amount: number }>(
      (marks) => `SELECT sale_local_uuid AS key, payment_method AS method, amount FROM sale_payments WHERE sale_local_uuid IN (${marks})`,
      sales.map((s) => s.local_uuid),
    );
    const returns = await db.select<Omit<ReturnMoneyRow, 'refunds'>>(
      `SELECT local_uuid, user_id, created_at, sync_status, total_refund FROM sale_returns WHERE ${where('user_id')}`,
      params,
    );
    const refunds = await selectByKeys<{ key: string; method: string; amount: number }>(
      (marks) => `SELECT return_local_uuid AS key, payment_method AS method, amount FROM sale_return_payments WHERE return_local_uuid IN (${marks})`,
      returns.map((r) => r.local_uuid),
    );
    const ledger = await db.select<LedgerMoneyRow>(
      `SELECT 'repayment' AS kind, local_uuid, user_id, created_at, sync_status, payment_method, total_payment AS amount FROM credit_payments WHERE ${where('user_id')} ` +
        `UNION ALL SELECT 'deposit' AS kind, local_uuid, staff_id AS user_id, created_at, sync_status, payment_method, amount FROM customer_deposits WHERE ${where('staff_id')} ` +
        `UNION ALL SELECT 'previous_credit' AS kind, local_uuid, staff_id AS user_id, created_at, sync_status, payment_method, amount FROM customer_previous_credit_payments WHERE ${where('staff_id')}`,
      [...params, ...params, ...params],
    );
    const linesOf = (rows: Array<{ key: string; method: string; amount: number }>) => {
      const byKey = new Map<string, MoneyLine[]>();
      for (const r of rows) {
        const list = byKey.get(r.key) ?? [];
        list.push({ method: r.method, amount: r.amount });
        byKey.set(r.key, list);
      }
      return byKey;
    };
    const paymentsBySale = linesOf(salePayments);
    const refundsByReturn = linesOf(refunds);
    return {
      sales: sales.map((s) => ({ ...s, payments: paymentsBySale.get(s.local_uuid) ?? [] })),
      returns: returns.map((r) => ({ ...r, refunds: refundsByReturn.get(r.local_uuid) ?? [] })),
      ledger,
    };
  }

  /** How many transactions the user deleted on this till between the two times (the audit log's entries). */
  static async deletionsBy(userId: number | string, from: string, to: string): Promise<number> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const [row] = await db.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM audit_entries WHERE kind = 'transaction_deleted' AND till_uuid = ? AND CAST(user_id AS TEXT) = CAST(? AS TEXT) " +
        'AND created_at >= ? AND created_at <= ?',
      [till, String(userId), from, to],
    );
    return Number(row?.n ?? 0);
  }

  /**
   * Closes an open shift and writes its Z report in one side-file
   * transaction: the report takes the next number of this till (one more
   * than the highest, 1 for the first), so numbers never skip or repeat.
   * Refused when the shift is not open on this till.
   */
  static async close(close: ShiftClose): Promise<ZReportRow> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    const uuid = newUuid();
    await runTillSerialized(async () => {
      const [shift] = await db.select<ShiftRow>('SELECT * FROM shifts WHERE local_uuid = ? AND till_uuid = ?', [close.shiftUuid, till]);
      if (!shift) throw new ShiftRefusal('That shift is not on this till.');
      if (shift.status !== 'open') throw new ShiftRefusal('This shift is already closed.');
      const [{ next }] = await db.select<{ next: number }>('SELECT COALESCE(MAX(z_number), 0) + 1 AS next FROM z_reports WHERE till_uuid = ?', [till]);
      await db.execute(
        'INSERT INTO z_reports (local_uuid, till_uuid, z_number, shift_local_uuid, business_id, branch_id, user_id, user_name, ' +
          'closed_by_user_id, closed_by_name, opened_at, closed_at, opening_float, expected_cash, counted_cash, over_short, figures, ' +
          'created_at, sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid, till, next, shift.local_uuid, shift.business_id, shift.branch_id, shift.user_id, shift.user_name,
          close.closedBy.userId, close.closedBy.userName, shift.opened_at, close.closedAt, shift.opening_float,
          close.expectedCash, close.countedCash, close.overShort, close.figures, close.closedAt,
        ],
      );
      await db.execute(
        "UPDATE shifts SET status = 'closed', closed_at = ?, closed_by_user_id = ?, closed_by_name = ?, closing_count = ?, counted_cash = ?, " +
          'expected_cash = ?, over_short = ?, z_number = ?, updated_at = ?, sync_status = 0 WHERE local_uuid = ?',
        [
          close.closedAt, close.closedBy.userId, close.closedBy.userName, close.closingCount, close.countedCash,
          close.expectedCash, close.overShort, next, close.closedAt, shift.local_uuid,
        ],
      );
    });
    const report = await ShiftService.zReport(uuid);
    if (!report) throw new Error('The Z report just written could not be read back.');
    return report;
  }

  /** A Z report of this till by its uuid, or null. */
  static async zReport(uuid: string): Promise<ZReportRow | null> {
    const db = await getTillDatabase();
    const [row] = await db.select<ZReportRow>('SELECT * FROM z_reports WHERE local_uuid = ?', [uuid]);
    return row ?? null;
  }

  /** This till's Z reports, newest first (all cashiers'), at most `limit`; without their content (`zReport` reads one whole). */
  static async zReports(limit = 200): Promise<ZReportListRow[]> {
    const db = await getTillDatabase();
    const till = await getTillUuid();
    return db.select<ZReportListRow>(
      'SELECT local_uuid, till_uuid, z_number, shift_local_uuid, business_id, branch_id, user_id, user_name, closed_by_user_id, closed_by_name, ' +
        'opened_at, closed_at, opening_float, expected_cash, counted_cash, over_short, created_at, sync_status FROM z_reports WHERE till_uuid = ? ' +
        'ORDER BY z_number DESC LIMIT ?',
      [till, limit],
    );
  }

  /** A till setting's text, or null when it was never set. */
  static async setting(key: string): Promise<string | null> {
    const db = await getTillDatabase();
    const [row] = await db.select<{ value: string | null }>('SELECT value FROM till_settings WHERE key = ?', [key]);
    return row ? row.value : null;
  }

  /** Sets a till setting. */
  static async setSetting(key: string, value: string, userId: number | null): Promise<void> {
    const db = await getTillDatabase();
    await runTillSerialized(async () => {
      await db.execute('INSERT OR REPLACE INTO till_settings (key, value, updated_at, updated_by) VALUES (?, ?, ?, ?)', [key, value, nowIso(), userId]);
    });
  }
}
