/** The payment (sale) or refund (return) channels, with the down payment and split fields; each channel shows its key. */
import { store, useStore, type DownPaymentMethod, type PaymentMethod, type SplitAmounts } from '../../state';
import { amountOf } from '../../domain/cart';
import type { PosCommand } from '../../domain/keyMap';
import { Keycap, keysOf } from './Keycap';

const SALE_CHANNELS: Array<[PaymentMethod, string, PosCommand]> = [
  ['cash', 'CASH', 'cash'],
  ['pos', 'POS', 'pos'],
  ['transfer', 'TRANSFER', 'transfer'],
  ['credit', 'CREDIT', 'credit'],
  ['deposit', 'DEPOSIT', 'deposit'],
  ['multiple', 'SPLIT', 'split'],
];

const DOWN_METHODS: Array<[DownPaymentMethod, string]> = [
  ['cash', 'Cash'],
  ['pos', 'POS'],
  ['transfer', 'Transfer'],
];

const SPLIT_FIELDS: Array<[keyof SplitAmounts, string]> = [
  ['cash', 'Cash:'],
  ['pos', 'Pos:'],
  ['transfer', 'Transfer:'],
  ['deposit', 'Deposit:'],
];

export function PaymentChannels() {
  const type = useStore((s) => s.transactionType);
  const { paymentMethod, downPayment, downPaymentMethod, split } = useStore((s) => s.checkout);
  const setPaymentMethod = useStore((s) => s.setPaymentMethod);
  const channels = type === 'sales' ? SALE_CHANNELS : SALE_CHANNELS.slice(0, 5);
  const setCheckout = (changes: Parameters<ReturnType<typeof store>['setCheckout']>[0]) => store().setCheckout(changes);
  return (
    <div className="checkout-section">
      <div className="caption">{type === 'sales' ? 'PAYMENT CHANNEL' : 'REFUND CHANNEL'}</div>
      <div className="channel-grid">
        {channels.map(([value, label, command]) => (
          <button
            key={value}
            type="button"
            aria-pressed={paymentMethod === value}
            aria-keyshortcuts={keysOf(command)}
            className={paymentMethod === value ? 'active' : ''}
            onClick={() => setPaymentMethod(value)}
          >
            {label}
            <Keycap command={command} />
          </button>
        ))}
      </div>
      {type === 'sales' && paymentMethod === 'credit' && (
        <div className="channel-extra">
          <input
            className="checkout-input"
            type="number"
            step="any"
            placeholder="Down Payment (₦)"
            aria-label="Down Payment"
            value={downPayment}
            onChange={(e) => setCheckout({ downPayment: e.target.value })}
          />
          {amountOf(downPayment) > 0 && (
            <div className="down-methods" role="radiogroup" aria-label="Down payment method">
              {DOWN_METHODS.map(([value, label]) => (
                <button key={value} type="button" role="radio" aria-checked={downPaymentMethod === value} className={downPaymentMethod === value ? 'active' : ''} onClick={() => setCheckout({ downPaymentMethod: value })}>
                  {label}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      {type === 'sales' && paymentMethod === 'multiple' && (
        <div className="split-grid">
          {SPLIT_FIELDS.map(([key, label]) => (
            <label key={key}>
              <span>{label}</span>
              <input
                className="checkout-input"
                type="number"
                step="any"
                placeholder="0.00"
                value={split[key]}
                onChange={(e) => setCheckout({ split: { ...store().checkout.split, [key]: e.target.value } })}
              />
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
