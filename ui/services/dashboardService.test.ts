import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DashboardService, type DashboardFigures } from './dashboardService';
import { addCustomer, rows, write, useTill } from '../test-support/till';

useTill();
beforeEach(async () => {
  localStorage.clear();
});

type V = string | number | null;

async function sale(uuid: string, branch: V, at: string, s: { total: number; discount?: number; status?: string; method?: string; due?: number; creditStatus?: string; customer?: number | null }) {
  await write([
    'INSERT INTO sales (local_uuid, branch_id, customer_id, status, credit_status, total_amount, amount_due, total_margin, total_discount, payment_method, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)',
    [uuid, branch, s.customer ?? null, s.status ?? 'paid', s.creditStatus ?? 'paid', s.total, s.due ?? 0, s.discount ?? 0, s.method ?? 'cash', at],
  ]);
}
const payment = (saleUuid: string, method: string, amount: number) =>
  write(['INSERT INTO sale_payments (local_uuid, sale_local_uuid, payment_method, amount) VALUES (?, ?, ?, ?)', [`${saleUuid}-${method}`, saleUuid, method, amount]]);
const item = (saleUuid: string, n: number, margin: number) =>
  write(['INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, margin) VALUES (?, ?, 1, 1, ?)', [`${saleUuid}-i${n}`, saleUuid, margin]]);

const DAY = '2025-06-10';

/** One busy day in branch 3, with neighbours in time and in other branches that must not count. */
async function seedBranch3(): Promise<void> {
  await addCustomer(10, 'Emeka', { deposit: 2500 });
  await addCustomer(11, 'Ngozi', { deposit: 400 });
  await addCustomer(12, 'Other branch only', { deposit: 10000 });

  await sale('A', 3, `${DAY}T09:15:00.000Z`, { total: 5000, discount: 500 });
  await payment('A', 'cash', 5000);
  await item('A', 1, 300);
  await item('A', 2, 200);
  // Branch given as text: stored and matched like the number.
  await sale('B', '3', `${DAY}T10:30:00.000Z`, { total: 4000, method: 'multiple' });
  await payment('B', 'cash', 1500);
  await payment('B', 'transfer', 2500);
  await sale('C', 3, `${DAY}T11:00:00.000Z`, { total: 10000, status: 'credit', method: 'credit', due: 6000, creditStatus: 'partially_paid', customer: 10 });
  await payment('C', 'pos', 4000);
  await item('C', 1, 1000);
  await sale('D', 3, '2025-05-01T08:00:00.000Z', { total: 2000, status: 'credit', method: 'credit', due: 2000, creditStatus: 'partially_paid', customer: 11 });
  await sale('D2', 3, '2025-05-02T08:00:00.000Z', { total: 500, status: 'credit', method: 'credit', due: 0, creditStatus: 'paid', customer: 11 });
  await sale('E', 3, `${DAY}T14:00:00.000Z`, { total: 1200, method: 'deposit', customer: 10 });
  await payment('E', 'deposit', 1200);
  await sale('G', 3, '2025-06-11T09:45:00.000Z', { total: 300 });
  await payment('G', 'cash', 300);
  await sale('X', 4, `${DAY}T09:00:00.000Z`, { total: 99999, customer: 12 });
  await payment('X', 'cash', 99999);

  await write(
    ["INSERT INTO sale_returns (local_uuid, branch_id, customer_id, total_refund, created_at) VALUES ('R', 3, 11, 700, ?)", [`${DAY}T15:00:00.000Z`]],
    ["INSERT INTO sale_return_payments (local_uuid, return_local_uuid, payment_method, amount) VALUES ('R-p', 'R', 'cash', 700)"],
    ["INSERT INTO estimates (local_uuid, branch_id, total_amount, status, created_at) VALUES ('Q', 3, 900, 'open', ?)", [`${DAY}T16:00:00.000Z`]],
    ["INSERT INTO credit_payments (local_uuid, branch_id, customer_id, payment_method, total_payment, created_at) VALUES ('P1', 3, 11, 'cash', 2000, ?)", [`${DAY}T12:00:00.000Z`]],
    ["INSERT INTO credit_payments (local_uuid, branch_id, customer_id, payment_method, total_payment, created_at) VALUES ('P2', 3, 10, 'deposit_balance', 1000, ?)", [`${DAY}T12:30:00.000Z`]],
    ["INSERT INTO customer_deposits (local_uuid, branch_id, customer_id, payment_method, amount, created_at) VALUES ('DP', 3, 10, 'transfer', 3000, ?)", [`${DAY}T13:00:00.000Z`]],
    ["INSERT INTO customer_previous_credit_payments (local_uuid, branch_id, customer_id, payment_method, amount, created_at) VALUES ('PC', 3, 11, 'pos', 500, ?)", [`${DAY}T13:30:00.000Z`]],
    ["INSERT INTO expense_categories (id, name) VALUES (1, 'Fuel')"],
    ["INSERT INTO expense_records (local_uuid, branch_id, expense_category_id, amount, payment_method, date) VALUES ('X1', 3, 1, 800, 'cash', ?)", [DAY]],
    ["INSERT INTO expense_records (local_uuid, branch_id, expense_category_id, amount, payment_method, date) VALUES ('X2', 3, 1, 100, 'transfer', '2025-06-09')"],
    ["INSERT INTO branch_inventories (branch_id, product_id, quantity, status) VALUES (3, 1, 5, 'active'), (3, 2, 6, 'active'), (3, 3, 1, 'inactive'), (3, 4, -2, 'active'), (4, 5, 0, 'active')"],
  );
}

