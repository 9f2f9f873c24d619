/** The manual pull and push buttons, and the storage totals of the whole till. */
import { HardDrive, RefreshCw, Zap } from 'lucide-react';
import { useStore } from '../../state';
import { manualSyncPull, manualSyncPush } from '../../state/actions/sync';

export function SyncOperations() {
  const syncStatus = useStore((s) => s.syncStatus);
  const pendingCount = useStore((s) => s.pendingCount);
  const productsCached = useStore((s) => s.productsCached);
  const registeredCustomers = useStore((s) => s.registeredCustomers);
  const totalSavedTransactions = useStore((s) => s.totalSavedTransactions);
  const online = useStore((s) => s.online);
  const syncing = syncStatus === 'syncing';
  return (
    <div className="sync-operations">
      <section className="card">
        <h3 className="card-title">Manual Sync Procedures</h3>
        <p className="muted">Trigger manual synchronization task loops to synchronize local registers with cloud servers:</p>
        <div className="sync-buttons">
          <button type="button" className="btn btn-primary btn-large btn-block" disabled={syncing || !online} onClick={() => void manualSyncPull()}>
            <RefreshCw size={20} className={syncing ? 'spin-slow' : ''} aria-hidden /> PULL CLOUD CATALOG (Sync Download)
          </button>
          <button
            type="button"
            className="btn btn-secondary btn-large btn-block"
            disabled={syncing || pendingCount === 0 || !online}
            onClick={() => void manualSyncPush()}
          >
            <Zap size={20} aria-hidden /> PUSH OFFLINE QUEUE (Sync Upload)
          </button>
        </div>
        {!online && <p className="text-danger">Offline: Manual sync triggers are disabled until server connection is restored.</p>}
      </section>
      <section className="card">
        <h3 className="card-title">
          <HardDrive size={18} aria-hidden /> Global Storage Summary
        </h3>
        <dl className="storage-summary">
          <div>
            <dt>Products Cached:</dt>
            <dd>{productsCached}</dd>
          </div>
          <div>
            <dt>Registered Customers:</dt>
            <dd>{registeredCustomers}</dd>
          </div>
          <div>
            <dt>Total Saved Transactions:</dt>
            <dd>{totalSavedTransactions}</dd>
          </div>
        </dl>
      </section>
    </div>
  );
}
