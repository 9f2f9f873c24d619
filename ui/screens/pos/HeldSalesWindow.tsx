/**
 * "Held Sales": the sales the person at the till parked in this branch, the
 * oldest first. Choosing one resumes it (the sale in the cart, if any, is
 * held first). Arrow keys move between them; Enter resumes; Escape closes.
 */
import { PauseCircle, PlayCircle } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { Modal } from '../../components/Modal';
import type { HeldSale } from '../../services/heldSaleService';
import { store, useStore } from '../../state';
import { resumeHeldSale } from '../../state/actions/heldSales';
import { useWindowFocus } from './focus';

const TYPE_LABEL: Record<string, string> = { sales: 'Sale', return: 'Return', estimate: 'Estimate' };

function heldAt(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString('en-NG', { dateStyle: 'medium', timeStyle: 'short' });
}

function Entry({ sale, index }: { sale: HeldSale; index: number }) {
  const busy = useStore((s) => s.heldBusy);
  const lines = sale.lines.length;
  return (
    <button
      type="button"
      className="held-entry"
      disabled={busy}
      data-held-uuid={sale.local_uuid}
      onClick={() => void resumeHeldSale(sale.local_uuid)}
    >
      <span className="held-entry-main">
        <b>
          {index + 1}. {sale.customer ? sale.customer.name : 'Walk-in Customer'}
        </b>
        <small>
          {TYPE_LABEL[sale.transaction_type] ?? 'Sale'} · {lines} {lines === 1 ? 'line' : 'lines'}
          {sale.payment.paymentMethod ? ` · ${sale.payment.paymentMethod === 'multiple' ? 'SPLIT' : sale.payment.paymentMethod.toUpperCase()}` : ''} · held {heldAt(sale.created_at)}
        </small>
        {sale.note && <small className="held-note">{sale.note}</small>}
      </span>
      <span className="held-entry-side">
        <b>{formatMoney(sale.total_amount)}</b>
        <span className="held-resume">
          <PlayCircle size={16} /> Resume
        </span>
      </span>
    </button>
  );
}

export function HeldSalesWindow() {
  const open = useStore((s) => s.posWindow === 'held');
  if (!open) return null;
  return <HeldList />;
}

function HeldList() {
  const held = useStore((s) => s.heldSales);
  const cartLines = useStore((s) => s.cart.length);
  const body = useWindowFocus();
  const close = () => store().setPosWindow(null);
  const move = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const entries = [...(body.current?.querySelectorAll<HTMLButtonElement>('.held-entry') ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const next = entries[Math.min(entries.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)))];
    if (next) {
      event.preventDefault();
      next.focus();
    }
  };
  return (
    <Modal title={`Held Sales (${held.length})`} icon={<PauseCircle size={20} />} onClose={close} className="held-window">
      <div ref={body} className="held-list" onKeyDown={move}>
        {held.length === 0 ? (
          <p className="held-empty">No sales are held. F10 holds the sale in the cart.</p>
        ) : (
          <>
            {cartLines > 0 && <p className="held-hint">The sale in the cart ({cartLines} {cartLines === 1 ? 'line' : 'lines'}) is held when you resume another.</p>}
            {held.map((sale, i) => (
              <Entry key={sale.local_uuid} sale={sale} index={i} />
            ))}
          </>
        )}
        <p className="held-keys">↑ ↓ choose · Enter resume · Esc close</p>
      </div>
    </Modal>
  );
}
