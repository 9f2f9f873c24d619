/**
 * The Settings page's backup card: the last backup, the folder, "Back up now"
 * and, for an administrator, the folder choice and the restores.
 */
import { AlertTriangle, DatabaseBackup, FolderOpen, HardDriveDownload, Lock, RotateCcw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isAdministrator, useStore } from '../../state';
import { backUpNow, backupKindText, backupTimeText, restoreChosenFile, restoreFile, sizeText } from './backup';
import type { BackupInfo } from '../../data/backup';
import './backup.css';

export function BackupSection() {
  const available = useStore((s) => s.backupAvailable);
  const folder = useStore((s) => s.backupFolder);
  const backups = useStore((s) => s.backups);
  const last = useStore((s) => s.lastBackup);
  const error = useStore((s) => s.backupError);
  const busy = useStore((s) => s.backupBusy);
  const loadBackups = useStore((s) => s.loadBackups);
  const changeBackupFolder = useStore((s) => s.changeBackupFolder);
  const admin = useStore((s) => isAdministrator(s.user));
  const [listOpen, setListOpen] = useState(false);
  const [refusal, setRefusal] = useState('');
  const restoreArea = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void loadBackups();
  }, [loadBackups]);

  // The list opens below the fold on a small screen: bring it into view.
  useEffect(() => {
    if (listOpen) restoreArea.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [listOpen, backups.length]);

  const title = (
    <h3 className="card-title">
      <DatabaseBackup size={18} aria-hidden /> Backups
    </h3>
  );

  if (available === false) {
    return (
      <div className="card settings-card backup-section" aria-label="Backups">
        {title}
        <p className="muted">Backups need the TillWise desktop program.</p>
      </div>
    );
  }

  const restore = async (run: () => Promise<string>) => {
    setRefusal('');
    setRefusal(await run());
  };

  return (
    <div className="card settings-card backup-section" aria-label="Backups">
      {title}
      <dl className="backup-facts">
        <dt>Last backup</dt>
        <dd data-testid="last-backup" title={last?.file}>
          {last ? `${backupTimeText(last.taken_at)} — ${last.name}` : 'No backup yet'}
        </dd>
        <dt>Folder</dt>
        <dd data-testid="backup-folder">{folder || 'backups beside the database'}</dd>
      </dl>
      {error && (
        <p className="form-error" role="alert">
          <AlertTriangle size={14} aria-hidden /> Last backup failed: {error}
        </p>
      )}
      <div className="backup-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void backUpNow()}>
          <HardDriveDownload size={16} aria-hidden /> Back up now
        </button>
        {admin && (
          <>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void changeBackupFolder()}>
              <FolderOpen size={16} aria-hidden /> Change folder…
            </button>
            <button
              type="button"
              className="btn btn-secondary"
              disabled={busy}
              aria-expanded={listOpen}
              onClick={() => {
                setListOpen(!listOpen);
                if (!listOpen) void loadBackups();
              }}
            >
              <RotateCcw size={16} aria-hidden /> Restore from backup…
            </button>
          </>
        )}
      </div>
      {!admin && (
        <p className="muted backup-admin-note">
          <Lock size={14} aria-hidden /> Restoring a backup and choosing the backup folder are for an administrator.
        </p>
      )}
      {refusal && (
        <p className="form-error" role="alert">
          Restore refused: {refusal}
        </p>
      )}
      {admin && listOpen && (
        <div className="backup-restore" ref={restoreArea}>
          {backups.length === 0 ? (
            <p className="muted">No backups in this folder.</p>
          ) : (
            <table className="backup-list" aria-label="Backups in the folder">
              <thead>
                <tr>
                  <th>Taken</th>
                  <th>Size</th>
                  <th>Sales</th>
                  <th>Not uploaded</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {backups.map((b) => (
                  <tr key={b.file} data-kind={b.kind || 'other'}>
                    <td title={b.file}>
                      <TakenAt iso={b.taken_at} />
                      <span className="backup-kind">{backupKindText(b.kind)}</span>
                    </td>
                    <td className="nowrap">{sizeText(b.size)}</td>
                    <td>{b.sales.toLocaleString('en-NG')}</td>
                    <td>{b.unsynced.toLocaleString('en-NG')}</td>
                    <td>
                      <button type="button" className="btn btn-secondary btn-small" disabled={busy} onClick={() => void restore(() => restoreFile(b.file, { listed: b }))}>
                        Restore
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void restore(() => restoreChosenFile())}>
            <FolderOpen size={16} aria-hidden /> Choose a file…
          </button>
        </div>
      )}
    </div>
  );
}

/** A backup's date and time, each kept on one line, so a narrow list wraps between them only; the kind goes below. */
function TakenAt({ iso }: { iso: BackupInfo['taken_at'] }) {
  const text = backupTimeText(iso);
  const cut = text.lastIndexOf(', ');
  if (cut < 0) return <span className="nowrap">{text}</span>;
  return (
    <>
      <span className="nowrap">{text.slice(0, cut)},</span> <span className="nowrap">{text.slice(cut + 2)}</span>
    </>
  );
}
