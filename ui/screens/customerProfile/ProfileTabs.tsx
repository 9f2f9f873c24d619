/** The profile's five tabs and their panels. */
import { useState } from 'react';
import type { CustomerProfile } from '../../services/customerService';
import { useStore, type ProfileTab } from '../../state';
import { LedgerTable } from './LedgerTable';
import { CreditSaleCard, PurchaseCard } from './SaleCards';
import { useProgressiveList } from './useProgressiveList';

const TABS: Array<[ProfileTab, string]> = [
  ['credit-sales', 'Credit Sales'],
  ['credit-repayments', 'Credit Repayments'],
  ['deposit-history', 'Deposit History'],
  ['previous-credits', 'Previous Credits'],
  ['shopping-history', 'Shopping History'],
];

function Empty({ text }: { text: string }) {
  return <p className="cp-empty">{text}</p>;
}

export function ProfileTabs({ profile }: { profile: CustomerProfile }) {
  const tab = useStore((s) => s.profileTab);
  const setTab = useStore((s) => s.setProfileTab);
  const [expanded, setExpanded] = useState<string | null>(null);
  const toggle = (uuid: unknown) => () => setExpanded((e) => (e === String(uuid) ? null : String(uuid)));
  const name = profile.customer.name;
  const creditSales = useProgressiveList(profile.creditSales);
  const purchases = useProgressiveList(profile.purchases);
  return (
    <div className="cp-tabs-card">
      <div className="cp-tabs" role="tablist">
        {TABS.map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} className={tab === key ? 'active' : ''} onClick={() => setTab(key)}>
            {label}
          </button>
        ))}
      </div>
      <div className="cp-panel" role="tabpanel">
        {tab === 'credit-sales' && (
          <>
            <h4>Active Credit Sales</h4>
            {profile.creditSales.length === 0 ? (
              <Empty text="No active credit sales found." />
            ) : (
              creditSales.map((sale) => (
                <CreditSaleCard key={String(sale.local_uuid)} sale={sale} expanded={expanded === String(sale.local_uuid)} onToggle={toggle(sale.local_uuid)} />
              ))
            )}
          </>
        )}
        {tab === 'credit-repayments' && (
          <>
            <h4>Repayments History</h4>
            {profile.creditRepayments.length === 0 ? (
              <Empty text="No repayments history found." />
            ) : (
              <LedgerTable kind="repayment" rows={profile.creditRepayments} customerName={name} />
            )}
          </>
        )}
        {tab === 'deposit-history' && (
          <>
            <h4>Customer Deposits History</h4>
            {profile.customerDeposits.length === 0 ? (
              <Empty text="No deposits found." />
            ) : (
              <LedgerTable kind="deposit" rows={profile.customerDeposits} customerName={name} />
            )}
          </>
        )}
        {tab === 'previous-credits' && (
          <>
            <h4>Previous Credit Repayments</h4>
            {profile.customerPreviousCreditPayments.length === 0 ? (
              <Empty text="No previous credit payment history found." />
            ) : (
              <LedgerTable kind="previous_credit_payment" rows={profile.customerPreviousCreditPayments} customerName={name} />
            )}
          </>
        )}
        {tab === 'shopping-history' && (
          <>
            <h4>Shopping History</h4>
            {profile.purchases.length === 0 ? (
              <Empty text="No purchases found." />
            ) : (
              purchases.map((sale) => (
                <PurchaseCard key={String(sale.local_uuid)} sale={sale} expanded={expanded === String(sale.local_uuid)} onToggle={toggle(sale.local_uuid)} />
              ))
            )}
          </>
        )}
      </div>
    </div>
  );
}
