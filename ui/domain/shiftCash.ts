/**
 * The cash drawer's figures for one cashier's shift on this till. Pure: the
 * caller reads the till's records around the shift (ShiftService) and the
 * set of local_uuids this till uploaded, and these rules decide what counts.
 *
 * A record counts when all three hold:
 * - it was made on this till: still queued (`sync_status` 0), or uploaded
 *   from here (its uuid noted in `till_uploaded`); a downloaded record of
 *   another till never counts;
 * - the shift's cashier made it (`user_id`, or `staff_id` for deposits and
 *   previous-credit payments);
 * - its time lies in the shift: from the opening (included) to the close
 *   (included), or to the moment of reading while the shift is open.
 *
 * Expected cash = float + cash taken (cash payments of sales: cash sales,
 * the cash share of splits, cash down payments of credit sales; cash
 * repayments; cash deposits; cash previous-credit payments) − cash refunds
 * + pay-ins − pay-outs − drops. Sums are made in kobo, so they are exact.
 */
import type {
  CashMovementKind,
  LedgerMoneyRow,
  MoneyLine,
  ReturnMoneyRow,
  SaleMoneyRow,
  ShiftMoneyRecords,
} from '../services/shiftService';
import { fromKobo, toKobo } from './shiftCount';

/** The shift as the rules need it. */
export interface ShiftWindow {
  userId: number | string;
  openedAt: string;
  /** Null while the shift is open. */
  closedAt: string | null;
  openingFloat: number;
}

/** A pay-in, pay-out or drop of the shift. */
export interface ShiftMovement {
  kind: CashMovementKind;
  amount: number;
}

/** Amounts per payment channel. "deposit" is paid from (or refunded into) a customer's deposit account; "credit" against the customer's debt. */
export interface MethodTotals {
  cash: number;
  pos: number;
  transfer: number;
  deposit: number;
  credit: number;
  other: number;
}

export interface LedgerFigures {
  count: number;
  total: number;
  byMethod: MethodTotals;
}

export interface MovementFigures {
  count: number;
  total: number;
}

/** What a shift took and paid out, and the drawer's expected cash. */
export interface ShiftFigures {
  openedAt: string;
  /** The close, or the moment of reading for a shift still open. */
  until: string;
  openingFloat: number;
  sales: LedgerFigures & { creditGiven: number };
  returns: LedgerFigures;
  repayments: LedgerFigures;
  deposits: LedgerFigures;
  previousCredit: LedgerFigures;
  payIns: MovementFigures;
  payOuts: MovementFigures;
  drops: MovementFigures;
  cash: {
    float: number;
    sales: number;
    repayments: number;
    deposits: number;
    previousCredit: number;
    refunds: number;
    payIns: number;
    payOuts: number;
    drops: number;
    expected: number;
  };
  /** Net takings of the card terminal and of transfers (all money in by that channel, less refunds by it), to compare with the terminal's batch and the bank. */
  terminal: { pos: number; transfer: number };
  /** Transactions the cashier deleted on this till during the shift. */
  deletions: number;
}

/** Everything the rules read. */
export interface ShiftInput {
  shift: ShiftWindow;
  /** The moment of reading (ISO); used as the end of a shift still open. */
  now: string;
  records: ShiftMoneyRecords;
  movements: readonly ShiftMovement[];
  /** local_uuids noted as uploaded from this till. */
  uploadedHere: ReadonlySet<string>;
  deletions?: number;
}

const STAMP = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|[+-]\d{2}:?\d{2})?$/i;

/**
 * A stored time as milliseconds since 1970: ISO 8601 with "T" or a blank,
 * any number of decimals (read to the millisecond), "Z", an offset or no
 * zone at all (UTC, as the till stores its times). Null for anything else.
 */
export function instantMs(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const m = STAMP.exec(text.trim());
  if (!m) return null;
  const [, y, mo, d, h, mi, s = '0', frac = '', zone] = m;
  const ms = Number((frac + '000').slice(0, 3));
  let t = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
  if (zone && zone.toUpperCase() !== 'Z') {
    const sign = zone.startsWith('-') ? -1 : 1;
    const digits = zone.slice(1).replace(':', '');
    t -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4))) * 60000;
  }
  return Number.isFinite(t) ? t : null;
}

/** The channel a payment-method word belongs to. */
export function channelOf(method: string | null | undefined): keyof MethodTotals {
  const m = String(method ?? '').trim().toLowerCase();
  if (m === 'cash' || m === 'pos' || m === 'transfer' || m === 'credit') return m;
  if (m === 'deposit' || m === 'deposit_balance') return 'deposit';
  return 'other';
}

interface Stamped {
  local_uuid: string;
  user_id: number | string | null;
  created_at: string | null;
  sync_status: number | null;
}

/** Whether a record counts in the shift (see the top of this file). */
export function countsInShift(record: Stamped, shift: ShiftWindow, now: string, uploadedHere: ReadonlySet<string>): boolean {
  const madeHere = Number(record.sync_status ?? 0) === 0 || uploadedHere.has(record.local_uuid);
  if (!madeHere) return false;
  if (record.user_id === null || record.user_id === undefined || String(record.user_id) !== String(shift.userId)) return false;
  const at = instantMs(record.created_at);
  const from = instantMs(shift.openedAt);
  const to = instantMs(shift.closedAt ?? now);
  if (at === null || from === null || to === null) return false;
  return at >= from && at <= to;
}

type KoboTotals = Record<keyof MethodTotals, number>;

const zeroKobo = (): KoboTotals => ({ cash: 0, pos: 0, transfer: 0, deposit: 0, credit: 0, other: 0 });

