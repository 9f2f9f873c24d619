/**
 * The drawer's expected cash and the shift's figures, rule by rule: every
 * channel and record kind, records that must not count (another till's,
 * another cashier's, just before the opening, after the close), the two
 * forms a downloaded time may take, and sums exact to the kobo.
 */
import { describe, expect, it } from 'vitest';
import type { LedgerMoneyRow, ReturnMoneyRow, SaleMoneyRow, ShiftMoneyRecords } from '../services/shiftService';
import { countsInShift, differenceText, instantMs, overShort, shiftFigures, type ShiftMovement, type ShiftWindow } from './shiftCash';
import { receiptMoney } from './receipt/receiptFormats';

const CASHIER = 7;
const OPENED = '2026-03-02T08:00:00.000Z';
const IN_SHIFT = '2026-03-02T09:15:00.000Z';
const SHIFT: ShiftWindow = { userId: CASHIER, openedAt: OPENED, closedAt: null, openingFloat: 5000 };
const NOW = '2026-03-02T17:00:00.000Z';

let seq = 0;
const uuid = () => `rec-${++seq}`;

interface Stamp {
  user?: number | string | null;
  at?: string | null;
  sync?: number;
  uuid?: string;
}

function sale(method: string, total: number, payments: Array<[string, number]>, stamp: Stamp = {}, status = 'paid'): SaleMoneyRow {
  return {
    local_uuid: stamp.uuid ?? uuid(),
    user_id: stamp.user === undefined ? CASHIER : stamp.user,
    created_at: stamp.at === undefined ? IN_SHIFT : stamp.at,
    sync_status: stamp.sync ?? 0,
    status,
    payment_method: method,
    total_amount: total,
    payments: payments.map(([m, amount]) => ({ method: m, amount })),
  };
}

function refund(method: string, total: number, stamp: Stamp = {}): ReturnMoneyRow {
  return {
    local_uuid: stamp.uuid ?? uuid(),
    user_id: stamp.user === undefined ? CASHIER : stamp.user,
    created_at: stamp.at === undefined ? IN_SHIFT : stamp.at,
    sync_status: stamp.sync ?? 0,
    total_refund: total,
    refunds: [{ method, amount: total }],
  };
}

function ledger(kind: LedgerMoneyRow['kind'], method: string, amount: number, stamp: Stamp = {}): LedgerMoneyRow {
  return {
    kind,
    local_uuid: stamp.uuid ?? uuid(),
    user_id: stamp.user === undefined ? CASHIER : stamp.user,
    created_at: stamp.at === undefined ? IN_SHIFT : stamp.at,
    sync_status: stamp.sync ?? 0,
    payment_method: method,
    amount,
  };
}

interface Case {
  name: string;
  records?: Partial<ShiftMoneyRecords>;
  movements?: ShiftMovement[];
  uploaded?: string[];
  shift?: Partial<ShiftWindow>;
  expected: number;
}

const UPLOADED_SALE = 'uploaded-from-here';
const DOWNLOADED_SALE = 'from-another-till';

