/**
 * Shifts at the till, through the store's actions, the real record services
 * and the real SQL plug-in (with a host that keeps what is printed): the
 * drawer's expected cash from the till's own records, each kind of record
 * written the way the till writes it; records uploaded from here against
 * records downloaded from another till; the blind close into a numbered,
 * printed Z report; who may do and see what; the owner's rule that selling
 * needs an open shift; and the question at sign-out.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { AuditService } from '../../services/auditService';
import { CustomerService } from '../../services/customerService';
import { ProductService } from '../../services/productService';
import { ShiftService, type ShiftRow } from '../../services/shiftService';
import { noteUploadedHere } from '../../services/tillRecords';
import { TransactionService, type SaleInput } from '../../services/transactionService';
import { markSynced } from '../../sync/acceptance';
import { mergeTransactions } from '../../sync/merge/transactions';
import { syncEngine } from '../../sync/syncService';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { installInvoke } from '../../test-support/testInvoke';
import { addCustomer, cashReturn, cashSale, countOf, creditSale, line, stockProduct } from '../../test-support/till';
import { EMPTY_COUNT_FORM, type CountForm } from '../../domain/shiftCount';
import { resetStoreForTests, store, useStore, type SessionUser } from '..';
import { recordCheckout } from './checkout';
import {
  askToSignOut,
  checkoutShiftRefusal,
  closeShift,
  closeShiftBeforeSignOut,
  loadShifts,
  openShift,
  readShiftFigures,
  recordCashMovement,
  reprintZReport,
  setRequireShift,
  SHIFT_REQUIRED_MESSAGE,
  xReport,
  zReportDocument,
} from './shifts';

let runner: SqlRunner;
const printed: string[] = [];

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  runner = await startSqlRunner();
  // The window's host: SQL from the real plug-in, printing kept here.
  installInvoke((command, args) => {
    if (command === 'print_html') {
      printed.push(String(args?.html ?? ''));
      return Promise.resolve(true);
    }
    return runner.invoke(command, args);
  });
  await stockProduct({ id: 1, branch: 1, quantity: 100000, price: 100 });
});
afterAll(async () => {
  installInvoke(null);
  await runner?.close();
  vi.restoreAllMocks();
});
beforeEach(() => {
  resetStoreForTests();
  vi.spyOn(syncEngine, 'queued').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

const OPENED = Date.UTC(2026, 2, 2, 8, 0, 0);
const at = (minutes: number) => new Date(OPENED + minutes * 60000);
const iso = (minutes: number) => at(minutes).toISOString();
/** Runs `write` with the till's clock at `when`. */
async function atTime<T>(when: Date, write: () => Promise<T>): Promise<T> {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(when);
  try {
    return await write();
  } finally {
    vi.useRealTimers();
  }
}

let nextId = 500;
const person = (usertype = 'cashier'): SessionUser => {
  const id = nextId++;
  return { id, name: `Person ${id}`, usertype, business_id: 1, business: { name: 'Mama Nkechi Provisions', address: 'Mushin', phone: '0803' } };
};
const signIn = (user: SessionUser) => useStore.setState({ user, activeBranch: 1, branches: [{ id: 1, name: 'Mushin Main Shop' }] });

const notes = (pieces: Record<string, string>, other = ''): CountForm => ({ ...EMPTY_COUNT_FORM, notes: pieces, other });
const FLOAT_5000 = notes({ 1000: '3', 500: '2', 200: '5' });

/** Opens a shift for the signed-in person with ₦5,000 counted by notes, at the given time. */
async function openAt(minutes = 0): Promise<ShiftRow> {
  const outcome = await atTime(at(minutes), () => openShift(FLOAT_5000));
  if (!outcome.ok) throw new Error(outcome.message);
  return outcome.value;
}

const sale = (user: number, over: Partial<SaleInput> & { items?: SaleInput['items'] } = {}): SaleInput => ({
  ...cashSale({ branch: 1, items: over.items ?? [line(1, 1, 100)] }),
  user_id: user,
  ...over,
});

const cashSaleOf = (user: number, amount: number) => sale(user, { items: [line(1, 1, amount)], total_amount: amount, paid_amount: amount });

interface Ctx {
  user: number;
  customer: number;
}

const ledgerOf = (ctx: Ctx, amount: number, paymentMethod: string) => ({
  customerId: ctx.customer,
  amount,
  paymentMethod,
  description: null,
  userId: ctx.user,
  branchId: 1,
  businessId: 1,
});

