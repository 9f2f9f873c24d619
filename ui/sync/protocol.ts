/**
 * The messages the till and the shop's cloud exchange when they synchronise.
 *
 * Upload: the till sends its queued records (`PendingSyncEntry`) in one
 * "/transactions/sync/upload" request and reads back one `UploadResult` per
 * record the cloud answers for. New customers travel the same way first;
 * customer edits, deposits and previous-credit payments go one request each.
 * Download: one "/transactions/sync/download" request returns the branch's
 * whole state (`DownloadData`), which the merges in sync/merge write.
 *
 * Members are spelt as the cloud spells them. Downloaded records are read
 * leniently: every member may be missing, and some come under more than one
 * name, so the remote record types below list what the merges look at, all
 * optional.
 */

/** Every answer of the cloud is an envelope of this shape. */
export interface ApiEnvelope<T = unknown> {
  success?: boolean;
  data?: T;
  message?: string;
  [member: string]: unknown;
}

/** The failure every cloud operation throws: a plain record, not an exception class. */
export interface ApiError {
  /** HTTP status of the answer; 0 when none came; 500 when the request could not be made. */
  status: number;
  message: string;
  /** The server's per-field validation errors, when it sent any. */
  errors?: unknown;
}

/** The failure is the cloud's 401: it no longer accepts the sign-in token. */
export function isUnauthenticated(failure: unknown): boolean {
  return failure !== null && typeof failure === 'object' && (failure as Partial<ApiError>).status === 401;
}

export type SyncStatus = 'idle' | 'syncing' | 'offline' | 'error';

/** The kinds of queued record, in the order the queue lists them. */
export type PendingEntryType =
  | 'sale'
  | 'return'
  | 'estimate'
  | 'credit_payment'
  | 'expense'
  | 'sale_payment'
  | 'customer'
  | 'customer_update'
  | 'customer_deposit'
  | 'previous_credit_payment';

/** The types that go to the cloud in the one transaction batch. */
export const BATCH_ENTRY_TYPES: readonly PendingEntryType[] = [
  'sale',
  'return',
  'estimate',
  'credit_payment',
  'expense',
  'sale_payment',
];

export type Row = Record<string, unknown>;

/** A sale as uploaded: its row, its lines and all its payments. */
export interface SaleEntryData extends Row {
  items: Row[];
  payments: Row[];
}

/** A return as uploaded: its row, its lines and its refund payments. */
export interface ReturnEntryData extends Row {
  items: Row[];
  payments: Row[];
}

export interface EstimateEntryData extends Row {
  items: Row[];
}

/** A repayment as uploaded; each allocation names its sale's cloud id when known. */
export interface CreditPaymentEntryData extends Row {
  sales_pivot: Array<Row & { sale_id: number | null }>;
}

export interface SalePaymentEntryData extends Row {
  sale_id: number | null;
}

export interface CustomerEntryData {
  name: unknown;
  phone: unknown;
  email: unknown;
  credit_limit: unknown;
  previous_credit_balance: unknown;
  address: null;
}

export interface CustomerUpdateEntryData extends CustomerEntryData {
  id: number;
}

/** Body of a deposit or previous-credit payment, posted one at a time. */
export interface LedgerEntryData {
  customer_id: unknown;
  amount: unknown;
  payment_method: unknown;
  description: unknown;
}

export type PendingSyncEntry =
  | { type: 'sale'; local_uuid: string; data: SaleEntryData }
  | { type: 'return'; local_uuid: string; data: ReturnEntryData }
  | { type: 'estimate'; local_uuid: string; data: EstimateEntryData }
  | { type: 'credit_payment'; local_uuid: string; data: CreditPaymentEntryData }
  | { type: 'expense'; local_uuid: string; data: Row }
  | { type: 'sale_payment'; local_uuid: string; data: SalePaymentEntryData }
  | { type: 'customer'; local_uuid: string | null; data: CustomerEntryData }
  | {
      type: 'customer_update';
      local_uuid: string | null;
      data: CustomerUpdateEntryData;
      /** The row's `updated_at` when queued; never sent. An edit made after it keeps the row queued. */
      updated_at?: string | null;
    }
  | { type: 'customer_deposit'; local_uuid: string; data: LedgerEntryData }
  | { type: 'previous_credit_payment'; local_uuid: string; data: LedgerEntryData };

