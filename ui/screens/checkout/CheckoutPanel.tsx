/** The checkout column: total due, customer, transaction type, note, channels and the submit button. */
import { Loader2 } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { useStore, type TransactionType } from '../../state';
import { cartTotals } from '../../domain/cart';
import { CustomerAmounts } from './CustomerAmounts';
import { CustomerCard } from './CustomerCard';
import { PaymentChannels } from './PaymentChannels';
import { recordCheckout } from '../../state/actions/checkout';
import type { PosCommand } from '../../domain/keyMap';
import { Keycap, keysOf } from './Keycap';
import './checkout.css';

const TABS: Array<[TransactionType, string, PosCommand]> = [
  ['sales', 'Sales', 'sales'],
  ['return', 'Returns', 'returns'],
  ['estimate', 'Estimates', 'estimates'],
];

const SUBMIT: Record<TransactionType, string> = {
  sales: 'SUBMIT COMPLETED SALE',
  return: 'SUBMIT SALES RETURN',
  estimate: 'GENERATE OPEN ESTIMATE',
};

export function CheckoutPanel() {
  const total = useStore((s) => cartTotals(s.cart).net);
  const type = useStore((s) => s.transactionType);
  const setType = useStore((s) => s.setTransactionType);
  const note = useStore((s) => s.cartNote);
  const setNote = useStore((s) => s.setCartNote);
  const processing = useStore((s) => s.checkout.processing);
  return (
    <aside className="checkout-panel" aria-label="Checkout">
      <div className={`total-due ${type}`}>
        <span>TOTAL DUE</span>
        <strong data-testid="total-due">{formatMoney(total)}</strong>
      </div>
      <CustomerCard />
      <div className="checkout-section">
        <div className="caption">TRANSACTION TYPE</div>
        <div className="type-tabs" role="tablist">
          {TABS.map(([value, label, command]) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={type === value}
              aria-keyshortcuts={keysOf(command)}
              className={type === value ? 'active' : ''}
              onClick={() => setType(value)}
            >
              {label}
              <Keycap command={command} />
            </button>
          ))}
        </div>
      </div>
      <div className="checkout-section">
        <label className="caption" htmlFor="checkout-note">
          NOTE: <Keycap command="note" />
        </label>
        <input
          id="checkout-note"
          className="checkout-input"
          type="text"
          placeholder="Add transaction note..."
          aria-keyshortcuts={keysOf('note')}
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
      </div>
      {type !== 'estimate' && <PaymentChannels />}
      <CustomerAmounts />
      <button
        type="button"
        className={`submit-button ${type}`}
        disabled={processing}
        aria-keyshortcuts={keysOf('submit')}
        data-pinned="bottom"
        onClick={() => void recordCheckout()}
      >
        {processing ? (
          <>
            <Loader2 size={20} className="tw-spin" /> Processing Transaction...
          </>
        ) : (
          <>
            {SUBMIT[type]}
            <Keycap command="submit" />
          </>
        )}
      </button>
    </aside>
  );
}