function naira(totals: KoboTotals): MethodTotals {
  return {
    cash: fromKobo(totals.cash),
    pos: fromKobo(totals.pos),
    transfer: fromKobo(totals.transfer),
    deposit: fromKobo(totals.deposit),
    credit: fromKobo(totals.credit),
    other: fromKobo(totals.other),
  };
}

function addLines(totals: KoboTotals, lines: readonly MoneyLine[]): number {
  let sum = 0;
  for (const line of lines) {
    const kobo = toKobo(Number(line.amount) || 0);
    totals[channelOf(line.method)] += kobo;
    sum += kobo;
  }
  return sum;
}

function isCredit(sale: SaleMoneyRow): boolean {
  return sale.status === 'credit' || sale.payment_method === 'credit';
}

function movementFigures(movements: readonly ShiftMovement[], kind: CashMovementKind): { count: number; kobo: number } {
  let count = 0;
  let kobo = 0;
  for (const m of movements) {
    if (m.kind !== kind) continue;
    count += 1;
    kobo += toKobo(Number(m.amount) || 0);
  }
  return { count, kobo };
}

/** The shift's figures from the records around it (see the top of this file). */
export function shiftFigures(input: ShiftInput): ShiftFigures {
  const { shift, now, records, movements, uploadedHere } = input;
  const counts = (r: Stamped) => countsInShift(r, shift, now, uploadedHere);

  const sales: SaleMoneyRow[] = records.sales.filter(counts);
  const returns: ReturnMoneyRow[] = records.returns.filter(counts);
  const ledger: LedgerMoneyRow[] = records.ledger.filter(counts);

  const saleTotals = zeroKobo();
  let saleTotal = 0;
  let creditGiven = 0;
  for (const sale of sales) {
    const total = toKobo(Number(sale.total_amount) || 0);
    const paid = addLines(saleTotals, sale.payments);
    saleTotal += total;
    if (isCredit(sale)) creditGiven += Math.max(0, total - paid);
  }

  const refundTotals = zeroKobo();
  let refundTotal = 0;
  for (const ret of returns) {
    addLines(refundTotals, ret.refunds);
    refundTotal += toKobo(Number(ret.total_refund) || 0);
  }

  const ledgerFigures = (kind: LedgerMoneyRow['kind']) => {
    const totals = zeroKobo();
    let count = 0;
    let total = 0;
    for (const row of ledger) {
      if (row.kind !== kind) continue;
      count += 1;
      total += addLines(totals, [{ method: String(row.payment_method ?? ''), amount: Number(row.amount) || 0 }]);
    }
    return { count, kobo: totals, total };
  };
  const repayments = ledgerFigures('repayment');
  const deposits = ledgerFigures('deposit');
  const previous = ledgerFigures('previous_credit');

  const payIns = movementFigures(movements, 'pay_in');
  const payOuts = movementFigures(movements, 'pay_out');
  const drops = movementFigures(movements, 'drop');

  const float = toKobo(Number(shift.openingFloat) || 0);
  const expected =
    float + saleTotals.cash + repayments.kobo.cash + deposits.kobo.cash + previous.kobo.cash - refundTotals.cash + payIns.kobo - payOuts.kobo - drops.kobo;
  const channelNet = (channel: 'pos' | 'transfer') =>
    fromKobo(saleTotals[channel] + repayments.kobo[channel] + deposits.kobo[channel] + previous.kobo[channel] - refundTotals[channel]);

  return {
    openedAt: shift.openedAt,
    until: shift.closedAt ?? now,
    openingFloat: fromKobo(float),
    sales: { count: sales.length, total: fromKobo(saleTotal), byMethod: naira(saleTotals), creditGiven: fromKobo(creditGiven) },
    returns: { count: returns.length, total: fromKobo(refundTotal), byMethod: naira(refundTotals) },
    repayments: { count: repayments.count, total: fromKobo(repayments.total), byMethod: naira(repayments.kobo) },
    deposits: { count: deposits.count, total: fromKobo(deposits.total), byMethod: naira(deposits.kobo) },
    previousCredit: { count: previous.count, total: fromKobo(previous.total), byMethod: naira(previous.kobo) },
    payIns: { count: payIns.count, total: fromKobo(payIns.kobo) },
    payOuts: { count: payOuts.count, total: fromKobo(payOuts.kobo) },
    drops: { count: drops.count, total: fromKobo(drops.kobo) },
    cash: {
      float: fromKobo(float),
      sales: fromKobo(saleTotals.cash),
      repayments: fromKobo(repayments.kobo.cash),
      deposits: fromKobo(deposits.kobo.cash),
      previousCredit: fromKobo(previous.kobo.cash),
      refunds: fromKobo(refundTotals.cash),
      payIns: fromKobo(payIns.kobo),
      payOuts: fromKobo(payOuts.kobo),
      drops: fromKobo(drops.kobo),
      expected: fromKobo(expected),
    },
    terminal: { pos: channelNet('pos'), transfer: channelNet('transfer') },
    deletions: input.deletions ?? 0,
  };
}

/** Counted against expected: the difference (counted − expected, exact to the kobo) and whether the drawer is over, short or balanced. */
export interface Difference {
  amount: number;
  verdict: 'over' | 'short' | 'balanced';
}

export function overShort(expected: number, counted: number): Difference {
  const kobo = toKobo(counted) - toKobo(expected);
  return { amount: fromKobo(kobo), verdict: kobo > 0 ? 'over' : kobo < 0 ? 'short' : 'balanced' };
}

/** "short ₦100", "over ₦50", "balanced", with the amount in the caller's money format. */
export function differenceText(difference: Difference, money: (n: number) => string): string {
  if (difference.verdict === 'balanced') return 'balanced';
  return `${difference.verdict} ${money(Math.abs(difference.amount))}`;
}