const CASES: Case[] = [
  { name: 'the float alone', expected: 5000 },
  { name: 'a cash sale', records: { sales: [sale('cash', 1200, [['cash', 1200]])] }, expected: 6200 },
  { name: 'a POS sale takes no cash', records: { sales: [sale('pos', 1200, [['pos', 1200]])] }, expected: 5000 },
  { name: 'a transfer sale takes no cash', records: { sales: [sale('transfer', 800, [['transfer', 800]])] }, expected: 5000 },
  { name: 'a sale paid from the deposit account takes no cash', records: { sales: [sale('deposit', 800, [['deposit', 800]])] }, expected: 5000 },
  {
    name: 'a split counts its cash share only',
    records: { sales: [sale('multiple', 3000, [['cash', 1000], ['pos', 1500], ['deposit', 500]])] },
    expected: 6000,
  },
  {
    name: 'a credit sale counts its cash down payment',
    records: { sales: [sale('credit', 10000, [['cash', 4000]], {}, 'credit')] },
    expected: 9000,
  },
  {
    name: 'a credit sale paid down by transfer takes no cash',
    records: { sales: [sale('credit', 10000, [['transfer', 4000]], {}, 'credit')] },
    expected: 5000,
  },
  { name: 'a credit sale with nothing down takes no cash', records: { sales: [sale('credit', 10000, [], {}, 'credit')] }, expected: 5000 },
  { name: 'a cash repayment', records: { ledger: [ledger('repayment', 'cash', 2500)] }, expected: 7500 },
  { name: 'a repayment from the deposit account takes no cash', records: { ledger: [ledger('repayment', 'deposit_balance', 2500)] }, expected: 5000 },
  { name: 'a POS repayment takes no cash', records: { ledger: [ledger('repayment', 'pos', 2500)] }, expected: 5000 },
  { name: 'a cash deposit', records: { ledger: [ledger('deposit', 'cash', 3000)] }, expected: 8000 },
  { name: 'a transfer deposit takes no cash', records: { ledger: [ledger('deposit', 'transfer', 3000)] }, expected: 5000 },
  { name: 'a cash previous-credit payment', records: { ledger: [ledger('previous_credit', 'cash', 700)] }, expected: 5700 },
  { name: 'a previous-credit payment from the deposit takes no cash', records: { ledger: [ledger('previous_credit', 'deposit', 700)] }, expected: 5000 },
  { name: 'a cash refund is paid out of the drawer', records: { returns: [refund('cash', 900)] }, expected: 4100 },
  { name: 'a refund against credit leaves the drawer alone', records: { returns: [refund('credit', 900)] }, expected: 5000 },
  { name: 'a refund into the deposit account leaves the drawer alone', records: { returns: [refund('deposit', 900)] }, expected: 5000 },
  { name: 'a pay-in', movements: [{ kind: 'pay_in', amount: 1000 }], expected: 6000 },
  { name: 'a pay-out', movements: [{ kind: 'pay_out', amount: 450 }], expected: 4550 },
  { name: 'a cash drop to the safe', movements: [{ kind: 'drop', amount: 4000 }], expected: 1000 },
  {
    name: 'a sale uploaded from this till (in step, its uuid noted) counts',
    records: { sales: [sale('cash', 1500, [['cash', 1500]], { sync: 1, uuid: UPLOADED_SALE })] },
    uploaded: [UPLOADED_SALE],
    expected: 6500,
  },
  {
    name: 'a sale downloaded from another till never counts, even by the same cashier in the shift',
    records: { sales: [sale('cash', 1500, [['cash', 1500]], { sync: 1, uuid: DOWNLOADED_SALE })] },
    uploaded: [UPLOADED_SALE],
    expected: 5000,
  },
  {
    name: 'a downloaded repayment, deposit and refund never count',
    records: {
      ledger: [ledger('repayment', 'cash', 100, { sync: 1 }), ledger('deposit', 'cash', 100, { sync: 1 })],
      returns: [refund('cash', 100, { sync: 1 })],
    },
    expected: 5000,
  },
  {
    name: 'a queued sale whose uuid was also noted as uploaded (killed before it was marked) counts once',
    records: { sales: [sale('cash', 1500, [['cash', 1500]], { sync: 0, uuid: UPLOADED_SALE })] },
    uploaded: [UPLOADED_SALE],
    expected: 6500,
  },
  {
    name: 'a sale a millisecond before the shift opened does not count',
    records: { sales: [sale('cash', 1500, [['cash', 1500]], { at: '2026-03-02T07:59:59.999Z' })] },
    expected: 5000,
  },
  { name: 'a sale at the very moment of opening counts', records: { sales: [sale('cash', 1500, [['cash', 1500]], { at: OPENED })] }, expected: 6500 },
  {
    name: "another cashier's sale on this till does not count",
    records: { sales: [sale('cash', 1500, [['cash', 1500]], { user: 8 })] },
    expected: 5000,
  },
  { name: 'a cashier id kept as text still matches', records: { sales: [sale('cash', 1500, [['cash', 1500]], { user: '7' })] }, expected: 6500 },
  {
    name: 'a sale after the close does not count; one at the close does',
    shift: { closedAt: '2026-03-02T12:00:00.000Z' },
    records: {
      sales: [sale('cash', 100, [['cash', 100]], { at: '2026-03-02T12:00:00.001Z' }), sale('cash', 40, [['cash', 40]], { at: '2026-03-02T12:00:00.000Z' })],
    },
    expected: 5040,
  },
  {
    name: 'a sale later than the moment of reading does not count while the shift is open',
    records: { sales: [sale('cash', 100, [['cash', 100]], { at: '2026-03-02T17:00:00.001Z' })] },
    expected: 5000,
  },
  {
    name: 'downloaded forms of a time: a blank for the T and six decimals',
    records: {
      sales: [
        sale('cash', 10, [['cash', 10]], { at: '2026-03-02 09:00:00', sync: 1, uuid: 'a' }),
        sale('cash', 20, [['cash', 20]], { at: '2026-03-02T09:00:00.000000Z', sync: 1, uuid: 'b' }),
        sale('cash', 40, [['cash', 40]], { at: '2026-03-02T08:59:00+01:00', sync: 1, uuid: 'c' }),
      ],
    },
    uploaded: ['a', 'b', 'c'],
    expected: 5030,
  },
  { name: 'a record without a time never counts', records: { sales: [sale('cash', 10, [['cash', 10]], { at: null })] }, expected: 5000 },
  {
    name: 'amounts add up exactly to the kobo',
    records: { sales: [sale('multiple', 0.3, [['cash', 0.1]]), sale('multiple', 0.3, [['cash', 0.2]])] },
    shift: { openingFloat: 0 },
    expected: 0.3,
  },
  {
    name: 'a whole day: float, sales, split, down payment, repayment, deposit, previous credit, refund, pay-in, pay-out, drop',
    records: {
      sales: [
        sale('cash', 2400, [['cash', 2400]]),
        sale('multiple', 3000, [['cash', 1200], ['transfer', 1800]]),
        sale('credit', 6000, [['cash', 1000]], {}, 'credit'),
        sale('pos', 5000, [['pos', 5000]]),
      ],
      ledger: [ledger('repayment', 'cash', 2000), ledger('deposit', 'cash', 1500), ledger('previous_credit', 'cash', 500)],
      returns: [refund('cash', 800)],
    },
    movements: [
      { kind: 'pay_in', amount: 300 },
      { kind: 'pay_out', amount: 650 },
      { kind: 'drop', amount: 5000 },
    ],
    expected: 5000 + 2400 + 1200 + 1000 + 2000 + 1500 + 500 - 800 + 300 - 650 - 5000,
  },
];

