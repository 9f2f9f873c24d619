/**
 * One description per table the till exchanges with the cloud: the table's
 * name and the columns its writers fill, in the order they are written.
 *
 * The download merges, the till's own writers (sales, returns, estimates,
 * customers, ledger payments) and the tests all build rows as records keyed
 * by column name (`RecordOf`), and `rowOf` turns such a record into the
 * positional values of an INSERT in the description's column order. A column
 * added to a description is therefore a compile error wherever a record
 * forgets it, and nobody counts positions by hand.
 */

/** A value the bulk writers bind: text, number or NULL. */
export type Cell = string | number | null;

/** The values of one row, in a description's column order. */
export type SqlRow = Cell[];

/** A table and the columns its writers fill, in order. */
export interface TableShape<C extends string = string> {
  readonly name: string;
  readonly columns: readonly C[];
}

/** The column names of a description. */
export type ColumnOf<T> = T extends TableShape<infer C> ? C : never;

/** One row of a described table, every column named. */
export type RecordOf<T extends TableShape> = { [K in ColumnOf<T>]: Cell };

function describe<const C extends string>(name: string, columns: readonly C[]): TableShape<C> {
  return { name, columns };
}

/** The synced tables, keyed by table name. */
export const SYNCED = {
  products: describe('products', ['id', 'business_id', 'name', 'sku', 'type', 'description', 'updated_at']),
  product_variants: describe('product_variants', ['id', 'product_id', 'name', 'sku', 'attributes', 'updated_at']),
  product_packages: describe('product_packages', [
    'id', 'product_id', 'package_name', 'quantity_in_parent', 'parent_package_id', 'updated_at',
  ]),
  branch_inventories: describe('branch_inventories', [
    'id', 'business_id', 'branch_id', 'product_id', 'product_variant_id', 'product_package_id',
    'quantity', 'buying_price', 'selling_price', 'status', 'updated_at',
  ]),
  customers: describe('customers', [
    'id', 'name', 'phone', 'email', 'deposit_balance', 'credit_limit', 'credit_balance', 'updated_at',
    'local_uuid', 'sync_status',
  ]),
  expense_categories: describe('expense_categories', ['id', 'name', 'description', 'updated_at']),
  expense_records: describe('expense_records', [
    'local_uuid', 'remote_id', 'business_id', 'branch_id', 'expense_category_id', 'amount', 'payment_method',
    'note', 'date', 'created_at', 'updated_at', 'sync_status',
  ]),
  sales: describe('sales', [
    'local_uuid', 'remote_id', 'business_id', 'user_id', 'branch_id', 'customer_id', 'status', 'credit_status',
    'total_amount', 'amount_due', 'total_margin', 'total_discount', 'note', 'payment_method', 'created_at',
    'updated_at', 'sync_status',
  ]),
  sale_items: describe('sale_items', [
    'local_uuid', 'sale_local_uuid', 'product_id', 'product_variant_id', 'product_package_id', 'quantity',
    'unit_price', 'margin', 'discount',
  ]),
  sale_payments: describe('sale_payments', [
    'local_uuid', 'remote_id', 'sale_local_uuid', 'payment_method', 'amount', 'created_at', 'sync_status',
  ]),
  sale_returns: describe('sale_returns', [
    'local_uuid', 'remote_id', 'business_id', 'branch_id', 'user_id', 'customer_id', 'total_refund',
    'total_discount', 'total_margin', 'note', 'created_at', 'updated_at', 'sync_status',
  ]),
  sale_return_items: describe('sale_return_items', [
    'local_uuid', 'return_local_uuid', 'product_id', 'product_variant_id', 'product_package_id', 'quantity',
    'unit_price', 'discount', 'margin', 'refund_amount',
  ]),
  sale_return_payments: describe('sale_return_payments', [
    'local_uuid', 'remote_id', 'return_local_uuid', 'payment_method', 'amount', 'created_at', 'sync_status',
  ]),
  estimates: describe('estimates', [
    'local_uuid', 'remote_id', 'user_id', 'branch_id', 'customer_id', 'total_amount', 'total_margin', 'note',
    'status', 'created_at', 'updated_at', 'sync_status',
  ]),
  estimate_items: describe('estimate_items', [
    'local_uuid', 'estimate_local_uuid', 'product_id', 'product_variant_id', 'product_package_id', 'quantity',
    'unit_price', 'margin', 'discount',
  ]),
  credit_payments: describe('credit_payments', [
    'local_uuid', 'remote_id', 'customer_id', 'user_id', 'branch_id', 'business_id', 'payment_method',
    'total_payment', 'note', 'created_at', 'updated_at', 'sync_status',
  ]),
  credit_payment_sales: describe('credit_payment_sales', [
    'local_uuid', 'credit_payment_local_uuid', 'sale_local_uuid', 'amount_applied', 'remaining_balance',
    'payment_status', 'created_at',
  ]),
  customer_deposits: describe('customer_deposits', [
    'local_uuid', 'remote_id', 'customer_id', 'staff_id', 'branch_id', 'business_id', 'amount', 'payment_method',
    'description', 'created_at', 'updated_at', 'sync_status',
  ]),
  customer_previous_credit_payments: describe('customer_previous_credit_payments', [
    'local_uuid', 'remote_id', 'customer_id', 'staff_id', 'branch_id', 'business_id', 'amount', 'payment_method',
    'description', 'created_at', 'updated_at', 'sync_status',
  ]),
} as const;

export type SyncedTables = typeof SYNCED;

/** Deposits and previous-credit payments share one shape. */
export type LedgerTable = SyncedTables['customer_deposits'] | SyncedTables['customer_previous_credit_payments'];

/** The record's values in the description's column order; a missing column is NULL. */
export function rowOf<T extends TableShape>(table: T, record: RecordOf<T>): SqlRow {
  const named = record as Record<string, Cell | undefined>;
  return table.columns.map((column) => named[column] ?? null);
}

/** "INSERT [OR REPLACE] INTO table (columns) VALUES", without the value tuples. */
export function insertHead(table: TableShape, replace: boolean): string {
  return `INSERT${replace ? ' OR REPLACE' : ''} INTO ${table.name} (${table.columns.join(', ')}) VALUES`;
}
