/**
 * Rules for merging the cloud's records into the till's database, as pure
 * functions: which local key a downloaded record takes (and so which local
 * row it replaces), how stock is corrected for sales the cloud has not seen
 * yet, which customers keep the till's copy, and the exact column values
 * written, as records keyed by column name (the table descriptions of
 * data/tables). The merges in sync/merge run these rules inside their write
 * blocks.
 */

import { variantNameFromAttributes } from '../data/schema';
import type { Cell, RecordOf, SyncedTables } from '../data/tables';
import type {
  DownloadData,
  PullSummary,
  RemoteCreditPayment,
  RemoteCreditPaymentLink,
  RemoteCustomer,
  RemoteEstimate,
  RemoteExpenseCategory,
  RemoteExpenseRecord,
  RemoteInventory,
  RemoteLedgerRecord,
  RemoteLine,
  RemotePackage,
  RemotePayment,
  RemoteProduct,
  RemoteReturn,
  RemoteSale,
  RemoteVariant,
  UploadResult,
} from './protocol';

type SqlValue = Cell;
type T = SyncedTables;

/** Records per write block of the download. */
export const MERGE_GROUP_SIZE = 40;

const DUPLICATE_MARKERS = ['duplicate', 'already exists', 'sqlstate[23000]', 'integrity constraint', 'unique constraint'];

/** A result is accepted when it is "synced" or the cloud refused it as a record it already holds. */
export function isAcceptedResult(result: UploadResult | null | undefined): boolean {
  if (!result) return false;
  if (result.status === 'synced') return true;
  const message = typeof result.message === 'string' ? result.message.toLowerCase() : '';
  return DUPLICATE_MARKERS.some((marker) => message.includes(marker));
}

export function chunk<T>(list: readonly T[], size: number = MERGE_GROUP_SIZE): T[][] {
  const groups: T[][] = [];
  for (let i = 0; i < list.length; i += size) groups.push(list.slice(i, i + size));
  return groups;
}

/** A value as bound to SQL: undefined becomes NULL, booleans and objects their JSON text. */
export function sqlValue(value: unknown): SqlValue {
  if (value === undefined || value === null) return null;
  if (typeof value === 'number' || typeof value === 'string') return value;
  return JSON.stringify(value);
}

/** The member's value, or `fallback` when it is absent, null, 0 or empty. */
export function orElse(value: unknown, fallback: SqlValue): SqlValue {
  if (value === undefined || value === null || value === 0 || value === '') return fallback;
  return sqlValue(value);
}

/** A variant or package id, where null, absent, 0 and empty all mean none. */
export function optionalId(value: unknown): SqlValue {
  return orElse(value, null);
}

function firstList<T>(record: object, names: string[]): T[] {
  const members = record as Record<string, unknown>;
  for (const name of names) {
    const value = members[name];
    if (value !== undefined && value !== null) return Array.isArray(value) ? (value as T[]) : [];
  }
  return [];
}

function nonEmptyText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  const text = String(value);
  return text === '' ? null : text;
}

/** `attributes` as stored: text as it came, anything else as JSON text, absent as NULL. */
export function attributesText(attributes: unknown): SqlValue {
  if (attributes === undefined || attributes === null) return null;
  if (typeof attributes === 'string') return attributes;
  return JSON.stringify(attributes);
}

/** The key of one unit's stock in one branch, e.g. "3_12__" for a plain product 12 in branch 3. */
export function stockKey(branchId: unknown, productId: unknown, variantId: unknown, packageId: unknown): string {
  const part = (value: unknown) => (value === null || value === undefined || value === 0 || value === '' ? '' : String(value));
  return `${String(branchId ?? '')}_${String(productId ?? '')}_${part(variantId)}_${part(packageId)}`;
}

export interface PendingMovement {
  branch_id: unknown;
  product_id: unknown;
  product_variant_id: unknown;
  product_package_id: unknown;
  total_sold?: number | null;
  total_returned?: number | null;
}

