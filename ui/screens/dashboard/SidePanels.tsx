/** The right column: financials and operations, referrals, the shift summary and the activity log. */
import { Fragment } from 'react';
import { Database, Gift } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { useStore, type ActivityEntry, type DashboardView } from '../../state';

type Row = { key: string; label: string; value: string; tone?: 'neg' | 'pos' };

function financialGroups(d: DashboardView): Row[][] {
  const f = d.financial ?? ({} as DashboardView['financial']);
  const dep = d.deposits ?? ({} as DashboardView['deposits']);
  const ops = d.operations ?? ({} as DashboardView['operations']);
  const lowStock = Number(ops.low_stock_count) || 0;
  return [
    [
      { key: 'expenses', label: 'Expenses', value: `-${formatMoney(f.expenses ?? 0)}`, tone: 'neg' },
      { key: 'credit_payments', label: 'Credit Payments Recv', value: formatMoney(f.credit_payments ?? 0), tone: 'pos' },
      { key: 'total_discounts', label: 'Discounts Offered', value: formatMoney(f.total_discounts ?? 0) },
      { key: 'total_sales_returns', label: 'Total Sales Returns', value: `-${formatMoney(f.total_returns ?? 0)}`, tone: 'neg' },
    ],
    [
      { key: 'deposit_sales', label: 'Deposit Sales', value: formatMoney(dep.deposit_sales ?? 0) },
      { key: 'today_deposit', label: "Today's New Deposits", value: formatMoney(dep.today_deposit ?? 0), tone: 'pos' },
      { key: 'total_deposit_balance', label: 'Total Deposit Pool', value: formatMoney(dep.total_deposit_balance ?? 0) },
      { key: 'credit_payments_by_deposit', label: 'Paid from Deposit', value: formatMoney(dep.credit_payments_by_deposit ?? 0) },
    ],
    [
      { key: 'restock_amount', label: 'Restock Cost', value: formatMoney(ops.restock_amount ?? 0) },
      { key: 'estimates_amount', label: 'Estimates Generated', value: formatMoney(ops.estimates_amount ?? 0) },
      { key: 'walk_in_count', label: 'Walk-in Count', value: String(Number(ops.walk_in_count) || 0) },
      { key: 'walk_in_count', label: 'Low Stock Alerts', value: `${lowStock} items`, tone: lowStock > 0 ? 'neg' : undefined },
    ],
  ];
}

export function FinancialsPanel({ dashboard, allows }: { dashboard: DashboardView; allows: (key: string) => boolean }) {
  const [first, deposits, last] = financialGroups(dashboard).map((group) => group.filter((row) => allows(row.key)));
  if (first.length + deposits.length + last.length === 0) return null;
  // A divider parts the first rows from the deposit rows, and the deposit rows from the last ones, when both sides are drawn.
  const parts: Array<Row[] | 'divider'> = [first];
  if (first.length > 0 && deposits.length > 0) parts.push('divider');
  parts.push(deposits);
  if (deposits.length > 0 && last.length > 0) parts.push('divider');
  parts.push(last);
  return (
    <section className="db-card">
      <h3 className="db-card-title">Financials &amp; Operations</h3>
      <dl className="db-list">
        {parts.map((part, i) =>
          part === 'divider' ? (
            <hr key={`d${i}`} className="db-divider" />
          ) : (
            <Fragment key={`g${i}`}>
              {part.map((row) => (
                <div key={row.label} className="db-list-row">
                  <dt>{row.label}</dt>
                  <dd className={row.tone}>{row.value}</dd>
                </div>
              ))}
            </Fragment>
          ),
        )}
      </dl>
    </section>
  );
}

export function ReferralPanel({ referral }: { referral: DashboardView['referral'] }) {
  if (!referral) return null;
  return (
    <section className="db-card db-referral">
      <h3 className="db-card-title small">
        <Gift size={16} /> AFFILIATE REFERRALS
      </h3>
      <dl className="db-list">
        <div className="db-list-row">
          <dt>Promo Code</dt>
          <dd className="db-promo">{String(referral.referral_code ?? '')}</dd>
        </div>
        <div className="db-list-row">
          <dt>Successful Registrations</dt>
          <dd>{Number(referral.successful_referrals) || 0} stores</dd>
        </div>
        <div className="db-list-row">
          <dt>Awaiting Verification</dt>
          <dd>{Number(referral.pending_referrals) || 0} pending</dd>
        </div>
      </dl>
    </section>
  );
}

export function ShiftSummary({ dashboard }: { dashboard: DashboardView }) {
  const f = dashboard.financial ?? ({} as DashboardView['financial']);
  const rows: Array<[string, unknown]> = [
    ['Total Expenses', f.expenses],
    ['Credit Repayments Recv', f.credit_payments],
    ['Discounts Offered', f.total_discounts],
    ['Returns Refunded', f.total_returns],
  ];
  return (
    <section className="db-card">
      <h3 className="db-card-title small">SHIFT SUMMARY</h3>
      <dl className="db-list">
        {rows.map(([label, value]) => (
          <div key={label} className="db-list-row">
            <dt>{label}</dt>
            <dd>{formatMoney(value ?? 0)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

/**
 * The till's activity lines. It reads them from the store itself, so a new
 * line (the local figures log two while they load) draws this list alone and
 * not the whole page with its charts.
 */
export function ActivityLog() {
  const entries: ActivityEntry[] = useStore((s) => s.activityLog);
  return (
    <section className="db-card db-log">
      <h3 className="db-card-title small">
        <Database size={16} /> LOCAL DATABASE ENGINE
      </h3>
      <ol className="db-log-lines">
        {entries.map((entry, i) => (
          <li key={`${entry.time}-${i}`}>
            <span className="db-log-time">[{entry.time}]</span> {entry.event}
          </li>
        ))}
      </ol>
    </section>
  );
}