const zeroChannel = { balance: 0, breakdown: { sales: 0, credit_repayments: 0, previous_credit_repayments: 0, deposits: 0, expenses: 0, returns: 0, fund_transfers: 0 } };

describe('getDashboardData', () => {
  it('gives zeros, seven zero days ending today and 24 zero hours for a branch with no records', async () => {
    const figures = await DashboardService.getDashboardData(8, 'single', DAY, DAY);
    expect(figures).toEqual({
      kpi: { gross_sales: 0, net_sales: 0, gross_profit: 0, total_credit: 0 },
      sales_breakdown: { cash: 0, pos: 0, transfer: 0, credit: 0 },
      payment_balances: { cash: zeroChannel, pos: zeroChannel, transfer: zeroChannel },
      financial: { credit_payments: 0, expenses: 0, total_discounts: 0, total_returns: 0 },
      deposits: { deposit_sales: 0, today_deposit: 0, total_deposit_balance: 0, credit_payments_by_deposit: 0 },
      operations: { restock_amount: 0, estimates_amount: 0, walk_in_count: 0, low_stock_count: 0 },
      chart: expect.any(Array),
      hourly_sales: Array.from({ length: 24 }, (_, hour) => ({ hour, amount: 0 })),
      insights: [],
      notifications: {},
    } satisfies Record<keyof DashboardFigures, unknown>);
    expect(figures.chart).toHaveLength(7);
    expect(figures.chart.every((e) => e.amount === 0)).toBe(true);
    expect(figures.chart[6].date).toBe(new Date().toISOString().slice(0, 10));
  });

  it('computes every figure of one day from the branch records', async () => {
    await seedBranch3();
    const f = await DashboardService.getDashboardData(3, 'single', DAY, DAY);
    expect(f.kpi).toEqual({ gross_sales: 20700, net_sales: 19500, gross_profit: 1500, total_credit: 8000 });
    // The credit sale's pos down payment and the deposit sale count in no channel.
    expect(f.sales_breakdown).toEqual({ cash: 6500, pos: 0, transfer: 2500, credit: 10000 });
    expect(f.payment_balances).toEqual({
      cash: { balance: 7000, breakdown: { sales: 6500, credit_repayments: 2000, previous_credit_repayments: 0, deposits: 0, expenses: 800, returns: 700, fund_transfers: 0 } },
      pos: { balance: 500, breakdown: { sales: 0, credit_repayments: 0, previous_credit_repayments: 500, deposits: 0, expenses: 0, returns: 0, fund_transfers: 0 } },
      transfer: { balance: 5500, breakdown: { sales: 2500, credit_repayments: 0, previous_credit_repayments: 0, deposits: 3000, expenses: 0, returns: 0, fund_transfers: 0 } },
    });
    expect(f.financial).toEqual({ credit_payments: 3000, expenses: 800, total_discounts: 500, total_returns: 700 });
    expect(f.deposits).toEqual({ deposit_sales: 1200, today_deposit: 3000, total_deposit_balance: 2900, credit_payments_by_deposit: 1000 });
    expect(f.operations).toEqual({ restock_amount: 0, estimates_amount: 900, walk_in_count: 6, low_stock_count: 2 });
    const hours = Object.fromEntries(f.hourly_sales.filter((h) => h.amount !== 0).map((h) => [h.hour, h.amount]));
    expect(hours).toEqual({ 9: 5000, 10: 4000, 11: 10000, 14: 1200 });
    expect(f.hourly_sales.map((h) => h.hour)).toEqual(Array.from({ length: 24 }, (_, i) => i));
  });

  it('matches a branch given as text like the number', async () => {
    await seedBranch3();
    expect(await rows("SELECT typeof(branch_id) as t FROM sales WHERE local_uuid IN ('A', 'B')")).toEqual([{ t: 'integer' }, { t: 'integer' }]);
    expect(await DashboardService.getDashboardData('3', 'single', DAY, DAY)).toEqual(await DashboardService.getDashboardData(3, 'single', DAY, DAY));
  });

  it('holds the deposits of every customer the branch served, by sale, return or estimate, once each, on any day', async () => {
    await addCustomer(20, 'Sales only, two of them', { deposit: 100 });
    await addCustomer(21, 'A return only', { deposit: 20 });
    await addCustomer(22, 'An estimate only', { deposit: 3 });
    await addCustomer(23, 'Served elsewhere', { deposit: 7000 });
    await sale('S1', 3, '2024-01-01T08:00:00.000Z', { total: 10, customer: 20 });
    await sale('S2', 3, `${DAY}T08:00:00.000Z`, { total: 10, customer: 20 });
    await sale('S3', 4, `${DAY}T08:00:00.000Z`, { total: 10, customer: 23 });
    await write(
      ["INSERT INTO sale_returns (local_uuid, branch_id, customer_id, total_refund, created_at) VALUES ('R2', 3, 21, 5, '2024-02-01T08:00:00.000Z')"],
      ["INSERT INTO estimates (local_uuid, branch_id, customer_id, total_amount, status, created_at) VALUES ('Q2', '3', 22, 5, 'open', '2024-02-01T08:00:00.000Z')"],
    );
    const f = await DashboardService.getDashboardData(3, 'single', DAY, DAY);
    expect(f.deposits.total_deposit_balance).toBe(123);
    expect(f.kpi.gross_sales).toBe(10);
  });

  it('counts a range of days, with the hours of the start date only', async () => {
    await seedBranch3();
    const f = await DashboardService.getDashboardData(3, 'range', '2025-06-09', '2025-06-11');
    expect(f.kpi.gross_sales).toBe(21000);
    expect(f.sales_breakdown.cash).toBe(6800);
    expect(f.financial.expenses).toBe(900);
    expect(f.payment_balances.transfer.balance).toBe(5400);
    expect(f.operations.walk_in_count).toBe(7);
    expect(f.hourly_sales.every((h) => h.amount === 0)).toBe(true);
    const fromDay = await DashboardService.getDashboardData(3, 'range', DAY, '2025-06-11');
    expect(fromDay.hourly_sales[9].amount).toBe(5000);
  });

  it('shows the last seven days of sales by UTC date, today last', async () => {
    const daysAgo = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString();
    await sale('t0', 5, daysAgo(0), { total: 100 });
    await sale('t3', 5, daysAgo(3), { total: 250 });
    await sale('t3b', 5, daysAgo(3), { total: 50 });
    await sale('t9', 5, daysAgo(9), { total: 999 });
    const { chart } = await DashboardService.getDashboardData(5, 'single', DAY, DAY);
    expect(chart.map((e) => e.amount)).toEqual([0, 0, 0, 300, 0, 0, 100]);
    expect(chart.map((e) => e.date)).toEqual([6, 5, 4, 3, 2, 1, 0].map((n) => daysAgo(n).slice(0, 10)));
    expect(chart.map((e) => e.day)).toEqual(
      [6, 5, 4, 3, 2, 1, 0].map((n) => new Date(Date.now() - n * 86_400_000).toLocaleDateString('en-US', { weekday: 'short' })),
    );
  });

  it('counts a sale by the date SQLite gives its stamp, whatever form the stamp takes', async () => {
    // Each stamp near the period's edges in another form; the sums must be what date() makes of them.
    const stamps: Array<[string, number, boolean]> = [
      ['2025-03-02T09:00:00.000Z', 1, true],
      ['2025-03-01T23:30:00-01:00', 2, true], // the next day in UTC
      ['2025-03-03T00:30:00+01:00', 4, true], // the day before in UTC
      ['2025-03-01T23:59:59Z', 8, false],
      ['2025-03-02 18:00', 16, true],
      ['2025-02-30T10:00:00Z', 32, false], // a day past February's end, kept as written
      ['2025-02-29T10:00:00-14:00', 64, true], // with a zone it is carried into March: 2 March in UTC
      ['2460736.75', 128, true], // a Julian day number
      [' 2025-03-02T09:00:00Z', 256, false], // not a time stamp to date()
      ['2025-03-04T00:00:00Z', 512, false],
    ];
    for (const [at, total] of stamps) await sale(`s${total}`, 6, at, { total });
    const [{ expected }] = await rows<{ expected: number }>(
      "SELECT COALESCE(SUM(total_amount), 0) AS expected FROM sales WHERE date(created_at) = date('2025-03-02')",
    );
    const [{ ranged }] = await rows<{ ranged: number }>(
      "SELECT COALESCE(SUM(total_amount), 0) AS ranged FROM sales WHERE date(created_at) BETWEEN date('2025-03-02') AND date('2025-03-03')",
    );
    const day = await DashboardService.getDashboardData(6, 'single', '2025-03-02', '2025-03-02');
    expect(day.kpi.gross_sales).toBe(expected);
    expect(day.operations.walk_in_count).toBe(stamps.filter(([, total]) => (expected & total) !== 0).length);
    expect((await DashboardService.getDashboardData(6, 'range', '2025-03-02', '2025-03-03')).kpi.gross_sales).toBe(ranged);
    // What the table says of each stamp holds for this SQLite too, so the case tests what it means to.
    expect(expected).toBe(stamps.filter(([, , inDay]) => inDay).reduce((sum, [, total]) => sum + total, 0));
  });

  it('passes the cached insights and notifications along', async () => {
    const insights = [{ message: 'Rice is low', level: 'high', type: 'stock_alert', category: 'inventory', quantity: 3 }];
    const notifications = { health: { items: [{ type: 'health_score', message: 'Health 70%' }] } };
    localStorage.setItem('tillwise_dashboard_insights', JSON.stringify(insights));
    localStorage.setItem('tillwise_dashboard_notifications', JSON.stringify(notifications));
    const f = await DashboardService.getDashboardData(8, 'single', DAY, DAY);
    expect(f.insights).toEqual(insights);
    expect(f.notifications).toEqual(notifications);
  });

  it('keeps the insights parsed before an unreadable notifications copy', async () => {
    localStorage.setItem('tillwise_dashboard_insights', '[{"message":"m","level":"info"}]');
    localStorage.setItem('tillwise_dashboard_notifications', '{broken');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = await DashboardService.getDashboardData(8, 'single', DAY, DAY);
    expect(f.insights).toEqual([{ message: 'm', level: 'info' }]);
    expect(f.notifications).toEqual({});
    expect(errors.mock.calls[0][0]).toBe('Error loading cached dashboard settings:');
    errors.mockRestore();
  });
});
