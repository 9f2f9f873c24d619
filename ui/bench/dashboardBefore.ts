/**
 * The local dashboard figures as the till computed them before they were
 * folded into one pass per table: every figure its own aggregate query, one
 * bridge call each. Kept only for the store benchmark, which times it beside
 * the service and checks that both give the same figures on the benchmark
 * shop.
 */
import { parseBranchId, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { Database, SqlValue } from '../data/database';
import { STORAGE_KEYS, readStored } from '../data/storageKeys';
import type { ChannelBalance, ChartEntry, DashboardFigures, HourlyEntry, Insight, PaymentChannel } from '../services/dashboardService';

/** "single" for one day, "range" for start..end inclusive. */
type DateType = 'single' | 'range' | string;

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
    if (this.dateType === 'range') {
      return [`date(${column}) BETWEEN date(?) AND date(?)`, [this.startDate, this.endDate]];
    }
    return [`date(${column}) = date(?)`, [this.startDate]];
  }

  /** Branch match and period condition, with extra conditions between them. */
  where(prefix = '', dateColumn = 'created_at', extra: string[] = [], extraParams: SqlValue[] = []): [string, SqlValue[]] {
    const [b, bp] = this.branchMatch(`${prefix}branch_id`);
    const [p, pp] = this.period(`${prefix}${dateColumn}`);
    return [[b, ...extra, p].join(' AND '), [...bp, ...extraParams, ...pp]];
  }
}

async function scalar(db: Database, sql: string, params: SqlValue[]): Promise<number> {
  const rows = await db.select<{ value: number | null }>(sql, params);
  const value = rows.length > 0 ? rows[0].value : 0;
  return typeof value === 'number' ? value : Number(value ?? 0) || 0;
}

/** `SUM(expr)` over `table` under `where`, 0 when nothing matches. */
async function sum(db: Database, expr: string, table: string, [where, params]: [string, SqlValue[]]): Promise<number> {
  return scalar(db, `SELECT COALESCE(SUM(${expr}), 0) as value FROM ${table} WHERE ${where}`, params);
}

/** Paid sales taken through `method`, summed from their payment rows. */
async function paidSalesBy(db: Database, f: Filter, method: string): Promise<number> {
  return sum(
    db,
    'sp.amount',
    'sale_payments sp JOIN sales s ON sp.sale_local_uuid = s.local_uuid',
    f.where('s.', 'created_at', ["s.status = 'paid'", 'sp.payment_method = ?'], [method]),
  );
}

