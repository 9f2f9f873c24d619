/**
 * The printed X and Z reports: the receipts' 58 mm page, the lines a Z
 * report prints (cashier, times, sales by channel, returns, repayments,
 * deposits, pay-ins, pay-outs and drops, expected against counted cash,
 * the counts, the terminal and transfer totals, deletions), the blind X
 * report of a cashier, a reprint, and stored texts escaped.
 */
import { describe, expect, it } from 'vitest';
import { shiftFigures } from '../shiftCash';
import type { CashCount } from '../shiftCount';
import { shiftReportDocument, type ShiftReport } from './zReport';

const figures = shiftFigures({
  shift: { userId: 7, openedAt: '2026-03-02T08:00:00.000Z', closedAt: '2026-03-02T17:00:00.000Z', openingFloat: 5000 },
  now: '2026-03-02T17:00:00.000Z',
  records: {
    sales: [
      { local_uuid: 's1', user_id: 7, created_at: '2026-03-02T09:00:00.000Z', sync_status: 0, status: 'paid', payment_method: 'cash', total_amount: 2400, payments: [{ method: 'cash', amount: 2400 }] },
      { local_uuid: 's2', user_id: 7, created_at: '2026-03-02T09:10:00.000Z', sync_status: 0, status: 'paid', payment_method: 'multiple', total_amount: 3000, payments: [{ method: 'cash', amount: 1000 }, { method: 'pos', amount: 2000 }] },
    ],
    returns: [{ local_uuid: 'r1', user_id: 7, created_at: '2026-03-02T10:00:00.000Z', sync_status: 0, total_refund: 600, refunds: [{ method: 'cash', amount: 600 }] }],
    ledger: [
      { kind: 'repayment', local_uuid: 'p1', user_id: 7, created_at: '2026-03-02T11:00:00.000Z', sync_status: 0, payment_method: 'cash', amount: 1500 },
      { kind: 'deposit', local_uuid: 'd1', user_id: 7, created_at: '2026-03-02T11:30:00.000Z', sync_status: 0, payment_method: 'transfer', amount: 800 },
    ],
  },
  movements: [{ kind: 'pay_out', amount: 450 }, { kind: 'drop', amount: 2000 }, { kind: 'pay_in', amount: 100 }],
  uploadedHere: new Set(),
  deletions: 1,
});
// 5,000 + 2,400 + 1,000 + 1,500 − 600 + 100 − 450 − 2,000
const EXPECTED = 6950;

const closingCount: CashCount = { kind: 'notes', notes: { 1000: 6, 200: 4 }, other: 50 };

const Z: ShiftReport = {
  kind: 'Z',
  number: 12,
  tillId: 'a1b2c3d4-0000-4000-8000-000000000000',
  cashierName: 'Tunde <Bakare>',
  closedByName: 'Tunde <Bakare>',
  openedAt: figures.openedAt,
  until: figures.until,
  figures,
  openingCount: { kind: 'notes', notes: { 1000: 3, 500: 2, 200: 5 }, other: 0 },
  closingCount,
  counted: 6850,
  shop: { name: 'Mama Nkechi & Sons', address: 'Mushin', phone: '0803', branchName: 'Main' },
};

const time = (iso: string) => iso.slice(11, 16);
const text = (html: string) => html.replace(/<style>[\s\S]*?<\/style>/, '').replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');

describe('the Z report', () => {
  const doc = shiftReportDocument(Z, { showCash: false, printedAt: '2026-03-02T17:01:00.000Z', time });
  const shown = text(doc);

  it('is a 58 mm receipt, the receipts’ look', () => {
    expect(doc).toMatch(/^<!DOCTYPE html>/);
    expect(doc).toContain('@page { size: 58mm auto; margin: 0; }');
    expect(doc).toContain('<title>Z report 12</title>');
  });

  it.each([
    ['its number', 'Z REPORT No. 12'],
    ['the till', 'Till: A1B2C3D4'],
    ['the cashier, escaped', 'Cashier: Tunde &lt;Bakare&gt;'],
    ['the times', 'Opened: 08:00 Closed: 17:00'],
    ['the shop, escaped', 'Mama Nkechi &amp; Sons Branch: Main'],
    ['sales and their count', 'Sales (2) Cash ₦3,400 POS card ₦2,000 Total sales ₦5,400'],
    ['returns', 'Returns (1) Cash ₦600 Total refunds ₦600'],
    ['repayments', 'Credit repayments (1) Cash ₦1,500 Total repaid ₦1,500'],
    ['deposits', 'Deposits (1) Cash ₦0 Transfer ₦800 Total deposited ₦800'],
    ['the drawer movements', 'Pay-ins (1) ₦100 Pay-outs (1) ₦450 Cash drops (1) ₦2,000'],
    ['the expected cash', `Expected cash ₦${EXPECTED.toLocaleString('en-NG')} Counted cash ₦6,850`],
    ['the difference', 'Over/short: short ₦100'],
    ['the closing count', 'Closing count ₦1,000 × 6 ₦6,000 ₦200 × 4 ₦800 Coins and other ₦50'],
    ['the float count', 'Float count ₦1,000 × 3 ₦3,000 ₦500 × 2 ₦1,000 ₦200 × 5 ₦1,000'],
    ['the POS and transfer totals', 'Card terminal (POS) net ₦2,000 Transfers net ₦800'],
    ['the activity', 'Sales 2 Returns 1 Deletions 1'],
    ['when it was printed', 'Printed: 17:01'],
  ])('shows %s', (_what, wanted) => {
    expect(shown).toContain(wanted);
  });

  it('always shows its cash (the close is not blind), and says so when printed again', () => {
    expect(shown).toContain('Expected cash');
    expect(shown).not.toContain('REPRINT');
    expect(text(shiftReportDocument(Z, { showCash: true, reprint: true, time }))).toContain('Z REPORT No. 12 REPRINT');
  });
});

describe('the X report', () => {
  const X: ShiftReport = { ...Z, kind: 'X', number: null, counted: null, closingCount: null, until: '2026-03-02T12:00:00.000Z' };

  it('for a cashier is blind: no cash line, no total that holds cash, no expected cash', () => {
    const shown = text(shiftReportDocument(X, { showCash: false, time }));
    expect(shown).toContain('X REPORT · shift in progress');
    expect(shown).toContain('Read at: 12:00');
    expect(shown).toContain('Sales (2) POS card ₦2,000');
    expect(shown).toContain('Card terminal (POS) net ₦2,000');
    for (const hidden of ['Cash ₦', 'Total sales', 'Expected cash', 'Opening float', 'Float count', '₦3,400', `₦${EXPECTED.toLocaleString('en-NG')}`]) {
      expect(shown).not.toContain(hidden);
    }
    expect(shown).toContain('Cash figures are shown when the shift is closed with its blind count.');
  });

  it('for an administrator shows the expected cash so far, with nothing counted', () => {
    const shown = text(shiftReportDocument(X, { showCash: true, time }));
    expect(shown).toContain(`Expected cash ₦${EXPECTED.toLocaleString('en-NG')}`);
    expect(shown).not.toMatch(/Counted cash|Over\/short/);
  });
});
