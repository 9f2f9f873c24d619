/**
 * Cash accountability at the till: opening a shift with a counted float,
 * pay-ins, pay-outs and cash drops, the X report during the shift, closing
 * with a blind count into a numbered Z report (printed on the receipt
 * paper, and again on demand), the owner's rule that selling needs an open
 * shift, and the question about an open shift at sign-out.
 *
 * Rights: a shift is always opened by the signed-in person for themselves.
 * A cashier acts only in their own shift and sees only their own Z reports'
 * figures; an administrator may read, close and add to any shift of this
 * till and sees every Z report. The store refuses what the person may not
 * do, whatever the page shows.
 */
import { failureText } from '../../data/failure';
import { formatMoney } from '../../data/money';
import { printHtml } from '../../data/printing';
import { getTillUuid } from '../../data/tillFile';
import { nowIso } from '../../data/time';
import { REQUIRE_SHIFT_SETTING, ShiftRefusal, ShiftService, type CashMovementKind, type ShiftActor, type ShiftRow, type ZReportListRow, type ZReportRow } from '../../services/shiftService';
import { uploadedHereAmong } from '../../services/tillRecords';
import { overShort, shiftFigures, type Difference, type ShiftFigures } from '../../domain/shiftCash';
import { readCount, readNaira, readStoredCount, storedCount, type CashCount, type CountForm } from '../../domain/shiftCount';
import { shiftReportDocument, type ReportShop, type ShiftReport } from '../../domain/receipt/zReport';
import { isAdministrator, store, useStore } from '..';
import type { TransactionType } from '../types';
import { INITIAL_SHIFT_STATE, type ZReportSummary } from '../slices/shifts';
import { signOut } from '../session/signOut';
import { recordAudit } from './audit';

/** What an action answers: done, or refused with the text the person should read. */
export type ShiftOutcome<T = void> = { ok: true; value: T } | { ok: false; message: string };

const refused = (message: string): { ok: false; message: string } => ({ ok: false, message });

function idOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/** The signed-in person and the active branch; null when nobody is signed in. */
export function shiftActor(): ShiftActor | null {
  const { user, activeBranch } = store();
  const userId = idOf(user?.id);
  if (userId === null) return null;
  return { businessId: idOf(user?.business_id), branchId: idOf(activeBranch), userId, userName: user?.name ?? null };
}

const admin = (): boolean => isAdministrator(store().user);

/** Whether the signed-in person may act in (and read) this shift. */
function mayAct(shift: { user_id: number }, actor: ShiftActor): boolean {
  return Number(shift.user_id) === actor.userId || admin();
}

/** The shop as the reports name it: the signed-in person's business and the active branch. */
function reportShop(): ReportShop {
  const { user, branches, activeBranch } = store();
  const business = user?.business ?? null;
  const branch = branches.find((b) => String(b.id) === String(activeBranch));
  return { name: business?.name ?? null, address: business?.address ?? null, phone: business?.phone ?? null, branchName: branch?.name ?? null };
}

function failureOf(error: unknown): string {
  return error instanceof ShiftRefusal ? error.message : failureText(error);
}

/**
 * The figures of a shift as the till's records stand now (to its close
 * when it is closed): the cashier's records around the shift, this till's
 * uploaded set, its pay-ins, pay-outs and drops and the deletions in it.
 */
export async function readShiftFigures(shift: ShiftRow, now: string = nowIso()): Promise<ShiftFigures> {
  const until = shift.closed_at ?? now;
  const records = await ShiftService.moneyRecords(shift.user_id, shift.opened_at, until);
  const inStep = [...records.sales, ...records.returns, ...records.ledger].filter((r) => Number(r.sync_status ?? 0) !== 0).map((r) => r.local_uuid);
  const [uploadedHere, movements, deletions] = await Promise.all([
    uploadedHereAmong(inStep),
    ShiftService.movements(shift.local_uuid),
    ShiftService.deletionsBy(shift.user_id, shift.opened_at, until),
  ]);
  return shiftFigures({
    shift: { userId: shift.user_id, openedAt: shift.opened_at, closedAt: shift.closed_at, openingFloat: shift.opening_float },
    now,
    records,
    movements,
    uploadedHere,
    deletions,
  });
}

function summaryOf(report: ZReportListRow, actor: ShiftActor | null): ZReportSummary {
  const visible = actor !== null && mayAct(report, actor);
  return {
    local_uuid: report.local_uuid,
    z_number: report.z_number,
    user_id: report.user_id,
    user_name: report.user_name,
    opened_at: report.opened_at,
    closed_at: report.closed_at,
    visible,
    expected_cash: visible ? report.expected_cash : null,
    counted_cash: visible ? report.counted_cash : null,
    over_short: visible ? report.over_short : null,
  };
}

