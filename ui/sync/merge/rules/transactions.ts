/**
 * History rows of a download: sales, returns and estimates with their lines
 * and payments, repayments with their allocations to sales, deposits and
 * previous-credit payments, each in step with the cloud (`sync_status` 1).
 * Lists that the cloud sends under more than one name are read under any.
 */
import type { RecordOf, SyncedTables } from '../../../data/tables';
import type {
  RemoteCreditPayment,
  RemoteCreditPaymentLink,
  RemoteEstimate,
  RemoteLedgerRecord,
  RemoteLine,
  RemotePayment,
  RemoteReturn,
  RemoteSale,
} from '../../protocol';
import { childKey, type RemoteKeyMap } from './keys';
import { firstList, optionalId, orElse, sqlValue } from './values';

type T = SyncedTables;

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
