/**
 * The shop's customer accounts on the till: registration, edits, deletion,
 * the directory search, the profile, and the money that moves against an
 * account while offline (credit repayments with their allocation, deposits,
 * payments against debt brought in from before).
 *
 * Every write runs under the write lock as one transaction and leaves its
 * rows queued for upload (`sync_status` 0). A customer registered here has a
 * negative id (-1, -2, …) until the cloud accepts it. Balances are moved by
 * increments only; they are never recomputed from the ledgers.
 */
import { getDatabase, runSerialized } from '../data/connection';
import type { Row } from '../data/database';
import { nowIso } from '../data/time';
import { newUuid } from '../data/uuid';
import { allocateRepayment, type AppliedSale, type OpenSale } from './repaymentAllocation';

export type { AppliedSale } from './repaymentAllocation';

/** A `customers` row. */
export interface Customer {
  id: number;
  name: string;
  phone: string | null;
  email: string | null;
  deposit_balance: number;
  credit_limit: number;
  credit_balance: number;
  updated_at: string | null;
  last_sync_at: string | null;
  local_uuid: string | null;
  sync_status: number;
}

/** A directory row: the customer with its credit and purchase summary. */
export interface CustomerListRow extends Customer {
  active_credit_count: number;
  total_purchases: number;
  last_payment_date: string | null;
}

/** An amount typed into a form: blank counts as 0. */
export type AmountInput = number | string | null | undefined;

/** What the registration and edit forms submit. */
export interface CustomerInput {
  name: string;
  phone?: string | null;
  email?: string | null;
  credit_limit?: AmountInput;
  previous_credit_balance?: AmountInput;
  /** Collected by the registration form; the customer record has no place for it. */
  address?: string | null;
}

export interface RepaymentInput {
  customerId: number;
  totalPayment: number;
  paymentMethod: string;
  note?: string | null;
  appliedSales: AppliedSale[];
  userId: number | null;
  branchId: number | string | null;
  businessId: number | null;
}

/** A deposit, or a payment against previous credit. */
export interface LedgerPaymentInput {
  customerId: number;
  amount: number;
  paymentMethod: string;
  description?: string | null;
  userId: number | null;
  branchId: number | string | null;
  businessId: number | null;
}

/** A sale with its lines, each line named from the local catalogue. */
export type SaleWithItems = Row & { items: Row[] };

export interface CustomerProfile {
  customer: Customer;
  creditSales: SaleWithItems[];
  creditRepayments: Row[];
  customerDeposits: Row[];
  customerPreviousCreditPayments: Row[];
  purchases: SaleWithItems[];
}

const ITEM_QUERY =
  'SELECT si.*, p.name as product_name, pv.name as variant_name, pp.package_name as package_name ' +
  'FROM sale_items si JOIN products p ON si.product_id = p.id ' +
  'LEFT JOIN product_variants pv ON si.product_variant_id = pv.id ' +
  'LEFT JOIN product_packages pp ON si.product_package_id = pp.id ' +
  'WHERE si.sale_local_uuid = ?';

function amountOrZero(value: AmountInput): number | string {
  if (value === null || value === undefined || value === '') return 0;
  if (typeof value === 'number' && Number.isNaN(value)) return 0;
  return value;
}

function textOrNull(value: string | null | undefined): string | null {
  return value === null || value === undefined || value === '' ? null : value;
}

/** A whole number of at least `min`, for values written into the statement text. */
/**
 * Leaves how long the newest run of `name` took in the page's performance
 * timeline (one entry per name), where a benchmark in the window reads the
 * service's own time beside the time until the page has drawn its answer.
 */
function noteDuration(name: string, start: number): void {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // A web view without user timing simply keeps no figure.
  }
}

function wholeNumber(value: unknown, min: number, fallback: number): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) && n >= min ? n : fallback;
}

export class CustomerService {
  /** Every customer, by name. */
  static async getAll(): Promise<Customer[]> {
    const db = await getDatabase();
    return db.select<Customer>('SELECT * FROM customers ORDER BY name ASC');
  }

  /** The customer with this id, or null. */
  static async findById(id: number): Promise<Customer | null> {
    const db = await getDatabase();
    const rows = await db.select<Customer>('SELECT * FROM customers WHERE id = ?', [id]);
    return rows.length > 0 ? rows[0] : null;
  }