/** Loads the signed-in person's shift state from the side file. Never throws; a failure is notified. */
export async function loadShifts(): Promise<void> {
  const actor = shiftActor();
  if (!actor) {
    useStore.setState({ ...INITIAL_SHIFT_STATE });
    return;
  }
  const owner = String(actor.userId);
  useStore.setState({ shiftsLoading: true, shiftsError: '' });
  try {
    const [myShift, openShifts, reports, require] = await Promise.all([
      ShiftService.openShiftOf(actor.userId),
      ShiftService.openShifts(),
      ShiftService.zReports(),
      ShiftService.setting(REQUIRE_SHIFT_SETTING),
    ]);
    const myMovements = myShift ? await ShiftService.movements(myShift.local_uuid) : [];
    // The person may have changed while the side file answered.
    if (shiftActor()?.userId !== actor.userId) return;
    useStore.setState({
      shiftsFor: owner,
      myShift,
      myMovements,
      openShifts,
      zReports: reports.map((r) => summaryOf(r, actor)),
      requireShift: require === '1',
    });
  } catch (error) {
    console.error('[App] Shifts could not be loaded:', error);
    useStore.setState({ shiftsError: failureText(error) });
    store().showToast(`Shifts could not be loaded: ${failureText(error)}`, 'error');
  } finally {
    useStore.setState({ shiftsLoading: false });
  }
}

/** Loads the shift state when it was not loaded for the person signed in now. */
export async function ensureShiftsLoaded(): Promise<void> {
  const actor = shiftActor();
  if (actor && store().shiftsFor !== String(actor.userId)) await loadShifts();
}

/** Opens the signed-in person's shift with the counted float. */
export async function openShift(form: CountForm): Promise<ShiftOutcome<ShiftRow>> {
  const actor = shiftActor();
  if (!actor) return refused('Sign in to open a shift.');
  const reading = readCount(form);
  if (!reading.ok) return refused(reading.message);
  try {
    const shift = await ShiftService.open(actor, reading.total, storedCount(reading.count));
    store().logActivity(`Shift opened by ${actor.userName ?? 'the cashier'} with a float of ${formatMoney(reading.total)}.`);
    await loadShifts();
    return { ok: true, value: shift };
  } catch (error) {
    return refused(failureOf(error));
  }
}

const MOVEMENT_WORDS: Record<CashMovementKind, string> = { pay_in: 'Pay-in', pay_out: 'Pay-out', drop: 'Cash drop' };

/** Records a pay-in, pay-out or cash drop with its reason, in the person's own shift (an administrator: in any open shift of this till). */
export async function recordCashMovement(kind: CashMovementKind, amountText: string, reason: string, shiftUuid?: string): Promise<ShiftOutcome> {
  const actor = shiftActor();
  if (!actor) return refused('Sign in first.');
  const amount = readNaira(amountText);
  if (amount === null || Number.isNaN(amount) || !(amount > 0)) return refused('Enter an amount above ₦0, such as 500 or 1,250.50.');
  if (reason.trim() === '') return refused(`Say why: a ${MOVEMENT_WORDS[kind].toLowerCase()} needs a reason.`);
  const shift = shiftUuid ? await ShiftService.shift(shiftUuid) : await ShiftService.openShiftOf(actor.userId);
  if (!shift) return refused('Open your shift first.');
  if (!mayAct(shift, actor)) return refused("Only an administrator can record in another cashier's shift.");
  try {
    await ShiftService.recordMovement(shift.local_uuid, kind, amount, reason.trim(), actor);
    store().logActivity(`${MOVEMENT_WORDS[kind]} of ${formatMoney(amount)} recorded: ${reason.trim()}`);
    await loadShifts();
    return { ok: true, value: undefined };
  } catch (error) {
    return refused(failureOf(error));
  }
}

/** The stored content of a Z report: everything it prints, as at the close. */
interface ZSnapshot {
  version: 1;
  tillId: string;
  cashierName: string | null;
  closedByName: string | null;
  figures: ShiftFigures;
  openingCount: CashCount | null;
  closingCount: CashCount | null;
  shop: ReportShop;
}