const repayment = (ctx: Ctx, amount: number, paymentMethod: string) =>
  CustomerService.recordRepayment({ customerId: ctx.customer, totalPayment: amount, paymentMethod, note: null, appliedSales: [], userId: ctx.user, branchId: 1, businessId: 1 });

/** Each record written the way the till writes it, ten minutes into the shift (unless it says otherwise), and what it adds to the drawer. */
const RECORD_CASES: Array<{ name: string; write: (ctx: Ctx) => Promise<unknown>; adds: number }> = [
  { name: 'a cash sale', write: (c) => TransactionService.saveSale(cashSaleOf(c.user, 1200)), adds: 1200 },
  { name: 'a POS sale', write: (c) => TransactionService.saveSale({ ...cashSaleOf(c.user, 700), payment_method: 'pos' }), adds: 0 },
  { name: 'a transfer sale', write: (c) => TransactionService.saveSale({ ...cashSaleOf(c.user, 700), payment_method: 'transfer' }), adds: 0 },
  {
    name: 'a sale from the deposit account',
    write: (c) => TransactionService.saveSale({ ...cashSaleOf(c.user, 700), payment_method: 'deposit', customer_id: c.customer }),
    adds: 0,
  },
  {
    name: 'a split of cash, POS, transfer and deposit',
    write: (c) =>
      TransactionService.saveSale({
        ...cashSaleOf(c.user, 2000),
        customer_id: c.customer,
        payment_method: 'multiple',
        multiple_payments: [
          { method: 'cash', amount: 800 },
          { method: 'pos', amount: 600 },
          { method: 'transfer', amount: 400 },
          { method: 'deposit', amount: 200 },
        ],
      }),
    adds: 800,
  },
  {
    name: 'a credit sale with a cash down payment',
    write: (c) => TransactionService.saveSale({ ...creditSale({ branch: 1, items: [line(1, 60, 100)], customer: c.customer, downPayment: 2000 }), user_id: c.user }),
    adds: 2000,
  },
  {
    name: 'a credit sale paid down by transfer',
    write: (c) =>
      TransactionService.saveSale({
        ...creditSale({ branch: 1, items: [line(1, 60, 100)], customer: c.customer, downPayment: 2000 }),
        partial_payment_method: 'transfer',
        user_id: c.user,
      }),
    adds: 0,
  },
  { name: 'a cash repayment', write: (c) => repayment(c, 1500, 'cash'), adds: 1500 },
  { name: 'a repayment from the deposit account', write: (c) => repayment(c, 1500, 'deposit_balance'), adds: 0 },
  { name: 'a cash deposit', write: (c) => CustomerService.saveDepositOffline(ledgerOf(c, 3000, 'cash')), adds: 3000 },
  { name: 'a transfer deposit', write: (c) => CustomerService.saveDepositOffline(ledgerOf(c, 3000, 'transfer')), adds: 0 },
  { name: 'a cash previous-credit payment', write: (c) => CustomerService.savePreviousCreditPaymentOffline(ledgerOf(c, 600, 'cash')), adds: 600 },
  { name: 'a previous-credit payment from the deposit', write: (c) => CustomerService.savePreviousCreditPaymentOffline(ledgerOf(c, 600, 'deposit')), adds: 0 },
  { name: 'a cash refund', write: (c) => TransactionService.saveReturn({ ...cashReturn({ branch: 1, items: [line(1, 9, 100)] }), user_id: c.user }), adds: -900 },
  {
    name: 'a refund against credit',
    write: (c) => TransactionService.saveReturn({ ...cashReturn({ branch: 1, items: [line(1, 9, 100)], customer: c.customer, method: 'credit' }), user_id: c.user }),
    adds: 0,
  },
  { name: 'a pay-in', write: () => recordCashMovement('pay_in', '300', 'Change from the bank'), adds: 300 },
  { name: 'a pay-out', write: () => recordCashMovement('pay_out', '450', 'Fuel for the generator'), adds: -450 },
  { name: 'a cash drop to the safe', write: () => recordCashMovement('drop', '1,000', 'To the safe'), adds: -1000 },
  { name: "another cashier's cash sale on this till", write: (c) => TransactionService.saveSale(cashSaleOf(c.user + 100000, 5000)), adds: 0 },
  {
    name: 'a cash sale a millisecond before the shift opened',
    write: (c) => atTime(new Date(OPENED - 1), () => TransactionService.saveSale(cashSaleOf(c.user, 5000))),
    adds: 0,
  },
  {
    name: 'a cash sale an hour after the reading',
    write: (c) => atTime(at(180), () => TransactionService.saveSale(cashSaleOf(c.user, 5000))),
    adds: 0,
  },
  {
    name: 'a cash sale by the same cashier downloaded from another till',
    write: (c) =>
      mergeTransactions({
        sales: [
          {
            id: 900000 + c.user,
            business_id: 1,
            user_id: c.user,
            branch_id: 1,
            status: 'paid',
            credit_status: 'paid',
            payment_method: 'cash',
            total_amount: 10000,
            amount_due: 0,
            created_at: iso(10),
            updated_at: iso(10),
            sale_items: [{ product_id: 1, quantity: 1, unit_price: 10000 }],
            payments: [{ id: 9000000 + c.user, payment_method: 'cash', amount: 10000, created_at: iso(10) }],
          },
        ],
      }),
    adds: 0,
  },
  {
    name: 'a cash sale uploaded from this till (noted, then marked in step)',
    write: async (c) => {
      const uuid = await TransactionService.saveSale(cashSaleOf(c.user, 250));
      await noteUploadedHere([{ localUuid: uuid, kind: 'sale' }]);
      await markSynced(uuid, 800000 + c.user, 'sale');
    },
    adds: 250,
  },
  {
    name: 'a cash repayment uploaded from this till',
    write: async (c) => {
      const uuid = await repayment(c, 400, 'cash');
      await noteUploadedHere([{ localUuid: uuid, kind: 'credit_payment' }]);
      await markSynced(uuid, 700000 + c.user, 'credit_payment');
    },
    adds: 400,
  },
];

