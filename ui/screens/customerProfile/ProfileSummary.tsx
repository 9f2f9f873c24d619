/** The "Customer Summary" sidebar: balances, purchases, the limit meter and the payment buttons. */
import { HandCoins, PiggyBank, Wallet } from 'lucide-react';
import { formatMoney } from '../../data/money';
import type { CustomerProfile } from '../../services/customerService';
import { limitMeter, num } from './profileRules';

interface Props {
  profile: CustomerProfile;
  onRepayment: () => void;
  onDeposit: () => void;
  onPreviousCredit: () => void;
}

export function ProfileSummary({ profile, onRepayment, onDeposit, onPreviousCredit }: Props) {
  const { customer } = profile;
  const debt = num(customer.credit_balance);
  const purchases = profile.purchases.reduce((sum, sale) => sum + num(sale.total_amount), 0);
  const meter = limitMeter(customer.credit_balance, customer.credit_limit);
  return (
    <aside className="cp-summary" aria-label="Customer Summary">
      <h4>Customer Summary</h4>
      <div className="cp-stat">
        <span>Outstanding Debt</span>
        <strong className={debt > 0 ? 'bad' : undefined}>{formatMoney(customer.credit_balance)}</strong>
        <small>From {profile.creditSales.length} active credit sales</small>
      </div>
      <div className="cp-stat">
        <span>Deposit Account Balance</span>
        <strong className="good">{formatMoney(customer.deposit_balance)}</strong>
      </div>
      <div className="cp-stat">
        <span>Total Purchases</span>
        <strong>{formatMoney(purchases)}</strong>
      </div>
      <div className="cp-stat">
        <span>Credit Limit &amp; Utilization</span>
        {num(customer.credit_limit) !== 0 ? (
          <>
            <strong>{formatMoney(customer.credit_limit)}</strong>
            <div className="cu-bar" role="meter" aria-label="Credit limit used" aria-valuenow={Math.round(meter.percent)} aria-valuemin={0} aria-valuemax={100}>
              <div className={`cu-bar-fill ${meter.tone}`} style={{ width: `${meter.fill}%` }} />
            </div>
            <small>{meter.percent.toFixed(1)}% limit utilized</small>
          </>
        ) : (
          <small>No Credit Limit Set</small>
        )}
      </div>
      <div className="cp-summary-actions">
        {debt > 0 && (
          <button type="button" className="tw-button primary" onClick={onRepayment}>
            <HandCoins size={16} /> New Credit Payment
          </button>
        )}
        <button type="button" className="tw-button" onClick={onDeposit}>
          <PiggyBank size={16} /> New Deposit
        </button>
        {debt > 0 && (
          <button type="button" className="tw-button" onClick={onPreviousCredit}>
            <Wallet size={16} /> Previous Credit Payment
          </button>
        )}
      </div>
    </aside>
  );
}