function reportOfZ(row: ZReportRow): ShiftReport {
  const snapshot = JSON.parse(row.figures) as ZSnapshot;
  return {
    kind: 'Z',
    number: row.z_number,
    tillId: snapshot.tillId,
    cashierName: snapshot.cashierName ?? row.user_name,
    closedByName: snapshot.closedByName ?? row.closed_by_name,
    openedAt: row.opened_at,
    until: row.closed_at,
    figures: snapshot.figures,
    openingCount: snapshot.openingCount,
    closingCount: snapshot.closingCount,
    counted: row.counted_cash,
    shop: snapshot.shop ?? {},
  };
}

/** An X report document of an open shift; a cashier's own is blind (no cash figures). */
export async function xReport(shiftUuid?: string): Promise<ShiftOutcome<{ html: string; shift: ShiftRow }>> {
  const actor = shiftActor();
  if (!actor) return refused('Sign in first.');
  try {
    const shift = shiftUuid ? await ShiftService.shift(shiftUuid) : await ShiftService.openShiftOf(actor.userId);
    if (!shift || shift.status !== 'open') return refused('There is no open shift to read.');
    if (!mayAct(shift, actor)) return refused("Only an administrator can read another cashier's shift.");
    const now = nowIso();
    const figures = await readShiftFigures(shift, now);
    const report: ShiftReport = {
      kind: 'X',
      number: null,
      tillId: await getTillUuid(),
      cashierName: shift.user_name,
      openedAt: shift.opened_at,
      until: now,
      figures,
      openingCount: readStoredCount(shift.opening_count),
      closingCount: null,
      counted: null,
      shop: reportShop(),
    };
    return { ok: true, value: { html: shiftReportDocument(report, { showCash: admin(), printedAt: now }), shift } };
  } catch (error) {
    return refused(failureOf(error));
  }
}

/** What a close answers: the Z report, its document and the drawer's difference. */
export interface ClosedShift {
  report: ZReportRow;
  html: string;
  expected: number;
  counted: number;
  difference: Difference;
  figures: ShiftFigures;
}

/**
 * Closes a shift with its blind count: the count is read first, then the
 * figures to the moment of closing (after every sale already asked for has
 * committed), then the shift is closed and its Z report numbered in one
 * side-file transaction. An over or short drawer is noted in the audit log.
 * The Z report is printed at once; a printing failure leaves the close
 * standing (the report can be printed again).
 */
export async function closeShift(shiftUuid: string, form: CountForm): Promise<ShiftOutcome<ClosedShift>> {
  const actor = shiftActor();
  if (!actor) return refused('Sign in first.');
  const reading = readCount(form);
  if (!reading.ok) return refused(reading.message);
  try {
    const shift = await ShiftService.shift(shiftUuid);
    if (!shift) return refused('That shift is not on this till.');
    if (!mayAct(shift, actor)) return refused("Only an administrator can close another cashier's shift.");
    if (shift.status !== 'open') return refused('This shift is already closed.');
    const closedAt = nowIso();
    await ShiftService.settleTillWrites();
    const figures = await readShiftFigures(shift, closedAt);
    const frozen: ShiftFigures = { ...figures, until: closedAt };
    const expected = frozen.cash.expected;
    const difference = overShort(expected, reading.total);
    const snapshot: ZSnapshot = {
      version: 1,
      tillId: await getTillUuid(),
      cashierName: shift.user_name,
      closedByName: actor.userName,
      figures: frozen,
      openingCount: readStoredCount(shift.opening_count),
      closingCount: reading.count,
      shop: reportShop(),
    };
    const report = await ShiftService.close({
      shiftUuid,
      closedAt,
      closedBy: { userId: actor.userId, userName: actor.userName },
      closingCount: storedCount(reading.count),
      countedCash: reading.total,
      expectedCash: expected,
      overShort: difference.amount,
      figures: JSON.stringify(snapshot),
    });
    store().logActivity(`Shift of ${shift.user_name ?? 'a cashier'} closed: Z report No. ${report.z_number}.`);
    if (difference.verdict !== 'balanced') {
      await recordAudit('shift_closed_over_short', `Z report No. ${report.z_number}: drawer ${difference.verdict} ${formatMoney(Math.abs(difference.amount))}`, {
        z_number: report.z_number,
        z_report_local_uuid: report.local_uuid,
        shift_local_uuid: shift.local_uuid,
        cashier_id: shift.user_id,
        expected_cash: expected,
        counted_cash: reading.total,
        over_short: difference.amount,
      });
    }
    const html = shiftReportDocument(reportOfZ(report), { showCash: true, printedAt: closedAt });
    await printDocument(html, 'Z report');
    await loadShifts();
    return { ok: true, value: { report, html, expected, counted: reading.total, difference, figures: frozen } };
  } catch (error) {
    return refused(failureOf(error));
  }
}

