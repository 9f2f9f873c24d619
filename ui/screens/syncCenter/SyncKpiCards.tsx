/** The three figure cards: the network link, the queued records and the last sync time. */
import { Clock, Database, Wifi } from 'lucide-react';
import { lastSyncTime } from '../../state/actions/sync';
import { useStore } from '../../state';

export function SyncKpiCards() {
  const pendingCount = useStore((s) => s.pendingCount);
  useStore((s) => s.syncStatus);
  const online = useStore((s) => s.online);
  return (
    <div className="sync-kpi-grid">
      <div className="sync-kpi-card card">
        <div className="kpi-label">
          <Wifi size={18} aria-hidden /> Network Terminal Connection
        </div>
        <div className="kpi-status">
          <span className={`status-dot-glowing ${online ? 'online' : 'offline'}`} aria-hidden />
          <strong>{online ? 'ONLINE (Cloud Connected)' : 'OFFLINE (SQLite Registry Mode)'}</strong>
        </div>
        <p className="kpi-note">Dynamic channel monitoring switches database reads/writes seamlessly.</p>
      </div>
      <div className="sync-kpi-card card">
        <div className="kpi-label">
          <Database size={18} aria-hidden /> Queued Offline Transactions
        </div>
        <div className="kpi-value">
          <span className={pendingCount > 0 ? 'text-danger' : 'text-success'} data-testid="pending-count">
            {pendingCount}
          </span>{' '}
          <span className="kpi-unit">records queued</span>
        </div>
        <p className="kpi-note">Sales, returns, and repayments recorded locally wait here to sync.</p>
      </div>
      <div className="sync-kpi-card card">
        <div className="kpi-label">
          <Clock size={18} aria-hidden /> Last Database Sync Time
        </div>
        <div className="kpi-time">{lastSyncTime()}</div>
        <p className="kpi-note">Last timestamp of cloud catalog update check.</p>
      </div>
    </div>
  );
}