/** Body of "/transactions/sync/upload". */
export interface UploadRequest {
  transactions: Array<{ local_uuid: string | null; type: string; data: unknown }>;
}

/** The cloud's answer for one uploaded record. */
export interface UploadResult {
  local_uuid?: string | null;
  type?: string;
  status?: string;
  remote_id?: number | null;
  message?: string;
}

export interface UploadResponse {
  success?: boolean;
  results?: UploadResult[];
  message?: string;
}

/** Body of a single deposit or previous-credit payment; `local_uuid` lets the cloud spot a resend. */
export interface LedgerRequest extends LedgerEntryData {
  local_uuid?: string | null;
}

/** Result of one upload run. */
export interface PushSummary {
  customersSynced: number;
  customersFailed: number;
  txSynced: number;
  txFailed: number;
}

/** Result of one download run: lengths of the lists received. */
export interface PullSummary {
  products: number;
  customers: number;
  sales: number;
  returns: number;
  estimates: number;
  payments: number;
  expenses: number;
}

/** Query of "/transactions/sync/download"; null members are not sent. */
export interface DownloadQuery {
  last_sync: string | null;
  active_branch_id: number | null;
  [member: string]: unknown;
}

type Id = number | string | null;

export interface RemoteVariant {
  id?: Id;
  product_id?: Id;
  variant_name?: string | null;
  name?: string | null;
  sku?: string | null;
  attributes?: unknown;
  updated_at?: string | null;
}

export interface RemotePackage {
  id?: Id;
  product_id?: Id;
  package_name?: string | null;
  quantity_in_parent?: number | null;
  parent_package_id?: Id;
  updated_at?: string | null;
}

export interface RemoteInventory {
  id?: Id;
  business_id?: Id;
  branch_id?: Id;
  product_id?: Id;
  product_variant_id?: Id;
  product_package_id?: Id;
  quantity?: number | string | null;
  buying_price?: number | null;
  selling_price?: number | null;
  status?: string | null;
  updated_at?: string | null;
}

export interface RemoteProduct {
  id?: Id;
  business_id?: Id;
  name?: string;
  sku?: string | null;
  type?: string;
  description?: string | null;
  updated_at?: string | null;
  variants?: RemoteVariant[];
  packages?: RemotePackage[];
  inventories?: RemoteInventory[];
  branch_inventories?: RemoteInventory[];
  branchInventories?: RemoteInventory[];
}

export interface RemoteCustomer {
  id?: Id;
  name?: string;
  phone?: string | null;
  email?: string | null;
  deposit_balance?: number | null;
  credit_limit?: number | null;
  credit_balance?: number | null;
  updated_at?: string | null;
}

export interface RemoteExpenseCategory {
  id?: Id;
  name?: string;
  description?: string | null;
  updated_at?: string | null;
}