async function printDocument(html: string, what: string): Promise<boolean> {
  try {
    await printHtml(html);
    return true;
  } catch (error) {
    console.error(`${what} printing failed:`, error);
    store().showToast(`${what} printing failed: ${failureText(error)}`, 'error');
    return false;
  }
}

/** A Z report's document, for the person allowed to see it: the cashier whose shift it was, or an administrator. */
export async function zReportDocument(uuid: string, reprint = false): Promise<ShiftOutcome<{ html: string; report: ZReportRow }>> {
  const actor = shiftActor();
  if (!actor) return refused('Sign in first.');
  try {
    const report = await ShiftService.zReport(uuid);
    if (!report) return refused('That Z report is not on this till.');
    if (!mayAct(report, actor)) return refused("Only an administrator can see another cashier's Z report.");
    return { ok: true, value: { report, html: shiftReportDocument(reportOfZ(report), { showCash: true, reprint, printedAt: nowIso() }) } };
  } catch (error) {
    return refused(failureOf(error));
  }
}

/** Prints a Z report again (marked as a reprint). */
export async function reprintZReport(uuid: string): Promise<ShiftOutcome> {
  const doc = await zReportDocument(uuid, true);
  if (!doc.ok) return doc;
  return (await printDocument(doc.value.html, 'Z report')) ? { ok: true, value: undefined } : refused('The Z report could not be printed.');
}

/** Prints an X report document. */
export async function printShiftDocument(html: string): Promise<void> {
  await printDocument(html, 'Report');
}

/** Sets whether this till refuses to sell without an open shift; administrators only. */
export async function setRequireShift(on: boolean): Promise<ShiftOutcome> {
  const actor = shiftActor();
  if (!actor || !admin()) return refused('Only an administrator can change this setting.');
  try {
    await ShiftService.setSetting(REQUIRE_SHIFT_SETTING, on ? '1' : '0', actor.userId);
    useStore.setState({ requireShift: on });
    store().logActivity(on ? 'Selling on this till now needs an open shift.' : 'Selling on this till no longer needs an open shift.');
    return { ok: true, value: undefined };
  } catch (error) {
    return refused(failureOf(error));
  }
}

/** The text the checkout shows when this till needs an open shift and the person has none. */
export const SHIFT_REQUIRED_MESSAGE = 'This till sells only in an open shift: open your shift on the Shifts page, counting the float, then try again.';

/**
 * Whether the checkout must refuse: the till needs an open shift, the
 * transaction moves money (a sale or a return; an estimate does not) and
 * the person has no open shift. Read from the side file each time; a till
 * whose side file cannot be read does not stop selling.
 */
export async function checkoutShiftRefusal(type: TransactionType): Promise<string | null> {
  if (type === 'estimate') return null;
  const actor = shiftActor();
  if (!actor) return null;
  try {
    if ((await ShiftService.setting(REQUIRE_SHIFT_SETTING)) !== '1') return null;
    return (await ShiftService.openShiftOf(actor.userId)) ? null : SHIFT_REQUIRED_MESSAGE;
  } catch (error) {
    console.error('[App] The shift rule could not be read:', error);
    return null;
  }
}

/**
 * The sidebar's log-out: with an open shift of the person on this till, asks
 * first (close it now, or keep it open for the next sign-in); otherwise signs
 * out at once.
 */
export async function askToSignOut(): Promise<void> {
  const actor = shiftActor();
  let open: ShiftRow | null = null;
  if (actor && !store().signingOut) {
    try {
      open = await ShiftService.openShiftOf(actor.userId);
    } catch (error) {
      console.error('[App] Shifts could not be read at sign-out:', error);
    }
  }
  if (open) store().setShiftSignOutQuestion(open);
  else await signOut();
}

/** "Keep it open": the shift stays open for the same person's next sign-in. */
export async function keepShiftOpenAndSignOut(): Promise<void> {
  store().setShiftSignOutQuestion(null);
  await signOut();
}

/** "Close it now": to the Shifts page with the closing count window open. */
export function closeShiftBeforeSignOut(): void {
  const shift = store().shiftSignOutQuestion;
  store().setShiftSignOutQuestion(null);
  if (!shift) return;
  store().setShiftCloseRequest(shift);
  store().setPage('Shifts');
}

/** Forgets the shift state of the person signing out. */
export function resetShiftState(): void {
  useStore.setState({ ...INITIAL_SHIFT_STATE });
}