  /**
   * Registers a customer on the till with the next negative id (-1 when no
   * negative id is in use) and a zero deposit balance; the opening debt goes
   * into `credit_balance`. The id is chosen and the row inserted in one write
   * block, so registrations made together get distinct ids. Returns the new
   * customer's `local_uuid`.
   */
  static async saveCustomerOffline(input: CustomerInput): Promise<string> {
    const uuid = newUuid();
    const now = nowIso();
    await runSerialized(async () => {
      const db = await getDatabase();
      const rows = await db.select<{ minId: number | null }>('SELECT MIN(id) as minId FROM customers');
      const minId = rows.length > 0 ? rows[0].minId : null;
      const id = minId !== null && minId !== undefined && minId < 0 ? minId - 1 : -1;
      await db.execute(
        'INSERT INTO customers (id, name, phone, email, deposit_balance, credit_limit, credit_balance, updated_at, local_uuid, sync_status) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [
          id,
          input.name,
          input.phone ?? null,
          textOrNull(input.email),
          0.0,
          amountOrZero(input.credit_limit),
          amountOrZero(input.previous_credit_balance),
          now,
          uuid,
          0,
        ],
      );
    });
    return uuid;
  }

  /**
   * Records a credit repayment: the repayment row, one allocation row per
   * applied sale (setting that sale's amount due and credit status), and the
   * customer's debt lowered by the whole payment — also the deposit balance
   * when paid from it ("deposit_balance"). Returns the repayment's uuid.
   */
  static async recordRepayment(input: RepaymentInput): Promise<string> {
    const uuid = newUuid();
    await runSerialized(() => CustomerService.writeRepayment(uuid, nowIso(), input));
    return uuid;
  }

  /**
   * The customer's open sales (amount due above 0, any status), oldest first:
   * the sales a repayment is spread over by `allocateRepayment`.
   */
  static async getOpenSales(customerId: number): Promise<Row[]> {
    const db = await getDatabase();
    return db.select(
      'SELECT * FROM sales WHERE customer_id = ? AND amount_due > 0 ORDER BY created_at ASC',
      [customerId],
    );
  }

  /**
   * The `appliedSales` of a repayment of `amount` by the customer: its open
   * sales, oldest first, each paid as far as the money goes.
   */
  static async planRepayment(customerId: number, amount: number): Promise<AppliedSale[]> {
    const open = await CustomerService.getOpenSales(customerId);
    return allocateRepayment(open as unknown as OpenSale[], amount);
  }

  /**
   * One page of the directory: customers whose name (case-insensitive) or
   * phone contains the search text, by name, with their open credit count,
   * total purchases and last repayment date, plus the number of all matches.
   * Pages count from 1; a page past the end is empty.
   */
  static async searchPaginated(
    search: string,
    page: number,
    pageSize: number,
  ): Promise<{ customers: CustomerListRow[]; total: number }> {
    const started = performance.now();
    const pattern = `%${String(search ?? '').trim().toLowerCase()}%`;
    const size = wholeNumber(pageSize, 1, 20);
    const offset = (wholeNumber(page, 1, 1) - 1) * size;
    const db = await getDatabase();
    // One bridge call; the page's sums come from one pass over the sales and
    // one over the repayments, limited to the page's customers.
    const [counted, customers] = (await db.batch([
      { query: 'SELECT COUNT(*) as count FROM customers WHERE LOWER(name) LIKE ? OR phone LIKE ?', values: [pattern, pattern], select: true },
      {
        query:
          'WITH page AS (SELECT * FROM customers WHERE LOWER(name) LIKE ? OR phone LIKE ? ' +
          `ORDER BY name ASC LIMIT ${size} OFFSET ${offset}) ` +
          'SELECT page.*, COALESCE(s.active_credit_count, 0) as active_credit_count, COALESCE(s.total_purchases, 0) as total_purchases, ' +
          'p.last_payment_date as last_payment_date FROM page ' +
          'LEFT JOIN (SELECT customer_id, ' +
          "SUM(CASE WHEN (status = 'credit' OR payment_method = 'credit') AND credit_status IN ('not_paid', 'partially_paid') AND amount_due > 0 THEN 1 ELSE 0 END) as active_credit_count, " +
          'SUM(total_amount) as total_purchases FROM sales WHERE customer_id IN (SELECT id FROM page) GROUP BY customer_id) s ON s.customer_id = page.id ' +
          'LEFT JOIN (SELECT customer_id, MAX(created_at) as last_payment_date FROM credit_payments ' +
          'WHERE customer_id IN (SELECT id FROM page) GROUP BY customer_id) p ON p.customer_id = page.id ' +
          'ORDER BY page.name ASC',
        values: [pattern, pattern],
        select: true,
      },
    ])) as [Array<{ count: number }>, CustomerListRow[]];
    noteDuration('CustomerService.searchPaginated', started);
    return { customers, total: counted.length > 0 ? (counted[0].count ?? 0) : 0 };
  }

  /**
   * Saves an edit of any customer (registered here or downloaded): name,
   * phone, email, credit limit and outstanding debt, marking it for upload.
   */
  static async updateCustomerOffline(id: number, input: CustomerInput): Promise<void> {
    const now = nowIso();
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute(
        'UPDATE customers SET name = ?, phone = ?, email = ?, credit_limit = ?, credit_balance = ?, updated_at = ?, sync_status = 0 WHERE id = ?',
        [
          input.name,
          input.phone ?? null,
          textOrNull(input.email),
          amountOrZero(input.credit_limit),
          amountOrZero(input.previous_credit_balance),
          now,
          id,
        ],
      );
    });
  }

  /**
   * Deletes the customer with its deposits and previous-credit payments
   * (sent or not). Its sales, returns, estimates and repayments stay, still
   * naming the deleted id.
   */
  static async deleteCustomerOffline(id: number): Promise<void> {
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute('DELETE FROM customers WHERE id = ?', [id]);
      await db.execute('DELETE FROM customer_deposits WHERE customer_id = ?', [id]);
      await db.execute('DELETE FROM customer_previous_credit_payments WHERE customer_id = ?', [id]);
    });
  }

  /** Records money left on account and raises the deposit balance. Returns the deposit's uuid. */
  static async saveDepositOffline(input: LedgerPaymentInput): Promise<string> {
    return CustomerService.saveLedgerPayment(
      'customer_deposits',
      'UPDATE customers SET deposit_balance = deposit_balance + ? WHERE id = ?',
      input,
    );
  }

  /**
   * Records a payment against the debt brought in from before and lowers
   * `credit_balance`; the deposit balance stays, whatever the method.
   * Returns the payment's uuid.
   */
  static async savePreviousCreditPaymentOffline(input: LedgerPaymentInput): Promise<string> {
    return CustomerService.saveLedgerPayment(
      'customer_previous_credit_payments',
      'UPDATE customers SET credit_balance = credit_balance - ? WHERE id = ?',
      input,
    );
  }

  /**
   * Everything the profile shows, read fresh: the customer, its credit sales
   * and all its purchases (newest first, each with the lines whose product is
   * still in the catalogue), repayments, deposits and previous-credit
   * payments. Null when the customer does not exist.
   */
  static async getCustomerProfileDetails(id: number): Promise<CustomerProfile | null> {
    const started = performance.now();
    const profile = await CustomerService.readProfile(id);
    noteDuration('CustomerService.getCustomerProfileDetails', started);
    return profile;
  }

  private static async readProfile(id: number): Promise<CustomerProfile | null> {
    const db = await getDatabase();
    // The sales are read in one pass: the customer, its sales (newest first)
    // and its three ledgers in one bridge call, then the lines of exactly
    // those sales in a second, which reads the lines once and finds each
    // line's sale among the keys it is handed instead of reading the sales
    // again. The credit sales are picked from the same list of sales, so
    // both lists agree on every sale.
    const [customers, sales, creditRepayments, customerDeposits, customerPreviousCreditPayments] = (await db.batch([
      { query: 'SELECT * FROM customers WHERE id = ?', values: [id], select: true },
      { query: 'SELECT * FROM sales WHERE customer_id = ? ORDER BY created_at DESC', values: [id], select: true },
      { query: 'SELECT * FROM credit_payments WHERE customer_id = ? ORDER BY created_at DESC', values: [id], select: true },
      { query: 'SELECT * FROM customer_deposits WHERE customer_id = ? ORDER BY created_at DESC', values: [id], select: true },
      { query: 'SELECT * FROM customer_previous_credit_payments WHERE customer_id = ? ORDER BY created_at DESC', values: [id], select: true },
    ])) as Row[][];
    if (customers.length === 0) return null;
    const lines =
      sales.length === 0
        ? []
        : await db.select(
            ITEM_QUERY.replace('WHERE si.sale_local_uuid = ?', 'WHERE si.sale_local_uuid IN (SELECT value FROM json_each(?))'),
            [JSON.stringify(sales.map((sale) => sale.local_uuid))],
          );
    const linesBySale = new Map<unknown, Row[]>();
    for (const line of lines) {
      const list = linesBySale.get(line.sale_local_uuid);
      if (list) list.push(line);
      else linesBySale.set(line.sale_local_uuid, [line]);
    }
    const purchases: SaleWithItems[] = sales.map((sale) => ({ ...sale, items: linesBySale.get(sale.local_uuid) ?? [] }));
    // A credit sale: sold on credit, or with money still owed on it (a fully repaid one stays listed).
    const creditSales = purchases.filter((sale) => sale.status === 'credit' || sale.payment_method === 'credit' || Number(sale.amount_due) > 0);
    return {
      customer: customers[0] as unknown as Customer,
      creditSales,
      creditRepayments,
      customerDeposits,
      customerPreviousCreditPayments,
      purchases,
    };
  }

  private static async saveLedgerPayment(
    table: 'customer_deposits' | 'customer_previous_credit_payments',
    balanceUpdate: string,
    input: LedgerPaymentInput,
  ): Promise<string> {
    const uuid = newUuid();
    const now = nowIso();
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute(
        `INSERT INTO ${table} (local_uuid, remote_id, customer_id, staff_id, branch_id, business_id, amount, payment_method, description, created_at, updated_at, sync_status) ` +
          'VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
        [
          uuid,
          input.customerId,
          input.userId ?? null,
          input.branchId ?? null,
          input.businessId ?? null,
          input.amount,
          input.paymentMethod,
          textOrNull(input.description),
          now,
          now,
        ],
      );
      await db.execute(balanceUpdate, [input.amount, input.customerId]);
    });
    return uuid;
  }

  /**
   * Records a credit repayment spread over the customer's open sales as they
   * stand at the moment of booking: the open sales are read, allocated
   * (oldest first) and the repayment written in one write block, so a
   * download or checkout landing meanwhile cannot leave the allocation stale.
   * Returns the repayment's uuid and the allocation booked.
   */
  static async recordRepaymentOnOpenSales(
    input: Omit<RepaymentInput, 'appliedSales'>,
  ): Promise<{ uuid: string; appliedSales: AppliedSale[] }> {
    const uuid = newUuid();
    let appliedSales: AppliedSale[] = [];
    await runSerialized(async () => {
      const open = await CustomerService.getOpenSales(input.customerId);
      appliedSales = allocateRepayment(open as unknown as OpenSale[], input.totalPayment);
      await CustomerService.writeRepayment(uuid, nowIso(), { ...input, appliedSales });
    });
    return { uuid, appliedSales };
  }

  /** The customer registered here under `localUuid`, or null. */
  static async findByLocalUuid(localUuid: string): Promise<Customer | null> {
    const db = await getDatabase();
    const rows = await db.select<Customer>('SELECT * FROM customers WHERE local_uuid = ?', [localUuid]);
    return rows.length > 0 ? rows[0] : null;
  }

  /** The statements of one repayment; runs inside a write block. */
  private static async writeRepayment(uuid: string, now: string, input: RepaymentInput): Promise<void> {
    const db = await getDatabase();
    await db.execute(
      'INSERT INTO credit_payments (local_uuid, remote_id, customer_id, user_id, branch_id, business_id, payment_method, total_payment, note, created_at, updated_at, sync_status) ' +
        'VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)',
      [
        uuid,
        input.customerId,
        input.userId ?? null,
        input.branchId ?? null,
        input.businessId ?? null,
        input.paymentMethod,
        input.totalPayment,
        textOrNull(input.note),
        now,
        now,
      ],
    );
    for (const applied of input.appliedSales) {
      await db.execute(
        'INSERT INTO credit_payment_sales (local_uuid, credit_payment_local_uuid, sale_local_uuid, amount_applied, remaining_balance, payment_status, created_at) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?)',
        [newUuid(), uuid, applied.saleLocalUuid, applied.amountApplied, applied.remainingBalance, applied.status, now],
      );
      await db.execute('UPDATE sales SET amount_due = ?, credit_status = ? WHERE local_uuid = ?', [
        applied.remainingBalance,
        applied.remainingBalance <= 0 ? 'paid' : 'partially_paid',
        applied.saleLocalUuid,
      ]);
    }
    await db.execute('UPDATE customers SET credit_balance = credit_balance - ? WHERE id = ?', [
      input.totalPayment,
      input.customerId,
    ]);
    if (input.paymentMethod === 'deposit_balance') {
      await db.execute('UPDATE customers SET deposit_balance = deposit_balance - ? WHERE id = ?', [
        input.totalPayment,
        input.customerId,
      ]);
    }
  }
}
