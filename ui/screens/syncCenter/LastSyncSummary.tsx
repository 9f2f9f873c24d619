/** The banner of what the last manual sync or branch switch uploaded and downloaded. */
import { CloudDownload, CloudUpload } from 'lucide-react';
import { useStore } from '../../state';

function Failed({ count }: { count: number }) {
  return count > 0 ? <span className="text-danger"> ({count} failed)</span> : null;
}

export function LastSyncSummary() {
  const summary = useStore((s) => s.lastSyncSummary);
  if (!summary) return null;
  const { pull, push } = summary;
  return (
    <section className="card sync-summary" aria-label="Last Sync Summary">
      <div className="sync-summary-head">
        <h3>Last Sync Summary</h3>
        <span className="muted">{summary.timestamp}</span>
      </div>
      <div className="sync-summary-columns">
        {push && (
          <div className="sync-summary-column">
            <h4>
              <CloudUpload size={16} aria-hidden /> Uploaded to Server
            </h4>
            <p>
              Customers: {push.customersSynced} synced
              <Failed count={push.customersFailed} />
            </p>
            <p>
              Transactions: {push.txSynced} synced
              <Failed count={push.txFailed} />
            </p>
          </div>
        )}
        {pull && (
          <div className="sync-summary-column">
            <h4>
              <CloudDownload size={16} aria-hidden /> Downloaded from Server
            </h4>
            <p>Products: {pull.products} loaded</p>
            <p>Customers: {pull.customers} loaded</p>
            <p>Expenses: {pull.expenses} loaded</p>
            <p>Sales History: {pull.sales} loaded</p>
            <p>Returns History: {pull.returns} loaded</p>
            <p>Estimates: {pull.estimates} loaded</p>
            <p>Credit Repayments: {pull.payments} loaded</p>
          </div>
        )}
      </div>
    </section>
  );
}