export interface RemoteExpenseRecord {
  id?: Id;
  local_uuid?: string | null;
  business_id?: Id;
  branch_id?: Id;
  expense_category_id?: Id;
  category_id?: Id;
  amount?: number;
  payment_method?: string | null;
  note?: string | null;
  date?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface RemoteExpenses {
  categories?: RemoteExpenseCategory[];
  records?: RemoteExpenseRecord[];
}

/** A line of a sale, return or estimate; returns add `refund_amount`. */
export interface RemoteLine {
  local_uuid?: string | null;
  product_id?: Id;
  product_variant_id?: Id;
  product_package_id?: Id;
  quantity?: number;
  unit_price?: number;
  margin?: number | null;
  discount?: number | null;
  refund_amount?: number | null;
}

export interface RemotePayment {
  id?: Id;
  local_uuid?: string | null;
  payment_method?: string | null;
  amount?: number;
  created_at?: string | null;
}

export interface RemoteSale {
  id?: Id;
  local_uuid?: string | null;
  business_id?: Id;
  user_id?: Id;
  branch_id?: Id;
  customer_id?: Id;
  status?: string | null;
  credit_status?: string | null;
  total_amount?: number;
  amount_due?: number;
  total_margin?: number | null;
  total_discount?: number | null;
  note?: string | null;
  payment_method?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  sale_items?: RemoteLine[];
  saleItems?: RemoteLine[];
  items?: RemoteLine[];
  payments?: RemotePayment[];
}

export interface RemoteReturn {
  id?: Id;
  local_uuid?: string | null;
  business_id?: Id;
  branch_id?: Id;
  user_id?: Id;
  customer_id?: Id;
  total_refund?: number;
  total_discount?: number | null;
  total_margin?: number | null;
  note?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  return_items?: RemoteLine[];
  returnItems?: RemoteLine[];
  items?: RemoteLine[];
  payments?: RemotePayment[];
}

export interface RemoteEstimate {
  id?: Id;
  local_uuid?: string | null;
  user_id?: Id;
  branch_id?: Id;
  customer_id?: Id;
  total_amount?: number;
  total_margin?: number | null;
  note?: string | null;
  status?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  estimate_items?: RemoteLine[];
  estimateItems?: RemoteLine[];
  items?: RemoteLine[];
}

export interface RemoteCreditPaymentLink {
  sale_id?: Id;
  local_uuid?: string | null;
  amount_applied?: number;
  remaining_balance?: number;
  payment_status?: string | null;
  created_at?: string | null;
}

export interface RemoteCreditPayment {
  id?: Id;
  local_uuid?: string | null;
  customer_id?: Id;
  user_id?: Id;
  branch_id?: Id;
  business_id?: Id;
  payment_method?: string | null;
  total_payment?: number;
  note?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  credit_payment_sales?: RemoteCreditPaymentLink[];
  creditPaymentSales?: RemoteCreditPaymentLink[];
  sales_pivot?: RemoteCreditPaymentLink[];
}

/** A deposit or a previous-credit payment. */
export interface RemoteLedgerRecord {
  id?: Id;
  local_uuid?: string | null;
  customer_id?: Id;
  staff_id?: Id;
  branch_id?: Id;
  business_id?: Id;
  amount?: number;
  payment_method?: string | null;
  description?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export interface RemoteTransactions {
  sales?: RemoteSale[];
  returns?: RemoteReturn[];
  estimates?: RemoteEstimate[];
  credit_payments?: RemoteCreditPayment[];
  customer_deposits?: RemoteLedgerRecord[];
  previous_credit_payments?: RemoteLedgerRecord[];
}

/** The `data` member of the download answer; every member is optional. */
export interface DownloadData {
  cashier_settings?: unknown;
  insights?: unknown;
  notifications?: unknown;
  user?: { referral?: unknown; [member: string]: unknown } | null;
  branches?: Array<{ id: Id; name?: string; [member: string]: unknown }>;
  active_branch?: { id?: Id; [member: string]: unknown } | null;
  products?: RemoteProduct[];
  customers?: RemoteCustomer[];
  expenses?: RemoteExpenses;
  transactions?: RemoteTransactions;
}

/** A person's account as the cloud reports it to a till: gone is no such user in the business (or removed). */
export type AccountStatus = 'active' | 'disabled' | 'gone';

/** Body of "/till/users/status": the cloud user ids the till asks about. */
export interface AccountStatusRequest {
  user_ids: string[];
}

/** The `data` member of the "/till/users/status" answer: one entry per id asked, in that order. */
export interface AccountStatusData {
  users?: Array<{ id?: number | string; status?: AccountStatus | string }>;
}
