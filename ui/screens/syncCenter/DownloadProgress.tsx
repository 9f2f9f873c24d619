/** How far the running (or the last) download has come, per kind: records merged of records received. */
import { useStore } from '../../state';

export function DownloadProgress() {
  const kinds = useStore((s) => s.syncProgressKinds);
  const syncing = useStore((s) => s.syncStatus === 'syncing');
  if (kinds.length === 0) return null;
  return (
    <section className="card download-progress" aria-label="Download progress">
      <h3 className="card-title">{syncing ? 'Downloading from the cloud…' : 'Last download'}</h3>
      <ul>
        {kinds.map((entry) => {
          const share = entry.total > 0 ? Math.min(100, Math.round((entry.done / entry.total) * 100)) : 100;
          return (
            <li key={entry.kind} className="progress-row">
              <span className="progress-kind">{entry.kind.replace(/_/g, ' ')}</span>
              <span className="progress-bar" role="progressbar" aria-label={entry.kind} aria-valuenow={entry.done} aria-valuemin={0} aria-valuemax={entry.total}>
                <span className="progress-fill" style={{ width: `${share}%` }} />
              </span>
              <span className="progress-count">
                {entry.done.toLocaleString('en-NG')} of {entry.total.toLocaleString('en-NG')}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