describe("the drawer's expected cash from the till's own records", () => {
  it.each(RECORD_CASES)('₦5,000 float and $name → ₦5,000 + $adds', async ({ write, adds }) => {
    const user = person();
    signIn(user);
    const ctx = { user: Number(user.id), customer: Number(user.id) };
    await addCustomer(ctx.customer, `Customer ${ctx.customer}`, { credit: 50000, deposit: 50000 });
    const shift = await openAt(0);
    expect(shift.opening_float).toBe(5000);
    await atTime(at(10), () => write(ctx));
    const figures = await readShiftFigures(shift, iso(60));
    expect(figures.cash.expected).toBe(5000 + adds);
  });

  it('a record in step counts only while its uuid is in the set this till uploaded', async () => {
    const user = person();
    signIn(user);
    const shift = await openAt(0);
    const uuid = await atTime(at(5), () => TransactionService.saveSale(cashSaleOf(Number(user.id), 1500)));
    const expected = async () => (await readShiftFigures(shift, iso(60))).cash.expected;
    expect(await expected()).toBe(6500); // queued: this till's
    await markSynced(uuid, 123456, 'sale');
    expect(await expected()).toBe(5000); // in step and not noted: it could be any till's
    await noteUploadedHere([{ localUuid: uuid, kind: 'sale' }]);
    expect(await expected()).toBe(6500); // noted as uploaded from here
    await noteUploadedHere([{ localUuid: uuid, kind: 'sale' }]);
    expect(await expected()).toBe(6500); // noted twice, counted once
  });
});

