/**
 * Rules for merging the cloud's records into the till's database, as pure
 * functions: which local key a downloaded record takes (and so which local
 * row it replaces), how stock is corrected for sales the cloud has not seen
 * yet, which customers keep the till's copy, and the exact column values
 * written. The record services run these rules inside their write blocks.
 */

import { variantNameFromAttributes } from '../data/schema';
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

export type SqlValue = string | number | null;
export type SqlRow = SqlValue[];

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
  product: SqlRow;
  variants: SqlRow[];
  packages: SqlRow[];
  inventories: SqlRow[];
}

/** The rows one downloaded product writes, with stock corrected by the pending movements. */
export function productRows(product: RemoteProduct, adjustments: Map<string, number>): ProductRows {
  const variants = firstList<RemoteVariant>(product, ['variants']).map((variant): SqlRow => {
    const name = nonEmptyText(variant.variant_name) ?? nonEmptyText(variant.name) ?? variantNameFromAttributes(variant.attributes);
    return [
      sqlValue(variant.id),
      sqlValue(variant.product_id),
      name,
      sqlValue(variant.sku),
      attributesText(variant.attributes),
      sqlValue(variant.updated_at),
    ];
  });
  const packages = firstList<RemotePackage>(product, ['packages']).map((pack): SqlRow => [
    sqlValue(pack.id),
    sqlValue(pack.product_id),
    sqlValue(pack.package_name),
    sqlValue(pack.quantity_in_parent),
    sqlValue(pack.parent_package_id),
    sqlValue(pack.updated_at),
  ]);
  const inventories = firstList<RemoteInventory>(product, ['inventories', 'branch_inventories', 'branchInventories']).map(
    (row): SqlRow => {
      const key = stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);
      const quantity = Number(row.quantity ?? 0) + (adjustments.get(key) ?? 0);
      return [
        sqlValue(row.id),
        sqlValue(row.business_id),
        sqlValue(row.branch_id),
        sqlValue(row.product_id),
        optionalId(row.product_variant_id),
        optionalId(row.product_package_id),
        quantity,
        sqlValue(row.buying_price),
        sqlValue(row.selling_price),
        sqlValue(row.status),
        sqlValue(row.updated_at),
      ];
    },
  );
  return {
    product: [
      sqlValue(product.id),
      sqlValue(product.business_id),
      sqlValue(product.name),
      sqlValue(product.sku),
      sqlValue(product.type),
      sqlValue(product.description),
      sqlValue(product.updated_at),
    ],
    variants,
    packages,
    inventories,
  };
}

/**
 * The customer rows a download writes. A customer the till holds unsent
 * changes for (its id in `pendingIds`) keeps the till's copy.
 */
export function customerRowsToWrite(remote: RemoteCustomer[], pendingIds: ReadonlySet<string>): SqlRow[] {
  return remote
    .filter((customer) => !pendingIds.has(String(customer.id)))
    .map((customer) => [
      sqlValue(customer.id),
      sqlValue(customer.name),
      orElse(customer.phone, ''),
      orElse(customer.email, null),
      orElse(customer.deposit_balance, 0),
      orElse(customer.credit_limit, 0),
      orElse(customer.credit_balance, 0),
      sqlValue(customer.updated_at),
    ]);
}

