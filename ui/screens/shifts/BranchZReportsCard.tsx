/**
 * "Z reports of every till": the branch's closed shifts from all its tills,
 * as the cloud keeps them (read after each download and on demand), for an
 * administrator: till, cashier, times, expected, counted, over or short.
 */
import { CloudDownload, RefreshCw } from 'lucide-react';
import { useEffect } from 'react';
import { formatMoney } from '../../data/money';
import { useStore } from '../../state';
import { branchReportsKey, refreshBranchZReports, useBranchZReports } from '../../state/actions/branchShifts';
import { shownTime } from './shiftTime';
import './branchReports.css';

/** "short ₦500.00", "over ₦20.00" or "balanced", and the tone it is shown in. */
export function overShortText(value: number): { text: string; tone: string } {
  if (!Number.isFinite(value) || Math.abs(value) < 0.005) return { text: 'balanced', tone: 'text-success' };
  return value < 0 ? { text: `short ${formatMoney(-value)}`, tone: 'text-danger' } : { text: `over ${formatMoney(value)}`, tone: 'text-warning' };
}

export function BranchZReportsCard() {
  const user = useStore((s) => s.user);
  const branch = useStore((s) => s.activeBranch);
  const { reports, forKey, readAt, thisTill, loading, message } = useBranchZReports();
  const key = branchReportsKey(user?.id, branch);
  const mine = forKey === key;
  const shown = mine ? reports : [];

  useEffect(() => {
    // A list read for another administrator or branch is not shown: read this one.
    if (useBranchZReports.getState().forKey !== key) void refreshBranchZReports(branch);
  }, [key, branch]);

  return (
    <div className="card sh-card" aria-label="Z reports of every till">
      <div className="bzr-head">
        <h3 className="card-title">
          <CloudDownload size={18} aria-hidden /> Z reports of every till in this branch
        </h3>
        <button type="button" className="tw-button" disabled={loading} onClick={() => void refreshBranchZReports(branch)}>
          <RefreshCw size={16} className={loading ? 'tw-spin' : undefined} aria-hidden /> Reload from the cloud
        </button>
      </div>
      <p className="sh-hint">
        {mine && readAt ? `As the cloud held them at ${shownTime(readAt)}; read again after every download.` : 'Read from the cloud after every download.'}
      </p>
      {message && (
        <p className="sh-error" role="alert">
          {message}
        </p>
      )}
      {mine && readAt && shown.length === 0 ? (
        <p className="sh-hint">No till of this branch has sent a Z report yet.</p>
      ) : shown.length > 0 ? (
        <div className="sh-table-wrap">
          <table className="data-table sh-table bzr-table">
            <thead>
              <tr>
                <th>Till</th>
                <th>No.</th>
                <th>Cashier</th>
                <th>Opened</th>
                <th>Closed</th>
                <th className="num">Expected</th>
                <th className="num">Counted</th>
                <th>Over / short</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((r) => {
                const { text, tone } = overShortText(Number(r.over_short));
                return (
                  <tr key={r.local_uuid}>
                    <td className="nowrap" title={r.till_uuid} data-label="Till">
                      {r.till_uuid === thisTill ? 'This till' : `Till ${r.till_uuid.slice(0, 8)}`}
                    </td>
                    <td data-label="No.">{r.z_number}</td>
                    <td data-label="Cashier">{r.user_name ?? `User ${r.user_id}`}</td>
                    <td className="nowrap" data-label="Opened">{shownTime(r.opened_at)}</td>
                    <td className="nowrap" data-label="Closed">{shownTime(r.closed_at)}</td>
                    <td className="num nowrap" data-label="Expected">{formatMoney(r.expected_cash)}</td>
                    <td className="num nowrap" data-label="Counted">{formatMoney(r.counted_cash)}</td>
                    <td className={`nowrap ${tone}`} data-label="Over / short">{text}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      ) : null}
    </div>
  );
}