describe('closing a shift', () => {
  it('counts blind, then numbers, prints and keeps the Z report; a short drawer goes to the audit log', async () => {
    const user = person();
    signIn(user);
    const id = Number(user.id);
    const shift = await openAt(0);
    await atTime(at(5), () => TransactionService.saveSale(cashSaleOf(id, 2400)));
    await atTime(at(6), () => recordCashMovement('pay_out', '400', 'Bread for the staff'));
    await AuditService.record('transaction_deleted', 'Deleted a sale', { businessId: 1, branchId: 1, userId: id, userName: user.name ?? null });

    // Before the close, the cashier's own X report tells nothing about the cash.
    const x = await xReport();
    if (!x.ok) throw new Error(x.message);
    expect(x.value.html).toContain('X REPORT');
    expect(x.value.html).not.toMatch(/Expected cash|Cash sales|₦2,400/);

    printed.length = 0;
    const outcome = await closeShift(shift.local_uuid, notes({ 1000: '6', 500: '1', 200: '2' }, '0'));
    if (!outcome.ok) throw new Error(outcome.message);
    const { report, html, difference } = outcome.value;
    expect(outcome.value.expected).toBe(5000 + 2400 - 400);
    expect(outcome.value.counted).toBe(6900);
    expect(difference).toEqual({ amount: -100, verdict: 'short' });
    expect(report).toMatchObject({ expected_cash: 7000, counted_cash: 6900, over_short: -100, user_id: id });
    expect(html).toContain(`Z REPORT No. ${report.z_number}`);
    expect(html).toContain('Over/short: short ₦100');
    expect(html).toMatch(/Expected cash<\/td><td class="amt">₦7,000/);
    expect(html).toMatch(/Deletions<\/td><td class="amt">1</);
    expect(printed).toEqual([html]);

    const [entry] = await AuditService.list({ kind: 'shift_closed_over_short', userId: id });
    expect(entry.summary).toBe(`Z report No. ${report.z_number}: drawer short ₦100.00`);
    expect(JSON.parse(entry.details ?? '{}')).toMatchObject({ z_number: report.z_number, expected_cash: 7000, counted_cash: 6900, over_short: -100 });

    // A sale recorded after the close changes neither the report nor its reprint.
    await TransactionService.saveSale(cashSaleOf(id, 999));
    expect(await reprintZReport(report.local_uuid)).toEqual({ ok: true, value: undefined });
    expect(printed[1]).toContain('REPRINT');
    expect(printed[1]).toContain('Over/short: short ₦100');
    expect(printed[1]).not.toContain('₦999');
    expect(await closeShift(shift.local_uuid, notes({}))).toEqual({ ok: false, message: 'This shift is already closed.' });
  });

  it('a balanced drawer writes no audit entry, and a refused count closes nothing', async () => {
    const user = person();
    signIn(user);
    const shift = await openAt(0);
    expect(await closeShift(shift.local_uuid, notes({ 1000: 'x' }))).toEqual({ ok: false, message: 'The number of ₦1,000 notes must be a whole number.' });
    expect((await ShiftService.shift(shift.local_uuid))?.status).toBe('open');
    const outcome = await closeShift(shift.local_uuid, { ...EMPTY_COUNT_FORM, mode: 'amount', amount: '5,000' });
    expect(outcome.ok && outcome.value.difference.verdict).toBe('balanced');
    expect(await AuditService.list({ kind: 'shift_closed_over_short', userId: Number(user.id) })).toEqual([]);
  });
});

describe('who may do and see what', () => {
  const cashierA = person();
  const cashierB = person();
  const owner = person('admin');
  let shiftA: ShiftRow;
  let zOfA: string;

  beforeAll(async () => {
    resetStoreForTests();
    signIn(cashierA);
    shiftA = await openAt(0);
    await atTime(at(3), () => TransactionService.saveSale(cashSaleOf(Number(cashierA.id), 3000)));
  });

  it("a cashier cannot act in, read or close another cashier's shift", async () => {
    signIn(cashierB);
    expect(await recordCashMovement('pay_out', '100', 'Taxi', shiftA.local_uuid)).toEqual({
      ok: false,
      message: "Only an administrator can record in another cashier's shift.",
    });
    expect(await xReport(shiftA.local_uuid)).toEqual({ ok: false, message: "Only an administrator can read another cashier's shift." });
    expect(await closeShift(shiftA.local_uuid, notes({ 1000: '8' }))).toEqual({ ok: false, message: "Only an administrator can close another cashier's shift." });
    expect((await ShiftService.shift(shiftA.local_uuid))?.status).toBe('open');
    // Opening is always for oneself: B's own shift, next to A's, with a hand-over count.
    const own = await openShift(notes({ 1000: '8' }));
    expect(own.ok && own.value).toMatchObject({ user_id: Number(cashierB.id), opening_float: 8000 });
  });

  it("an administrator reads another cashier's shift with its cash and closes it", async () => {
    signIn(owner);
    const x = await xReport(shiftA.local_uuid);
    expect(x.ok && x.value.html).toMatch(/Expected cash<\/td><td class="amt">₦8,000/);
    const closed = await closeShift(shiftA.local_uuid, notes({ 1000: '8' }));
    if (!closed.ok) throw new Error(closed.message);
    expect(closed.value.report).toMatchObject({ user_id: Number(cashierA.id), closed_by_user_id: Number(owner.id), over_short: 0 });
    expect(closed.value.html).toContain(`Closed by:</b> ${owner.name}`);
    zOfA = closed.value.report.local_uuid;
  });

  it("a cashier sees another cashier's Z report in the list without its counts, and cannot open or print it; its own cashier and the administrator can", async () => {
    signIn(cashierB);
    await loadShifts();
    const seenByB = store().zReports.find((r) => r.local_uuid === zOfA);
    expect(seenByB).toMatchObject({ visible: false, expected_cash: null, counted_cash: null, over_short: null, user_name: cashierA.name });
    expect(await zReportDocument(zOfA)).toEqual({ ok: false, message: "Only an administrator can see another cashier's Z report." });
    expect(await reprintZReport(zOfA)).toEqual({ ok: false, message: "Only an administrator can see another cashier's Z report." });

    for (const who of [cashierA, owner]) {
      signIn(who);
      await loadShifts();
      expect(store().zReports.find((r) => r.local_uuid === zOfA)).toMatchObject({ visible: true, expected_cash: 8000, counted_cash: 8000, over_short: 0 });
      const doc = await zReportDocument(zOfA);
      expect(doc.ok && doc.value.html).toContain('Over/short: balanced');
    }
  });
});