export function expenseCategoryRow(category: RemoteExpenseCategory): SqlRow {
  return [sqlValue(category.id), sqlValue(category.name), orElse(category.description, null), sqlValue(category.updated_at)];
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

export function expenseRecordRow(record: RemoteExpenseRecord, key: string): SqlRow {
  const category = record.expense_category_id ?? record.category_id;
  return [
    key,
    sqlValue(record.id),
    sqlValue(record.business_id),
    sqlValue(record.branch_id),
    sqlValue(category),
    sqlValue(record.amount),
    orElse(record.payment_method, 'cash'),
    orElse(record.note, null),
    sqlValue(record.date),
    sqlValue(record.created_at),
    sqlValue(record.updated_at),
    1,
  ];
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

/** sales row (sync_status is written as 1 by the statement). */
export function saleRow(sale: RemoteSale, key: string): SqlRow {
  return [
    key,
    sqlValue(sale.id),
    sqlValue(sale.business_id),
    sqlValue(sale.user_id),
    sqlValue(sale.branch_id),
    sqlValue(sale.customer_id),
    sqlValue(sale.status),
    sqlValue(sale.credit_status),
    sqlValue(sale.total_amount),
    sqlValue(sale.amount_due),
    orElse(sale.total_margin, 0),
    orElse(sale.total_discount, 0),
    orElse(sale.note, null),
    orElse(sale.payment_method, 'cash'),
    sqlValue(sale.created_at),
    sqlValue(sale.updated_at),
  ];
}

/** sale_items or estimate_items row: key, parent key, unit, quantity, unit price, margin, discount. */
export function lineRow(line: RemoteLine, key: string, parentKey: string): SqlRow {
  return [
    key,
    parentKey,
    sqlValue(line.product_id),
    optionalId(line.product_variant_id),
    optionalId(line.product_package_id),
    sqlValue(line.quantity),
    sqlValue(line.unit_price),
    orElse(line.margin, 0),
    orElse(line.discount, 0),
  ];
}

/** sale_return_items row: discount comes before margin in this table. */
export function returnLineRow(line: RemoteLine, key: string, parentKey: string): SqlRow {
  return [
    key,
    parentKey,
    sqlValue(line.product_id),
    optionalId(line.product_variant_id),
    optionalId(line.product_package_id),
    sqlValue(line.quantity),
    sqlValue(line.unit_price),
    orElse(line.discount, 0),
    orElse(line.margin, 0),
    sqlValue(line.refund_amount),
  ];
}

/** sale_payments or sale_return_payments row (sync_status written as 1 by the statement). */
export function paymentRow(payment: RemotePayment, key: string, parentKey: string): SqlRow {
  return [key, sqlValue(payment.id), parentKey, sqlValue(payment.payment_method), sqlValue(payment.amount), sqlValue(payment.created_at)];
}

export function returnRow(saleReturn: RemoteReturn, key: string): SqlRow {
  return [
    key,
    sqlValue(saleReturn.id),
    sqlValue(saleReturn.business_id),
    sqlValue(saleReturn.branch_id),
    sqlValue(saleReturn.user_id),
    sqlValue(saleReturn.customer_id),
    sqlValue(saleReturn.total_refund),
    orElse(saleReturn.total_discount, 0),
    orElse(saleReturn.total_margin, 0),
    orElse(saleReturn.note, null),
    sqlValue(saleReturn.created_at),
    sqlValue(saleReturn.updated_at),
  ];
}

export function estimateRow(estimate: RemoteEstimate, key: string): SqlRow {
  return [
    key,
    sqlValue(estimate.id),
    sqlValue(estimate.user_id),
    sqlValue(estimate.branch_id),
    sqlValue(estimate.customer_id),
    sqlValue(estimate.total_amount),
    orElse(estimate.total_margin, 0),
    orElse(estimate.note, null),
    orElse(estimate.status, 'open'),
    sqlValue(estimate.created_at),
    sqlValue(estimate.updated_at),
  ];
}

export function creditPaymentRow(payment: RemoteCreditPayment, key: string): SqlRow {
  return [
    key,
    sqlValue(payment.id),
    sqlValue(payment.customer_id),
    sqlValue(payment.user_id),
    sqlValue(payment.branch_id),
    sqlValue(payment.business_id),
    sqlValue(payment.payment_method),
    sqlValue(payment.total_payment),
    orElse(payment.note, null),
    sqlValue(payment.created_at),
    sqlValue(payment.updated_at),
  ];
}

/** credit_payment_sales row, or null when the sale it names is not on the till. */
export function creditLinkRow(
  link: RemoteCreditPaymentLink,
  key: () => string,
  paymentKey: string,
  salesByRemoteId: RemoteKeyMap,
): SqlRow | null {
  const saleKey = link.sale_id === undefined || link.sale_id === null ? undefined : salesByRemoteId.get(String(link.sale_id));
  if (!saleKey) return null;
  return [
    childKey(link, key),
    paymentKey,
    saleKey,
    sqlValue(link.amount_applied),
    sqlValue(link.remaining_balance),
    sqlValue(link.payment_status),
    sqlValue(link.created_at),
  ];
}

/** customer_deposits or customer_previous_credit_payments row (sync_status written as 1). */
export function ledgerRow(record: RemoteLedgerRecord, key: string): SqlRow {
  return [
    key,
    sqlValue(record.id),
    sqlValue(record.customer_id),
    sqlValue(record.staff_id),
    sqlValue(record.branch_id),
    sqlValue(record.business_id),
    sqlValue(record.amount),
    sqlValue(record.payment_method),
    orElse(record.description, null),
    sqlValue(record.created_at),
    sqlValue(record.updated_at),
  ];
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
