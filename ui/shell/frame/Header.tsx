/** The workspace header: breadcrumbs, then the branch, network, sync and theme widgets. */
import { ChevronRight, DatabaseBackup, Moon, RefreshCw, Store, Sun } from 'lucide-react';
import { syncNow } from '../../state/actions/sync';
import { useStore } from '../../state';
import { backupWarning } from '../../state/slices/backup';
import type { Branch, SessionUser, SyncProgress } from '../../state/types';

/** The active branch's name from the list, else the user's branch name, else "Main Branch". */
export function activeBranchName(branches: Branch[], active: unknown, user: SessionUser | null): string {
  const found = branches.find((b) => String(b.id) === String(active));
  return found?.name || user?.branch?.name || 'Main Branch';
}

/** "credit_payments" → "Credit payments". */
export function kindLabel(kind: string): string {
  const words = kind.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** "Products 1,200 / 20,000" for a running download. */
export function progressText(progress: SyncProgress): string {
  const kind = kindLabel(progress.kind);
  return `${kind} ${progress.done.toLocaleString('en-NG')} / ${progress.total.toLocaleString('en-NG')}`;
}

/** The running download's progress: its own component, so a new figure redraws this text alone. */
function SyncProgressText() {
  const progress = useStore((s) => s.syncProgress);
  return progress ? <span className="sync-progress-text">{progressText(progress)}</span> : null;
}

export function Header() {
  const page = useStore((s) => s.page);
  const branches = useStore((s) => s.branches);
  const activeBranch = useStore((s) => s.activeBranch);
  const user = useStore((s) => s.user);
  const online = useStore((s) => s.online);
  const cloudReachable = useStore((s) => s.cloudReachable);
  const syncStatus = useStore((s) => s.syncStatus);
  const pendingCount = useStore((s) => s.pendingCount);
  const theme = useStore((s) => s.theme);
  const toggleTheme = useStore((s) => s.toggleTheme);
  const syncing = syncStatus === 'syncing';
  const backupAvailable = useStore((s) => s.backupAvailable);
  const backupError = useStore((s) => s.backupError);
  const backupStale = useStore((s) => s.backupStale);
  const setPage = useStore((s) => s.setPage);
  const backupAlert = backupWarning({ backupAvailable, backupError, backupStale });

  return (
    <header className="workspace-header">
      <nav className="breadcrumbs" aria-label="Breadcrumb">
        <span className="crumb-lead">TillWise POS</span>
        <ChevronRight size={14} aria-hidden className="crumb-sep crumb-lead" />
        <span className="crumb-lead">Terminal #01</span>
        <ChevronRight size={14} aria-hidden className="crumb-sep crumb-lead" />
        <strong className="crumb-current">{page}</strong>
      </nav>
      <div className="header-widgets">
        {backupAlert && (
          <button type="button" className="header-widget header-backup-warning" role="status" title={backupAlert} onClick={() => setPage('Settings')}>
            <DatabaseBackup size={16} aria-hidden />
            <span>{backupAlert}</span>
          </button>
        )}
        <div className="header-widget" title="Current Active Branch">
          <Store size={16} aria-hidden />
          <span>{activeBranchName(branches, activeBranch, user)}</span>
        </div>
        <div className="header-widget header-network" title="Network Connection Status">
          <span className={`network-dot ${!online ? 'offline' : cloudReachable ? 'online' : 'unreachable'}${syncing ? ' busy' : ''}`} aria-hidden />
          {!online ? (
            <span>Offline</span>
          ) : cloudReachable ? (
            <span>Online</span>
          ) : (
            <span title="The cloud did not answer the last request; it shows reachable again once a request succeeds">
              <span className="network-online">Online · </span>cloud unreachable
            </span>
          )}
        </div>
        <button
          type="button"
          className={`header-widget header-sync${syncing ? ' is-syncing' : ''}`}
          title="Synchronize (Upload offline queue & download cloud catalog)"
          aria-disabled={syncing}
          onClick={() => void syncNow()}
        >
          <RefreshCw size={16} className={syncing ? 'spin' : ''} aria-hidden />
          <span className="sync-label">{syncing ? 'Syncing...' : 'Sync Products'}</span>
          {syncing && <SyncProgressText />}
          {pendingCount > 0 && (
            <span className="sync-badge" title={`${pendingCount} transactions queued offline`}>
              {pendingCount}
            </span>
          )}
        </button>
        <button
          type="button"
          className="header-widget header-theme"
          title={`Switch to ${theme === 'light' ? 'Dark' : 'Light'} Mode`}
          aria-label={`Switch to ${theme === 'light' ? 'Dark' : 'Light'} Mode`}
          onClick={toggleTheme}
        >
          {theme === 'light' ? <Moon size={18} className="icon-purple" /> : <Sun size={18} className="icon-warning" />}
        </button>
      </div>
    </header>
  );
}