describe('selling that needs an open shift', () => {
  it('only an administrator sets the rule; then the checkout refuses a sale or a return until the cashier opens a shift, and an estimate passes', async () => {
    const cashier = person();
    const owner = person('admin');
    signIn(cashier);
    expect(await setRequireShift(true)).toEqual({ ok: false, message: 'Only an administrator can change this setting.' });
    expect(await checkoutShiftRefusal('sales')).toBeNull();

    signIn(owner);
    expect(await setRequireShift(true)).toEqual({ ok: true, value: undefined });
    try {
      signIn(cashier);
      expect(await checkoutShiftRefusal('sales')).toBe(SHIFT_REQUIRED_MESSAGE);
      expect(await checkoutShiftRefusal('return')).toBe(SHIFT_REQUIRED_MESSAGE);
      expect(await checkoutShiftRefusal('estimate')).toBeNull();

      const [unit] = await ProductService.search('', 1);
      store().setCart([{ product: unit, quantity: 1, discount: 0 }]);
      store().setPaymentMethod('cash');
      const salesBefore = await countOf('sales');
      await recordCheckout();
      expect(store().notifications.map((n) => n.message)).toContain(SHIFT_REQUIRED_MESSAGE);
      expect(await countOf('sales')).toBe(salesBefore);

      await openShift(FLOAT_5000);
      expect(await checkoutShiftRefusal('sales')).toBeNull();
      await recordCheckout();
      expect(await countOf('sales')).toBe(salesBefore + 1);
    } finally {
      signIn(owner);
      await setRequireShift(false);
    }
  });
});

describe('signing out with an open shift', () => {
  it('asks first; "Close shift now" leads to the count on the Shifts page', async () => {
    const cashier = person();
    signIn(cashier);
    useStore.setState({ stage: 'dashboard' });
    const shift = await openAt(0);
    await askToSignOut();
    expect(store().shiftSignOutQuestion?.local_uuid).toBe(shift.local_uuid);
    expect(store().stage).toBe('dashboard');
    expect(store().user).toBe(cashier);
    closeShiftBeforeSignOut();
    expect(store().page).toBe('Shifts');
    expect(store().shiftCloseRequest?.local_uuid).toBe(shift.local_uuid);
    expect(store().shiftSignOutQuestion).toBeNull();
  });
});

describe('the side file keeps the counts', () => {
  it('the float and the closing count are kept note by note', async () => {
    const cashier = person();
    signIn(cashier);
    const shift = await openAt(0);
    await closeShift(shift.local_uuid, notes({ 1000: '4', 50: '20' }, '12.5'));
    const db = await getTillDatabase();
    const [row] = await db.select<{ opening_count: string; closing_count: string; counted_cash: number }>(
      'SELECT opening_count, closing_count, counted_cash FROM shifts WHERE local_uuid = ?',
      [shift.local_uuid],
    );
    expect(JSON.parse(row.opening_count)).toEqual({ kind: 'notes', notes: { 1000: 3, 500: 2, 200: 5 }, other: 0 });
    expect(JSON.parse(row.closing_count)).toEqual({ kind: 'notes', notes: { 1000: 4, 50: 20 }, other: 12.5 });
    expect(row.counted_cash).toBe(5012.5);
  });
});
