/**
 * The branch's figures computed from the till's own records, for when the
 * cloud cannot be reached: takings per channel, profit, credit, deposits,
 * activity, the last seven days and the hours of the day.
 *
 * The database does the summing: one aggregate pass per table (per joined
 * pair for the payment and line figures), the figures of a table summed side
 * by side, sent in two reads that run side by side without the write lock.
 * A branch id matches rows whether it was stored as a number or as text. Days are UTC calendar days of
 * the stored time stamps. The cloud-only extras (insights, notifications)
 * come from the copies kept in browser storage.
 */
import { parseBranchId, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { SqlValue } from '../data/database';
import { STORAGE_KEYS, readStored } from '../data/storageKeys';

export interface ChannelBreakdown {
  sales: number;
  credit_repayments: number;
  previous_credit_repayments: number;
  deposits: number;
  expenses: number;
  returns: number;
  fund_transfers: number;
}

export interface ChannelBalance {
  balance: number;
  breakdown: ChannelBreakdown;
}

export interface ChartEntry {
  day: string;
  date: string;
  amount: number;
}

export interface HourlyEntry {
  hour: number;
  amount: number;
}

export interface Insight {
  message: string;
  level: string;
  quantity?: number;
  type?: string;
  category?: string;
}

export type PaymentChannel = 'cash' | 'pos' | 'transfer';

export interface DashboardFigures {
  kpi: { gross_sales: number; net_sales: number; gross_profit: number; total_credit: number };
  sales_breakdown: { cash: number; pos: number; transfer: number; credit: number };
  payment_balances: Record<PaymentChannel, ChannelBalance>;
  financial: { credit_payments: number; expenses: number; total_discounts: number; total_returns: number };
  deposits: {
    deposit_sales: number;
    today_deposit: number;
    total_deposit_balance: number;
    credit_payments_by_deposit: number;
  };
  operations: { restock_amount: number; estimates_amount: number; walk_in_count: number; low_stock_count: number };
  chart: ChartEntry[];
  hourly_sales: HourlyEntry[];
  insights: Insight[];
  notifications: Record<string, unknown>;
}

/** "single" for one day, "range" for start..end inclusive. */
export type DateType = 'single' | 'range' | string;

const CHANNELS: readonly PaymentChannel[] = ['cash', 'pos', 'transfer'];

/** The two filters every figure is built from, bound to one load's arguments. */
class Filter {
  constructor(
    private readonly branch: BranchId,
    private readonly dateType: DateType,
    private readonly startDate: string,
    private readonly endDate: string,
  ) {}

  /**
   * Branch match on `column`, with its parameter. The column's integer
   * affinity stores a numeric branch text as its number, so the parsed
   * branch matches rows written with either.
   */
  branchMatch(column = 'branch_id'): [string, SqlValue[]] {
    return [`${column} = ?`, [parseBranchId(this.branch)]];
  }

  /** Period condition on `column`, with its parameters. */
  period(column = 'created_at'): [string, SqlValue[]] {
    const last = this.dateType === 'range' ? this.endDate : this.startDate;
    const [near, nearParams] = nearDays(column, this.startDate, last);
    if (this.dateType === 'range') {
      return [`(${near}date(${column}) BETWEEN date(?) AND date(?))`, [...nearParams, this.startDate, this.endDate]];
    }
    return [`(${near}date(${column}) = date(?))`, [...nearParams, this.startDate]];
  }

  /**
   * The rows of the period, of the last eight days and of the start date,
   * before date() is asked (see nearDays): the sales the page's figures read.
   */
  nearPeriodOrWeek(column = 'created_at'): [string, SqlValue[]] {
    const today = new Date().toISOString().slice(0, 10);
    const weekStart = shiftDay(today, -8);
    const last = this.dateType === 'range' ? this.endDate : this.startDate;
    if (weekStart === null || !ISO_DAY.test(this.startDate) || !ISO_DAY.test(last)) return ['', []];
    const from = [weekStart, this.startDate].sort()[0];
    const to = [today, last].sort()[1];
    return nearDays(column, from, to);
  }

  /** Branch match and period condition, with extra conditions between them. */
  where(prefix = '', dateColumn = 'created_at', extra: string[] = [], extraParams: SqlValue[] = []): [string, SqlValue[]] {
    const [b, bp] = this.branchMatch(`${prefix}branch_id`);
    const [p, pp] = this.period(`${prefix}${dateColumn}`);
    return [[b, ...extra, p].join(' AND '), [...bp, ...extraParams, ...pp]];
  }
}

const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;

/** `day` (YYYY-MM-DD) moved by `days` calendar days; null when `day` is not such a day. */
function shiftDay(day: string, days: number): string | null {
  if (!ISO_DAY.test(day)) return null;
  const instant = Date.parse(`${day}T00:00:00Z`);
  if (!Number.isFinite(instant)) return null;
  const moved = new Date(instant + days * 86_400_000).toISOString().slice(0, 10);
  return ISO_DAY.test(moved) ? moved : null;
}

/**
 * A cheap first test, ahead of date(), for rows whose date(column) may fall
 * between the days `from` and `to`: date() parses every time stamp it meets,
 * which costs most of a scan of the sales. A stamp that starts "YYYY-MM-DD"
 * has a date() at most one day before that text day (a time zone up to
 * +14:59) and a few days after it (a day past the month's end, such as
 * "02-31", with a time or zone is carried into the next month), so text
 * outside five days before `from` to the day after `to` cannot match and is
 * passed over as text; any other stamp is left to date(). Answers the test
 * followed by " AND ", or nothing when a day is not YYYY-MM-DD.
 */
function nearDays(column: string, from: string, to: string): [string, SqlValue[]] {
  const low = shiftDay(from, -5);
  const high = shiftDay(to, 2);
  if (low === null || high === null) return ['', []];
  return [`(substr(${column}, 5, 1) <> '-' OR (${column} >= ? AND ${column} < ?)) AND `, [low, high]];
}

/** One row of sums; every member a number (0 for a missing or null value). */
type Sums<K extends string> = Record<K, number>;

function sumsOf<K extends string>(rows: unknown, keys: readonly K[]): Sums<K> {
  const row = (Array.isArray(rows) && rows.length > 0 ? rows[0] : {}) as Record<string, unknown>;
  const out = {} as Sums<K>;
  for (const key of keys) {
    const value = row[key];
    out[key] = typeof value === 'number' ? value : Number(value ?? 0) || 0;
  }
  return out;
}

/** `COALESCE(SUM(CASE WHEN cond THEN expr END), 0) AS name`: a sum over the rows that meet `cond` in a shared pass. */
const sumWhen = (expr: string, cond: string, name: string) => `COALESCE(SUM(CASE WHEN ${cond} THEN ${expr} END), 0) as ${name}`;
const total = (expr: string, name: string) => `COALESCE(SUM(${expr}), 0) as ${name}`;
/** One sum per channel, named `<prefix>_<channel>`. */
const perChannel = (expr: string, methodColumn: string, prefix: string) =>
  CHANNELS.map((channel) => sumWhen(expr, `${methodColumn} = '${channel}'`, `${prefix}_${channel}`)).join(', ');
const channelKeys = (prefix: string) => CHANNELS.map((channel) => `${prefix}_${channel}`);

/** A channel's balance: what came in (sales, repayments, deposits) less what went out (expenses, refunds). */
function channelBalance(breakdown: ChannelBreakdown): ChannelBalance {
  const b = breakdown;
  return { balance: b.sales + b.credit_repayments + b.deposits + b.previous_credit_repayments - (b.expenses + b.returns), breakdown };
}

function readCachedExtras(): { insights: Insight[]; notifications: Record<string, unknown> } {
  let insights: Insight[] = [];
  let notifications: Record<string, unknown> = {};
  try {
    const storedInsights = readStored(STORAGE_KEYS.dashboardInsights);
    if (storedInsights !== null) insights = JSON.parse(storedInsights) as Insight[];
    const storedNotifications = readStored(STORAGE_KEYS.dashboardNotifications);
    if (storedNotifications !== null) notifications = JSON.parse(storedNotifications) as Record<string, unknown>;
  } catch (error) {
    console.error('Error loading cached dashboard settings:', error);
  }
  return { insights, notifications };
}

const hourText = (hour: number): string => String(hour).padStart(2, '0');

/** The chart's day names ("Mon"), in the till's own time zone as toLocaleDateString gives them; made once. */
const WEEKDAY = new Intl.DateTimeFormat('en-US', { weekday: 'short' });

export class DashboardService {
  /**
   * The figures of one branch for one day ("single", the start date) or a
   * range of days (start to end, inclusive) from the local records. Open
   * credit, the deposit balances held and low stock ignore the period; the
   * seven-day series always ends today and the hourly series covers the start
   * date. Does not catch errors.
   */
  static async getDashboardData(
    branchId: BranchId,
    dateType: DateType,
    startDate: string,
    endDate: string,
  ): Promise<DashboardFigures> {
    const db = await getDatabase();
    const f = new Filter(branchId, dateType, startDate, endDate);
    const [branchOnly, branchParams] = f.branchMatch();
    const [inPeriod, periodParams] = f.where();
    const [returnsInPeriod, returnsPeriodParams] = f.where('r.');
    const [expensesInPeriod, expensesPeriodParams] = f.where('', 'date');
    const [period, onlyPeriodParams] = f.period();
    const lastWeek = "date(created_at) >= date('now', '-7 days')";
    const startDay = 'date(created_at) = date(?)';

    // The branch's sales are read once for the figures of a day: the rows of
    // the period, of the start date (the hourly series) and of the last week
    // (the seven-day series) are set aside in `picked`, which the payment
    // sums then probe while they read their own table once. The profit reads
    // the lines once against the period's own sales. Every sum adds its rows
    // in the order a plain scan meets them, as a query of its own would.
    //
    // The statements go in two reads that the host runs side by side on two
    // connections of their own, each from one snapshot of the committed
    // records: the largest scans (the sales with their payments, the lines)
    // are split between them. Neither waits for the till's writes.
    const [near, nearParams] = f.nearPeriodOrWeek();
    const picked =
      `WITH picked AS MATERIALIZED (SELECT local_uuid, status, total_amount, total_discount, created_at, ${period} AS in_period ` +
      `FROM sales WHERE ${branchOnly} AND ${near}(${lastWeek} OR ${period} OR ${startDay})) `;
    const pickedParams = [...onlyPeriodParams, ...branchParams, ...nearParams, ...onlyPeriodParams, startDate];
    const salesRead = db.read([
      {
        query:
          picked +
          `SELECT 'sales' AS part, ${total('total_amount + total_discount', 'a')}, ${total('total_discount', 'b')}, ` +
          `${sumWhen('total_amount', "status = 'credit'", 'c')}, COUNT(*) AS d, NULL AS e FROM picked WHERE in_period ` +
          `UNION ALL SELECT 'payments', ${CHANNELS.map((c, i) => sumWhen('sp.amount', `p.status = 'paid' AND sp.payment_method = '${c}'`, 'abc'[i])).join(', ')}, ` +
          `${sumWhen('sp.amount', "sp.payment_method = 'deposit'", 'd')}, NULL ` +
          'FROM sale_payments sp CROSS JOIN picked p ON p.local_uuid = sp.sale_local_uuid WHERE p.in_period ' +
          `UNION ALL SELECT 'day', date(created_at) AS day, ${total('total_amount', 'amount')}, NULL, NULL, NULL FROM picked ` +
          `WHERE ${lastWeek} GROUP BY day ` +
          `UNION ALL SELECT 'hour', strftime('%H', created_at) AS hour, ${total('total_amount', 'amount')}, NULL, NULL, NULL FROM picked ` +
          `WHERE ${startDay} GROUP BY hour`,
        values: [...pickedParams, startDate],
      },
      { query: `SELECT ${total('total_refund', 'total_returns')}, COUNT(*) as count FROM sale_returns WHERE ${inPeriod}`, values: periodParams },
      {
        query:
          `SELECT ${perChannel('rp.amount', 'rp.payment_method', 'returns')} ` +
          `FROM sale_return_payments rp JOIN sale_returns r ON rp.return_local_uuid = r.local_uuid WHERE ${returnsInPeriod}`,
        values: returnsPeriodParams,
      },
      {
        query: `SELECT ${total('amount', 'expenses')}, ${perChannel('amount', 'payment_method', 'expenses')} FROM expense_records WHERE ${expensesInPeriod}`,
        values: expensesPeriodParams,
      },
      {
        query:
          `SELECT ${total('total_payment', 'credit_payments')}, ${perChannel('total_payment', 'payment_method', 'repayments')}, ` +
          `${sumWhen('total_payment', "payment_method = 'deposit_balance'", 'by_deposit')} FROM credit_payments WHERE ${inPeriod}`,
        values: periodParams,
      },
      {
        query: `SELECT ${total('amount', 'deposits')}, ${perChannel('amount', 'payment_method', 'deposits')} FROM customer_deposits WHERE ${inPeriod}`,
        values: periodParams,
      },
      {
        query: `SELECT ${perChannel('amount', 'payment_method', 'previous')} FROM customer_previous_credit_payments WHERE ${inPeriod}`,
        values: periodParams,
      },
      { query: `SELECT ${total('total_amount', 'estimates_amount')}, COUNT(*) as count FROM estimates WHERE ${inPeriod}`, values: periodParams },
      {
        query: `SELECT COUNT(*) as low_stock FROM branch_inventories WHERE ${branchOnly} AND quantity <= 5 AND status = 'active'`,
        values: branchParams,
      },
    ]);
    // The other read scans the branch's sales once for the open credit, the
    // customers the branch has served and the period's sales, whose lines
    // the profit then sums in one pass over the lines.
    const linesRead = db.read([
      {
        query:
          `WITH br AS MATERIALIZED (SELECT ${sumWhen('amount_due', "status = 'credit' AND credit_status IN ('not_paid', 'partially_paid')", 'total_credit')}, ` +
          `json_group_array(DISTINCT customer_id) AS served, json_group_array(local_uuid) FILTER (WHERE ${period}) AS sold ` +
          `FROM sales WHERE ${branchOnly}), ` +
          'sold AS MATERIALIZED (SELECT j.value AS local_uuid FROM br, json_each(br.sold) j), ' +
          `profit AS (SELECT ${total('si.margin', 'gross_profit')} FROM sale_items si CROSS JOIN sold p ON p.local_uuid = si.sale_local_uuid), ` +
          `pool AS (SELECT ${total('deposit_balance', 'total_deposit_balance')} FROM customers WHERE id IN (SELECT j.value FROM br, json_each(br.served) j ` +
          `UNION SELECT customer_id FROM sale_returns WHERE ${branchOnly} UNION SELECT customer_id FROM estimates WHERE ${branchOnly})) ` +
          'SELECT br.total_credit, profit.gross_profit, pool.total_deposit_balance FROM br, profit, pool',
        values: [...onlyPeriodParams, ...branchParams, ...branchParams, ...branchParams],
      },
    ]);
    const [
      [salesParts, returnsRow, returnPaymentsRow, expensesRow, repaymentsRow, depositsRow, previousRow, estimatesRow, stockRow],
      [branchRow],
    ] = await Promise.all([salesRead, linesRead]);
    const part = (name: string) => salesParts.filter((row) => row.part === name);
    const sales = sumsOf(part('sales').map((r) => ({ gross_sales: r.a, total_discounts: r.b, credit_sales: r.c, count: r.d })), [
      'gross_sales',
      'total_discounts',
      'credit_sales',
      'count',
    ] as const);
    const payments = sumsOf(part('payments').map((r) => ({ paid_cash: r.a, paid_pos: r.b, paid_transfer: r.c, deposit_sales: r.d })), [
      ...channelKeys('paid'),
      'deposit_sales',
    ]);
    const { gross_profit: grossProfit } = sumsOf(branchRow, ['gross_profit'] as const);
    const { total_credit: totalCredit } = sumsOf(branchRow, ['total_credit'] as const);
    const returns = sumsOf(returnsRow, ['total_returns', 'count'] as const);
    const returnPayments = sumsOf(returnPaymentsRow, channelKeys('returns'));
    const expenseSums = sumsOf(expensesRow, ['expenses', ...channelKeys('expenses')]);
    const repayments = sumsOf(repaymentsRow, ['credit_payments', 'by_deposit', ...channelKeys('repayments')]);
    const depositSums = sumsOf(depositsRow, ['deposits', ...channelKeys('deposits')]);
    const previous = sumsOf(previousRow, channelKeys('previous'));
    const estimates = sumsOf(estimatesRow, ['estimates_amount', 'count'] as const);
    const { total_deposit_balance: totalDepositBalance } = sumsOf(branchRow, ['total_deposit_balance'] as const);
    const { low_stock: lowStockCount } = sumsOf(stockRow, ['low_stock'] as const);
    const dayRows = part('day').map((r) => ({ day: r.a as string, amount: r.b as number }));
    const hourRows = part('hour').map((r) => ({ hour: r.a as string, amount: r.b as number }));

    const grossSales = sales.gross_sales;
    const totalDiscounts = sales.total_discounts;
    const totalReturns = returns.total_returns;
    const channelSales = {} as Record<PaymentChannel, number>;
    const balances = {} as Record<PaymentChannel, ChannelBalance>;
    for (const channel of CHANNELS) {
      channelSales[channel] = payments[`paid_${channel}`];
      balances[channel] = channelBalance({
        sales: channelSales[channel],
        credit_repayments: repayments[`repayments_${channel}`],
        previous_credit_repayments: previous[`previous_${channel}`],
        deposits: depositSums[`deposits_${channel}`],
        expenses: expenseSums[`expenses_${channel}`],
        returns: returnPayments[`returns_${channel}`],
        fund_transfers: 0,
      });
    }
    const creditSales = sales.credit_sales;
    const expenses = expenseSums.expenses;
    const creditPayments = repayments.credit_payments;
    const depositSales = payments.deposit_sales;
    const creditPaymentsByDeposit = repayments.by_deposit;
    // Deposits taken on the till in the period (the chosen day by default).
    const todayDeposit = depositSums.deposits;
    const walkInCount = sales.count + returns.count + estimates.count;
    const estimatesAmount = estimates.estimates_amount;

    const chart: ChartEntry[] = [];
    const now = Date.now();
    for (let n = 6; n >= 0; n--) {
      const instant = new Date(now - n * 86_400_000);
      const date = instant.toISOString().slice(0, 10);
      const row = dayRows.find((r) => r.day === date);
      chart.push({
        day: WEEKDAY.format(instant),
        date,
        amount: row ? Number(row.amount) || 0 : 0,
      });
    }

    const hourly_sales: HourlyEntry[] = [];
    for (let hour = 0; hour < 24; hour++) {
      const row = hourRows.find((r) => r.hour === hourText(hour));
      hourly_sales.push({ hour, amount: row ? Number(row.amount) || 0 : 0 });
    }

    const { insights, notifications } = readCachedExtras();
    return {
      kpi: {
        gross_sales: grossSales,
        net_sales: grossSales - totalDiscounts - totalReturns,
        gross_profit: grossProfit,
        total_credit: totalCredit,
      },
      sales_breakdown: { ...channelSales, credit: creditSales },
      payment_balances: balances,
      financial: {
        credit_payments: creditPayments,
        expenses,
        total_discounts: totalDiscounts,
        total_returns: totalReturns,
      },
      deposits: {
        deposit_sales: depositSales,
        today_deposit: todayDeposit,
        total_deposit_balance: totalDepositBalance,
        credit_payments_by_deposit: creditPaymentsByDeposit,
      },
      operations: {
        restock_amount: 0,
        estimates_amount: estimatesAmount,
        walk_in_count: walkInCount,
        low_stock_count: lowStockCount,
      },
      chart,
      hourly_sales,
      insights,
      notifications,
    };
  }
}