/** Per stock key: minus what pending sales took off the shelf, plus what pending returns put back. */
export function buildStockAdjustments(sold: PendingMovement[], returned: PendingMovement[]): Map<string, number> {
  const adjustments = new Map<string, number>();
  const add = (row: PendingMovement, amount: number) => {
    const key = stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);
    adjustments.set(key, (adjustments.get(key) ?? 0) + amount);
  };
  for (const row of sold) add(row, -Number(row.total_sold ?? 0));
  for (const row of returned) add(row, Number(row.total_returned ?? 0));
  return adjustments;
}

export interface ProductRows {
  product: RecordOf<T['products']>;
  variants: RecordOf<T['product_variants']>[];
  packages: RecordOf<T['product_packages']>[];
  inventories: RecordOf<T['branch_inventories']>[];
}

/** The rows one downloaded product writes, with stock corrected by the pending movements. */
export function productRows(product: RemoteProduct, adjustments: Map<string, number>): ProductRows {
  const variants = firstList<RemoteVariant>(product, ['variants']).map((variant) => ({
    id: sqlValue(variant.id),
    product_id: sqlValue(variant.product_id),
    name: nonEmptyText(variant.variant_name) ?? nonEmptyText(variant.name) ?? variantNameFromAttributes(variant.attributes),
    sku: sqlValue(variant.sku),
    attributes: attributesText(variant.attributes),
    updated_at: sqlValue(variant.updated_at),
  }));
  const packages = firstList<RemotePackage>(product, ['packages']).map((pack) => ({
    id: sqlValue(pack.id),
    product_id: sqlValue(pack.product_id),
    package_name: sqlValue(pack.package_name),
    quantity_in_parent: sqlValue(pack.quantity_in_parent),
    parent_package_id: sqlValue(pack.parent_package_id),
    updated_at: sqlValue(pack.updated_at),
  }));
  const inventories = firstList<RemoteInventory>(product, ['inventories', 'branch_inventories', 'branchInventories']).map(
    (row) => {
      const key = stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);
      return {
        id: sqlValue(row.id),
        business_id: sqlValue(row.business_id),
        branch_id: sqlValue(row.branch_id),
        product_id: sqlValue(row.product_id),
        product_variant_id: optionalId(row.product_variant_id),
        product_package_id: optionalId(row.product_package_id),
        quantity: Number(row.quantity ?? 0) + (adjustments.get(key) ?? 0),
        buying_price: sqlValue(row.buying_price),
        selling_price: sqlValue(row.selling_price),
        status: sqlValue(row.status),
        updated_at: sqlValue(row.updated_at),
      };
    },
  );
  return {
    product: {
      id: sqlValue(product.id),
      business_id: sqlValue(product.business_id),
      name: sqlValue(product.name),
      sku: sqlValue(product.sku),
      type: sqlValue(product.type),
      description: sqlValue(product.description),
      updated_at: sqlValue(product.updated_at),
    },
    variants,
    packages,
    inventories,
  };
}

/**
 * The customer rows a download writes. A customer the till holds unsent
 * changes for (its id in `pendingIds`) keeps the till's copy.
 */
export function customerRowsToWrite(remote: RemoteCustomer[], pendingIds: ReadonlySet<string>): RecordOf<T['customers']>[] {
  return remote
    .filter((customer) => !pendingIds.has(String(customer.id)))
    .map((customer) => ({
      id: sqlValue(customer.id),
      name: sqlValue(customer.name),
      phone: orElse(customer.phone, ''),
      email: orElse(customer.email, null),
      deposit_balance: orElse(customer.deposit_balance, 0),
      credit_limit: orElse(customer.credit_limit, 0),
      credit_balance: orElse(customer.credit_balance, 0),
      updated_at: sqlValue(customer.updated_at),
      // The replaced row's till key goes: the customer is the cloud's now.
      local_uuid: null,
      sync_status: 1,
    }));
}

