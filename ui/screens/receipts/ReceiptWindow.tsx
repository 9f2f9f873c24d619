/**
 * The receipt window that opens after every checkout and from "View
 * Details": the transaction in a narrow till-roll card. It prints itself
 * 300 ms after it opens (closing it sooner cancels that), and Enter or
 * Escape close it wherever the focus is. The focus moves into the window (on
 * "Close"), so nothing is typed into the page behind it.
 *
 * Its keys are taken on the document, ahead of every element's handler;
 * only the page's own listener on the window comes first, which tells a
 * barcode scan ending in Enter from a cashier's Enter (a scan closes the
 * window and starts the next sale; screens/pos/usePosKeys.ts).
 */
import { useEffect, useRef } from 'react';
import { Printer } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { Modal } from '../../components/Modal';
import { useStore } from '../../state';
import { printReceipt } from '../../state/actions/printReceipt';
import './receipts.css';

/** How long the window waits before printing by itself. */
export const AUTO_PRINT_DELAY_MS = 300;

export function ReceiptWindow() {
  const details = useStore((s) => s.receipt);
  const setReceipt = useStore((s) => s.setReceipt);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!details) return;
    const timer = setTimeout(() => void printReceipt(details), AUTO_PRINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [details]);

  useEffect(() => {
    if (!details) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setReceipt(null);
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [details, setReceipt]);

  useEffect(() => {
    if (details) closeButton.current?.focus();
  }, [details]);

  if (!details) return null;
  const t = details.transaction;
  const total = t?.total_amount ?? 0;
  const due = t?.remaining_balance ?? 0;
  const close = () => setReceipt(null);
  return (
    <Modal className="receipt-window" label="Receipt" onClose={close}>
      <div className="receipt-roll">
        <div className="receipt-title">TILLWISE POS RECEIPT</div>
        <div className="receipt-center">Terminal #01 - {t?.date}</div>
        <div className="receipt-center">Branch: {details.business.branch_name}</div>
        <hr />
        <Line label="Invoice ID:" value={`${t?.id ?? ''}...`} />
        <Line label="Tx Mode:" value={(t?.type ?? '').toUpperCase()} />
        <Line label="Payment:" value={(t?.payment_status ?? '').toUpperCase()} />
        {t?.note ? <Line label="Notes:" value={t.note} /> : null}
        <hr />
        <div className="receipt-items">
          <div className="receipt-item head">
            <span>Item Description</span>
            <span>Qty x Price</span>
            <span>Subtotal</span>
          </div>
          {details.items.map((item, i) => (
            <div className="receipt-item" key={i}>
              <span className="receipt-name" title={item.name}>{item.name}</span>
              <span>
                {item.quantity} x {formatMoney(item.price)}
              </span>
              <span>{formatMoney((item.price - item.discount) * item.quantity)}</span>
            </div>
          ))}
        </div>
        <hr />
        <Line label="Gross Subtotal:" value={formatMoney(total)} />
        {due > 0 && (
          <>
            <Line label="Amount Due:" value={formatMoney(due)} tone="danger" />
            <Line label="Paid Downpayment:" value={formatMoney(total - due)} tone="success" />
          </>
        )}
        <div className="receipt-total">
          <Line label="Total:" value={formatMoney(total)} />
        </div>
        <div className="receipt-thanks">*** Thank you for shopping with us ***</div>
      </div>
      <div className="receipt-actions">
        <button type="button" className="tw-button primary" onClick={() => void printReceipt(details)}>
          <Printer size={18} /> Print Receipt
        </button>
        <button type="button" className="tw-button" ref={closeButton} aria-keyshortcuts="Enter Escape" onClick={close}>
          Close <span className="keycap" data-key="Esc" aria-hidden="true" />
        </button>
      </div>
    </Modal>
  );
}

function Line({ label, value, tone }: { label: string; value: string; tone?: 'danger' | 'success' }) {
  return (
    <div className={`receipt-line${tone ? ` ${tone}` : ''}`}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}