async function channelBalance(db: Database, f: Filter, method: PaymentChannel, sales: number): Promise<ChannelBalance> {
  const byMethod = (prefix = ''): [string[], SqlValue[]] => [[`${prefix}payment_method = ?`], [method]];
  const [m, mp] = byMethod();
  const expenses = await sum(db, 'amount', 'expense_records', f.where('', 'date', m, mp));
  const creditRepayments = await sum(db, 'total_payment', 'credit_payments', f.where('', 'created_at', m, mp));
  const deposits = await sum(db, 'amount', 'customer_deposits', f.where('', 'created_at', m, mp));
  const previousCreditRepayments = await sum(
    db,
    'amount',
    'customer_previous_credit_payments',
    f.where('', 'created_at', m, mp),
  );
  const [rm, rmp] = byMethod('rp.');
  const returns = await sum(
    db,
    'rp.amount',
    'sale_return_payments rp JOIN sale_returns r ON rp.return_local_uuid = r.local_uuid',
    f.where('r.', 'created_at', rm, rmp),
  );
  return {
    balance: sales + creditRepayments + deposits + previousCreditRepayments - (expenses + returns),
    breakdown: {
      sales,
      credit_repayments: creditRepayments,
      previous_credit_repayments: previousCreditRepayments,
      deposits,
      expenses,
      returns,
      fund_transfers: 0,
    },
  };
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

export class DashboardBefore {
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

    const grossSales = await sum(db, 'total_amount + total_discount', 'sales', f.where());
    const totalDiscounts = await sum(db, 'total_discount', 'sales', f.where());
    const totalReturns = await sum(db, 'total_refund', 'sale_returns', f.where());
    const grossProfit = await sum(
      db,
      'si.margin',
      'sale_items si JOIN sales s ON si.sale_local_uuid = s.local_uuid',
      f.where('s.'),
    );
    const totalCredit = await sum(db, 'amount_due', 'sales', [
      `${branchOnly} AND status = 'credit' AND credit_status IN ('not_paid', 'partially_paid')`,
      branchParams,
    ]);

    const channelSales = {} as Record<PaymentChannel, number>;
    for (const channel of CHANNELS) channelSales[channel] = await paidSalesBy(db, f, channel);
    const creditSales = await sum(db, 'total_amount', 'sales', f.where('', 'created_at', ["status = 'credit'"]));

    const balances = {} as Record<PaymentChannel, ChannelBalance>;
    for (const channel of CHANNELS) {
      balances[channel] = await channelBalance(db, f, channel, await paidSalesBy(db, f, channel));
    }

    const expenses = await sum(db, 'amount', 'expense_records', f.where('', 'date'));
    const creditPayments = await sum(db, 'total_payment', 'credit_payments', f.where());
    const depositSales = await sum(
      db,
      'sp.amount',
      'sale_payments sp JOIN sales s ON sp.sale_local_uuid = s.local_uuid',
      f.where('s.', 'created_at', ["sp.payment_method = 'deposit'"]),
    );
    const creditPaymentsByDeposit = await sum(
      db,
      'total_payment',
      'credit_payments',
      f.where('', 'created_at', ["payment_method = 'deposit_balance'"]),
    );
    // Deposits taken on the till in the period (the chosen day by default).
    const todayDeposit = await sum(db, 'amount', 'customer_deposits', f.where());
    const totalDepositBalance = await sum(db, 'deposit_balance', 'customers', [
      `id IN (SELECT DISTINCT customer_id FROM sales WHERE ${branchOnly} ` +
        `UNION SELECT DISTINCT customer_id FROM sale_returns WHERE ${branchOnly} ` +
        `UNION SELECT DISTINCT customer_id FROM estimates WHERE ${branchOnly})`,
      [...branchParams, ...branchParams, ...branchParams],
    ]);
    const lowStockCount = await scalar(
      db,
      `SELECT COUNT(*) as value FROM branch_inventories WHERE ${branchOnly} AND quantity <= 5 AND status = 'active'`,
      branchParams,
    );
    const [salesWhere, salesParams] = f.where();
    const walkInCount = await scalar(
      db,
      `SELECT (SELECT COUNT(*) FROM sales WHERE ${salesWhere}) + ` +
        `(SELECT COUNT(*) FROM sale_returns WHERE ${salesWhere}) + ` +
        `(SELECT COUNT(*) FROM estimates WHERE ${salesWhere}) as value`,
      [...salesParams, ...salesParams, ...salesParams],
    );
    const estimatesAmount = await sum(db, 'total_amount', 'estimates', f.where());

    const dayRows = await db.select<{ day: string; amount: number }>(
      `SELECT date(created_at) as day, COALESCE(SUM(total_amount), 0) as amount FROM sales WHERE ${branchOnly} ` +
        "AND date(created_at) >= date('now', '-7 days') GROUP BY day ORDER BY day ASC",
      branchParams,
    );
    const chart: ChartEntry[] = [];
    const now = Date.now();
    for (let n = 6; n >= 0; n--) {
      const instant = new Date(now - n * 86_400_000);
      const date = instant.toISOString().slice(0, 10);
      const row = dayRows.find((r) => r.day === date);
      chart.push({
        day: instant.toLocaleDateString('en-US', { weekday: 'short' }),
        date,
        amount: row ? Number(row.amount) || 0 : 0,
      });
    }

    const hourRows = await db.select<{ hour: string; amount: number }>(
      `SELECT strftime('%H', created_at) as hour, COALESCE(SUM(total_amount), 0) as amount FROM sales WHERE ${branchOnly} ` +
        'AND date(created_at) = date(?) GROUP BY hour',
      [...branchParams, startDate],
    );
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
