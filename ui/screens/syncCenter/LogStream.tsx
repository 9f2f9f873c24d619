/** "SQLite Local Log Stream": the activity log, newest first, in a terminal-style card. */
import { Terminal } from 'lucide-react';
import { useStore } from '../../state';

export function LogStream() {
  const log = useStore((s) => s.activityLog);
  const syncStatus = useStore((s) => s.syncStatus);
  return (
    <section className="log-stream" aria-label="SQLite Local Log Stream">
      <header className="log-stream-head">
        <span>
          <Terminal size={16} aria-hidden /> SQLite Local Log Stream
        </span>
        <span className={`log-status status-${syncStatus}`}>{syncStatus.toUpperCase()}</span>
      </header>
      <ol className="log-stream-body">
        {log.map((entry, index) => (
          <li key={`${index}-${entry.time}`}>
            <span className="log-time">[{entry.time}]</span> {entry.event}
          </li>
        ))}
      </ol>
    </section>
  );
}
