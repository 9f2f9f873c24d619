/**
 * The "Dashboard" page: draws the branch's figures as the last load left
 * them. Every block a cashier's settings may hide is drawn only when
 * `cashierAllows` passes for its key. Computes nothing and loads nothing by
 * itself except through the "Update" button and the branch choice.
 */
import { AlertTriangle } from 'lucide-react';
import { useStore } from '../../state';
import { BalanceCards } from './BalanceCards';
import { DashboardToolbar } from './DashboardToolbar';
import { InsightsPanel } from './InsightsPanel';
import { RevenueTiles } from './RevenueTiles';
import { SalesCharts } from './SalesCharts';
import { ActivityLog, FinancialsPanel, ReferralPanel, ShiftSummary } from './SidePanels';
import './dashboard.css';

/** The visibility key of the referral panel. */
export const REFERRAL_KEY = 'show_referrals';

export function DashboardPage() {
  const dashboard = useStore((s) => s.dashboard);
  const error = useStore((s) => s.dashboardError);
  // Re-drawn when the user or their settings change: the check reads the user and the stored settings.
  useStore((s) => s.user);
  useStore((s) => s.rightsVersion);
  const allows = (key: string) => useStore.getState().cashierAllows(key);
  return (
    <section className="page db-page">
      <DashboardToolbar />
      {error && (
        <div className="db-error" role="alert">
          <AlertTriangle size={18} /> {error}
        </div>
      )}
      <BalanceCards balances={dashboard.payment_balances ?? {}} allows={allows} />
      <div className="db-columns">
        <div className="db-column">
          <RevenueTiles dashboard={dashboard} allows={allows} />
          {allows('show_charts') && <SalesCharts chart={dashboard.chart ?? []} hourly={dashboard.hourly_sales ?? []} />}
          {allows('show_insights') && <InsightsPanel insights={dashboard.insights ?? []} rating={dashboard.healthRating} message={dashboard.healthMessage} />}
        </div>
        <div className="db-column side">
          <FinancialsPanel dashboard={dashboard} allows={allows} />
          {allows(REFERRAL_KEY) && <ReferralPanel referral={dashboard.referral} />}
          <ShiftSummary dashboard={dashboard} />
          <ActivityLog />
        </div>
      </div>
    </section>
  );
}