describe('the expected cash of a shift', () => {
  it.each(CASES)('$name → ₦$expected', (c) => {
    const figures = shiftFigures({
      shift: { ...SHIFT, ...c.shift },
      now: NOW,
      records: { sales: [], returns: [], ledger: [], ...c.records },
      movements: c.movements ?? [],
      uploadedHere: new Set(c.uploaded ?? []),
    });
    expect(figures.cash.expected).toBe(c.expected);
  });
});

describe('the other figures of a shift', () => {
  const figures = shiftFigures({
    shift: SHIFT,
    now: NOW,
    records: {
      sales: [
        sale('cash', 2400, [['cash', 2400]]),
        sale('multiple', 3000, [['cash', 1200], ['transfer', 1800]]),
        sale('credit', 6000, [['pos', 1000]], {}, 'credit'),
        sale('deposit', 700, [['deposit', 700]]),
        sale('cash', 999, [['cash', 999]], { user: 8 }),
      ],
      ledger: [ledger('repayment', 'pos', 2000), ledger('deposit', 'transfer', 1500), ledger('repayment', 'deposit_balance', 400)],
      returns: [refund('pos', 300), refund('cash', 100)],
    },
    movements: [{ kind: 'drop', amount: 1000 }, { kind: 'drop', amount: 500 }, { kind: 'pay_out', amount: 20 }],
    uploadedHere: new Set(),
    deletions: 2,
  });

  it('counts and totals each kind by channel', () => {
    expect(figures.sales).toEqual({
      count: 4,
      total: 12100,
      creditGiven: 5000,
      byMethod: { cash: 3600, pos: 1000, transfer: 1800, deposit: 700, credit: 0, other: 0 },
    });
    expect(figures.returns).toEqual({ count: 2, total: 400, byMethod: { cash: 100, pos: 300, transfer: 0, deposit: 0, credit: 0, other: 0 } });
    expect(figures.repayments).toMatchObject({ count: 2, total: 2400, byMethod: { pos: 2000, deposit: 400, cash: 0 } });
    expect(figures.deposits).toMatchObject({ count: 1, total: 1500, byMethod: { transfer: 1500 } });
    expect(figures.drops).toEqual({ count: 2, total: 1500 });
    expect(figures.payOuts).toEqual({ count: 1, total: 20 });
    expect(figures.payIns).toEqual({ count: 0, total: 0 });
    expect(figures.deletions).toBe(2);
  });

  it('nets the card terminal and the transfers for the batch and the bank statement', () => {
    // POS: 1,000 down payment + 2,000 repayment − 300 refund; transfer: 1,800 split share + 1,500 deposit.
    expect(figures.terminal).toEqual({ pos: 2700, transfer: 3300 });
  });

  it('keeps the open shift running to the moment of reading', () => {
    expect(figures.until).toBe(NOW);
    expect(figures.openedAt).toBe(OPENED);
  });
});

describe('over or short', () => {
  it.each([
    [10000, 9900, -100, 'short', 'short ₦100'],
    [10000, 10050.5, 50.5, 'over', 'over ₦50.5'],
    [10000, 10000, 0, 'balanced', 'balanced'],
    [0.3, 0.1 + 0.2, 0, 'balanced', 'balanced'],
  ] as const)('expected %s, counted %s → %s (%s)', (expected, counted, amount, verdict, text) => {
    const difference = overShort(expected, counted);
    expect(difference).toEqual({ amount, verdict });
    expect(differenceText(difference, receiptMoney)).toBe(text);
  });
});

describe('reading stored times', () => {
  it.each([
    ['2026-03-02T08:00:00.000Z', Date.UTC(2026, 2, 2, 8)],
    ['2026-03-02 08:00:00', Date.UTC(2026, 2, 2, 8)],
    ['2026-03-02T08:00:00.123456Z', Date.UTC(2026, 2, 2, 8, 0, 0, 123)],
    ['2026-03-02T09:00:00+01:00', Date.UTC(2026, 2, 2, 8)],
    ['2026-03-02T08:00', Date.UTC(2026, 2, 2, 8)],
    ['yesterday', null],
    ['', null],
    [null, null],
  ])('%j → %j', (text, ms) => {
    expect(instantMs(text)).toBe(ms);
  });

  it('a record whose cashier is missing never counts', () => {
    expect(countsInShift({ local_uuid: 'x', user_id: null, created_at: IN_SHIFT, sync_status: 0 }, SHIFT, NOW, new Set())).toBe(false);
  });
});
