/** The heading and the filter form: branch and staff for administrators, timeframe, dates and "Update". */
import type { FormEvent } from 'react';
import { RefreshCw } from 'lucide-react';
import { isAdministrator } from '../../state';
import { useStore } from '../../state';

export function DashboardToolbar() {
  const user = useStore((s) => s.user);
  const branches = useStore((s) => s.branches);
  const switching = useStore((s) => s.branchSwitching);
  const activeBranch = useStore((s) => s.activeBranch);
  const filters = useStore((s) => s.dashboardFilters);
  const loading = useStore((s) => s.dashboardLoading);
  const setFilters = useStore((s) => s.setDashboardFilters);
  const admin = isAdministrator(user);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void useStore.getState().fetchDashboard(useStore.getState().activeBranch);
  };
  return (
    <header className="db-toolbar">
      <div>
        <h2>Shop Intelligence Dashboard</h2>
        <p>Real-time telemetry and analytics</p>
      </div>
      <form className="db-filters" onSubmit={submit}>
        {admin && branches.length > 0 && (
          <label>
            <span>Branch</span>
            <select value={String(activeBranch)} disabled={switching} aria-busy={switching} onChange={(e) => void useStore.getState().switchBranch(Number(e.target.value))}>
              {branches.map((b) => (
                <option key={String(b.id)} value={String(b.id)}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          <span>Timeframe</span>
          <select value={filters.dateType} onChange={(e) => setFilters({ dateType: e.target.value === 'range' ? 'range' : 'single' })}>
            <option value="single">Single Date</option>
            <option value="range">Date Range</option>
          </select>
        </label>
        <label>
          <span>Start</span>
          <input type="date" value={filters.startDate} onChange={(e) => setFilters({ startDate: e.target.value })} />
        </label>
        {filters.dateType === 'range' && (
          <label>
            <span>End</span>
            <input type="date" value={filters.endDate} onChange={(e) => setFilters({ endDate: e.target.value })} />
          </label>
        )}
        {admin && (
          <label>
            <span>Staff</span>
            <select value={filters.staff} onChange={(e) => setFilters({ staff: e.target.value })}>
              <option value="all">All Team</option>
              {user?.id !== undefined && <option value={String(user.id)}>{`${user.name ?? ''} (Me)`}</option>}
            </select>
          </label>
        )}
        <button type="submit" className="tw-button primary" disabled={loading}>
          <RefreshCw size={16} className={loading ? 'tw-spin' : undefined} /> {loading ? 'Syncing...' : 'Update'}
        </button>
      </form>
    </header>
  );
}
