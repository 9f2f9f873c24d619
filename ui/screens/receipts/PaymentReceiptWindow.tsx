/**
 * The "Thermal Print Receipt" window for a customer's credit repayment,
 * deposit or previous-credit payment. "Print" prints the page; the print
 * stylesheet leaves only the receipt card on paper.
 */
import { Printer } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { Modal } from '../../components/Modal';
import { receiptBranding } from '../../domain/receipt/receiptDocument';
import { useStore, type PaymentReceiptRecord } from '../../state';
import './receipts.css';

const TYPE_NAMES: Record<string, string> = { deposit: 'Customer Deposit', previous_credit_payment: 'Prev Credit Pay' };

/** Each word starting with a capital: "bank transfer" → "Bank Transfer". */
export function titleWords(text: string): string {
  return text.replace(/\b\w/g, (c) => c.toUpperCase());
}

function amountOf(record: PaymentReceiptRecord): unknown {
  return record.amount ?? record.total_payment ?? 0;
}

export function PaymentReceiptWindow() {
  const record = useStore((s) => s.paymentReceipt);
  const setPaymentReceipt = useStore((s) => s.setPaymentReceipt);
  const businessName = useStore((s) => s.user?.business?.name);
  const branchName = useStore((s) => s.branches.find((b) => String(b.id) === String(s.activeBranch))?.name);
  if (!record) return null;
  const created = new Date(String(record.created_at ?? ''));
  const footer = (
    <>
      <button type="button" className="tw-button" onClick={() => setPaymentReceipt(null)}>
        Close
      </button>
      <button type="button" className="tw-button primary" onClick={() => window.print()}>
        <Printer size={18} /> Print
      </button>
    </>
  );
  return (
    <Modal className="payment-receipt-window" title="Thermal Print Receipt" icon={<Printer size={20} />} footer={footer}>
      <div className="payment-receipt-body">
        <div className="payment-receipt-card printable-receipt">
          <div className="pr-strong pr-center">{businessName || 'TillWise'}</div>
          <div className="pr-center">{branchName || 'Main Branch'}</div>
          <hr />
          <div>Receipt #: {String(record.local_uuid ?? '').substring(0, 8).toUpperCase()}</div>
          <div>Date: {Number.isNaN(created.getTime()) ? String(record.created_at ?? '') : created.toLocaleString()}</div>
          <div>Customer: {record.customer_name || 'Customer'}</div>
          <div>Type: {TYPE_NAMES[record.type] ?? 'Credit Repayment'}</div>
          <div>Method: {titleWords(String(record.payment_method ?? ''))}</div>
          <hr />
          <div className="pr-total">TOTAL: {formatMoney(amountOf(record))}</div>
          {record.description ? <div>Note: {record.description}</div> : null}
          {record.note ? <div>Note: {record.note}</div> : null}
          <hr />
          <div className="pr-center">Thank you for your business!</div>
          <div className="pr-center pr-brand">{receiptBranding()}</div>
        </div>
      </div>
    </Modal>
  );
}