export function expenseCategoryRow(category: RemoteExpenseCategory): RecordOf<T['expense_categories']> {
  return {
    id: sqlValue(category.id),
    name: sqlValue(category.name),
    description: orElse(category.description, null),
    updated_at: sqlValue(category.updated_at),
  };
}

let lastStamp = 0;
let sequence = 0;

/**
 * A new key for a downloaded record that came without one: a version-4 UUID
 * text like every other key, whose leading digits grow with each key made
 * (milliseconds and a counter) and whose remaining 62 bits are random. Keys
 * made in a row sort together, so a download's inserts land at the end of
 * the key index instead of dirtying a random page for every row.
 */
export function newMergeKey(): string {
  const now = Date.now();
  if (now > lastStamp) {
    lastStamp = now;
    sequence = 0;
  } else {
    sequence += 1;
    if (sequence > 0xfff) {
      lastStamp += 1;
      sequence = 0;
    }
  }
  const time = lastStamp.toString(16).padStart(12, '0').slice(-12);
  const random = (digits: number) =>
    Array.from({ length: digits }, () => Math.floor(Math.random() * 16).toString(16)).join('');
  const variant = ((Math.floor(Math.random() * 4)) | 8).toString(16);
  return `${time.slice(0, 8)}-${time.slice(8, 12)}-4${sequence.toString(16).padStart(3, '0')}-${variant}${random(3)}-${random(12)}`;
}

/** Cloud id → local key of the rows that already carry a cloud id, as read before a merge. */
export type RemoteKeyMap = ReadonlyMap<string, string>;

export function remoteKeyMap(rows: Array<{ remote_id: unknown; local_uuid: unknown }>): Map<string, string> {
  const map = new Map<string, string>();
  for (const row of rows) {
    if (row.remote_id !== null && row.remote_id !== undefined) map.set(String(row.remote_id), String(row.local_uuid));
  }
  return map;
}

/** Sales, returns, estimates, credit payments: the cloud's local_uuid, else the row holding its id, else a new key. */
export function transactionKey(record: { id?: unknown; local_uuid?: unknown }, byRemoteId: RemoteKeyMap, newKey: () => string): string {
  const sent = nonEmptyText(record.local_uuid);
  if (sent) return sent;
  const known = record.id === undefined || record.id === null ? undefined : byRemoteId.get(String(record.id));
  return known ?? newKey();
}

/** Lines, payments and allocation links: the cloud's local_uuid, else a new key. */
export function childKey(record: { local_uuid?: unknown }, newKey: () => string): string {
  return nonEmptyText(record.local_uuid) ?? newKey();
}

/**
 * Deposits, previous-credit payments and expense records: the cloud's
 * local_uuid, else the row that already holds its id (so an uploaded record
 * sent back without its key is not stored twice), else "remote-" + id.
 */
export function ledgerKey(record: { id?: unknown; local_uuid?: unknown }, byRemoteId: RemoteKeyMap): string {
  const sent = nonEmptyText(record.local_uuid);
  if (sent) return sent;
  const known = record.id === undefined || record.id === null ? undefined : byRemoteId.get(String(record.id));
  return known ?? `remote-${String(record.id)}`;
}

export function expenseRecordRow(record: RemoteExpenseRecord, key: string): RecordOf<T['expense_records']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(record.id),
    business_id: sqlValue(record.business_id),
    branch_id: sqlValue(record.branch_id),
    expense_category_id: sqlValue(record.expense_category_id ?? record.category_id),
    amount: sqlValue(record.amount),
    payment_method: orElse(record.payment_method, 'cash'),
    note: orElse(record.note, null),
    date: sqlValue(record.date),
    created_at: sqlValue(record.created_at),
    updated_at: sqlValue(record.updated_at),
    sync_status: 1,
  };
}

export function saleLines(sale: RemoteSale): RemoteLine[] {
  return firstList<RemoteLine>(sale, ['sale_items', 'saleItems', 'items']);
}

