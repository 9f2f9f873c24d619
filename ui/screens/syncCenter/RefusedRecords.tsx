/** Records the cloud refused: they stay queued, and the shop sees which ones and why. */
import { Ban } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { useStore } from '../../state';

export function RefusedRecords() {
  const refused = useStore((s) => s.refusedRecords);
  if (refused.length === 0) return null;
  return (
    <section className="card refused-records" aria-label="Records the cloud refused">
      <h3 className="card-title text-danger">
        <Ban size={18} aria-hidden /> Records the cloud refused ({refused.length})
      </h3>
      <p className="muted">These stay queued on this till and go again with the next upload. Correct the cause shown, then sync.</p>
      <table className="data-table">
        <thead>
          <tr>
            <th>Kind</th>
            <th>Time</th>
            <th>Amount</th>
            <th>Reason</th>
          </tr>
        </thead>
        <tbody>
          {refused.map((record) => (
            <tr key={`${record.kind}-${record.localKey}`}>
              <td>{record.kind.replace(/_/g, ' ')}</td>
              <td>{new Date(record.time).toLocaleString()}</td>
              <td>{record.amount === null ? '—' : formatMoney(record.amount)}</td>
              <td>{record.reason}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
