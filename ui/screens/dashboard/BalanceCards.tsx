/** The channel balance cards (cash, POS, transfer), each with its make-up. */
import { Banknote, CreditCard, ArrowLeftRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { formatMoney } from '../../data/money';
import type { ChannelBalance, PaymentChannel } from '../../services/dashboardService';

const CARDS: Array<{ channel: PaymentChannel; key: string; label: string; icon: ReactNode }> = [
  { channel: 'cash', key: 'show_cash_balance', label: 'Cash Balance', icon: <Banknote size={20} /> },
  { channel: 'pos', key: 'show_pos_balance', label: 'POS Balance', icon: <CreditCard size={20} /> },
  { channel: 'transfer', key: 'show_transfer_balance', label: 'Transfer Balance', icon: <ArrowLeftRight size={20} /> },
];

const BREAKDOWN: Array<[keyof ChannelBalance['breakdown'], string, boolean]> = [
  ['sales', 'Sales', false],
  ['returns', 'Returns', true],
  ['expenses', 'Expenses', true],
  ['credit_repayments', 'CreditRepayments', false],
  ['previous_credit_repayments', 'PreviousCreditRepayments', false],
  ['deposits', 'Deposits', false],
  ['fund_transfers', 'FundTransfers', false],
];

interface Props {
  balances: Partial<Record<PaymentChannel, ChannelBalance>>;
  allows: (key: string) => boolean;
}

export function BalanceCards({ balances, allows }: Props) {
  const shown = CARDS.filter((c) => allows(c.key));
  if (shown.length === 0) return null;
  return (
    <div className="db-balances">
      {shown.map(({ channel, label, icon }) => {
        const balance = balances[channel];
        return (
          <article key={channel} className={`db-card db-balance ${channel}`}>
            <div className="db-balance-head">
              <span className="db-balance-icon">{icon}</span>
              <span>{label}</span>
            </div>
            <strong className="db-balance-value">{formatMoney(balance?.balance ?? 0)}</strong>
            {balance?.breakdown && (
              <dl className="db-breakdown">
                {BREAKDOWN.map(([field, name, negative]) => (
                  <div key={field} className="db-breakdown-row">
                    <dt>{name}</dt>
                    <dd className={negative ? 'neg' : 'pos'}>
                      {negative ? '-' : ''}
                      {formatMoney(balance.breakdown[field] ?? 0)}
                    </dd>
                  </div>
                ))}
              </dl>
            )}
          </article>
        );
      })}
    </div>
  );
}