export function returnLines(saleReturn: RemoteReturn): RemoteLine[] {
  return firstList<RemoteLine>(saleReturn, ['return_items', 'returnItems', 'items']);
}

export function estimateLines(estimate: RemoteEstimate): RemoteLine[] {
  return firstList<RemoteLine>(estimate, ['estimate_items', 'estimateItems', 'items']);
}

export function creditPaymentLinks(payment: RemoteCreditPayment): RemoteCreditPaymentLink[] {
  return firstList<RemoteCreditPaymentLink>(payment, ['credit_payment_sales', 'creditPaymentSales', 'sales_pivot']);
}

export function paymentsOf(record: { payments?: RemotePayment[] }): RemotePayment[] {
  return firstList<RemotePayment>(record, ['payments']);
}

/** A downloaded sale, in step with the cloud. */
export function saleRow(sale: RemoteSale, key: string): RecordOf<T['sales']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(sale.id),
    business_id: sqlValue(sale.business_id),
    user_id: sqlValue(sale.user_id),
    branch_id: sqlValue(sale.branch_id),
    customer_id: sqlValue(sale.customer_id),
    status: sqlValue(sale.status),
    credit_status: sqlValue(sale.credit_status),
    total_amount: sqlValue(sale.total_amount),
    amount_due: sqlValue(sale.amount_due),
    total_margin: orElse(sale.total_margin, 0),
    total_discount: orElse(sale.total_discount, 0),
    note: orElse(sale.note, null),
    payment_method: orElse(sale.payment_method, 'cash'),
    created_at: sqlValue(sale.created_at),
    updated_at: sqlValue(sale.updated_at),
    sync_status: 1,
  };
}

/** A sale line: key, parent key, unit, quantity, unit price, margin, discount. */
export function lineRow(line: RemoteLine, key: string, saleKey: string): RecordOf<T['sale_items']> {
  return {
    local_uuid: key,
    sale_local_uuid: saleKey,
    product_id: sqlValue(line.product_id),
    product_variant_id: optionalId(line.product_variant_id),
    product_package_id: optionalId(line.product_package_id),
    quantity: sqlValue(line.quantity),
    unit_price: sqlValue(line.unit_price),
    margin: orElse(line.margin, 0),
    discount: orElse(line.discount, 0),
  };
}

/** An estimate line: the same values as a sale line under its parent's own key column. */
export function estimateLineRow(line: RemoteLine, key: string, estimateKey: string): RecordOf<T['estimate_items']> {
  const { sale_local_uuid, ...rest } = lineRow(line, key, estimateKey);
  return { ...rest, estimate_local_uuid: sale_local_uuid };
}

export function returnLineRow(line: RemoteLine, key: string, returnKey: string): RecordOf<T['sale_return_items']> {
  return {
    local_uuid: key,
    return_local_uuid: returnKey,
    product_id: sqlValue(line.product_id),
    product_variant_id: optionalId(line.product_variant_id),
    product_package_id: optionalId(line.product_package_id),
    quantity: sqlValue(line.quantity),
    unit_price: sqlValue(line.unit_price),
    discount: orElse(line.discount, 0),
    margin: orElse(line.margin, 0),
    refund_amount: sqlValue(line.refund_amount),
  };
}

/** A downloaded sale payment, in step with the cloud. */
export function paymentRow(payment: RemotePayment, key: string, saleKey: string): RecordOf<T['sale_payments']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(payment.id),
    sale_local_uuid: saleKey,
    payment_method: sqlValue(payment.payment_method),
    amount: sqlValue(payment.amount),
    created_at: sqlValue(payment.created_at),
    sync_status: 1,
  };
}

/** A downloaded refund payment of a return. */
export function returnPaymentRow(payment: RemotePayment, key: string, returnKey: string): RecordOf<T['sale_return_payments']> {
  const { sale_local_uuid, ...rest } = paymentRow(payment, key, returnKey);
  return { ...rest, return_local_uuid: sale_local_uuid };
}

export function returnRow(saleReturn: RemoteReturn, key: string): RecordOf<T['sale_returns']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(saleReturn.id),
    business_id: sqlValue(saleReturn.business_id),
    branch_id: sqlValue(saleReturn.branch_id),
    user_id: sqlValue(saleReturn.user_id),
    customer_id: sqlValue(saleReturn.customer_id),
    total_refund: sqlValue(saleReturn.total_refund),
    total_discount: orElse(saleReturn.total_discount, 0),
    total_margin: orElse(saleReturn.total_margin, 0),
    note: orElse(saleReturn.note, null),
    created_at: sqlValue(saleReturn.created_at),
    updated_at: sqlValue(saleReturn.updated_at),
    sync_status: 1,
  };
}

export function estimateRow(estimate: RemoteEstimate, key: string): RecordOf<T['estimates']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(estimate.id),
    user_id: sqlValue(estimate.user_id),
    branch_id: sqlValue(estimate.branch_id),
    customer_id: sqlValue(estimate.customer_id),
    total_amount: sqlValue(estimate.total_amount),
    total_margin: orElse(estimate.total_margin, 0),
    note: orElse(estimate.note, null),
    status: orElse(estimate.status, 'open'),
    created_at: sqlValue(estimate.created_at),
    updated_at: sqlValue(estimate.updated_at),
    sync_status: 1,
  };
}

export function creditPaymentRow(payment: RemoteCreditPayment, key: string): RecordOf<T['credit_payments']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(payment.id),
    customer_id: sqlValue(payment.customer_id),
    user_id: sqlValue(payment.user_id),
    branch_id: sqlValue(payment.branch_id),
    business_id: sqlValue(payment.business_id),
    payment_method: sqlValue(payment.payment_method),
    total_payment: sqlValue(payment.total_payment),
    note: orElse(payment.note, null),
    created_at: sqlValue(payment.created_at),
    updated_at: sqlValue(payment.updated_at),
    sync_status: 1,
  };
}

/** A repayment's allocation to one sale, or null when the sale it names is not on the till. */
export function creditLinkRow(
  link: RemoteCreditPaymentLink,
  key: () => string,
  paymentKey: string,
  salesByRemoteId: RemoteKeyMap,
): RecordOf<T['credit_payment_sales']> | null {
  const saleKey = link.sale_id === undefined || link.sale_id === null ? undefined : salesByRemoteId.get(String(link.sale_id));
  if (!saleKey) return null;
  return {
    local_uuid: childKey(link, key),
    credit_payment_local_uuid: paymentKey,
    sale_local_uuid: saleKey,
    amount_applied: sqlValue(link.amount_applied),
    remaining_balance: sqlValue(link.remaining_balance),
    payment_status: sqlValue(link.payment_status),
    created_at: sqlValue(link.created_at),
  };
}

/** A downloaded deposit or previous-credit payment, in step with the cloud. */
export function ledgerRow(record: RemoteLedgerRecord, key: string): RecordOf<T['customer_deposits']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(record.id),
    customer_id: sqlValue(record.customer_id),
    staff_id: sqlValue(record.staff_id),
    branch_id: sqlValue(record.branch_id),
    business_id: sqlValue(record.business_id),
    amount: sqlValue(record.amount),
    payment_method: sqlValue(record.payment_method),
    description: orElse(record.description, null),
    created_at: sqlValue(record.created_at),
    updated_at: sqlValue(record.updated_at),
    sync_status: 1,
  };
}

function lengthOf(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

/** Lengths of the lists received; deposits and previous-credit payments are not counted. */
export function pullSummaryOf(data: DownloadData): PullSummary {
  const tx = data.transactions ?? {};
  return {
    products: lengthOf(data.products),
    customers: lengthOf(data.customers),
    sales: lengthOf(tx.sales),
    returns: lengthOf(tx.returns),
    estimates: lengthOf(tx.estimates),
    payments: lengthOf(tx.credit_payments),
    expenses: lengthOf(data.expenses?.records),
  };
}
