/**
 * The Settings page's backup handlers: "Back up now", "Change folder…" and
 * the restores. A restore asks first, naming what the till would lose; the
 * host then swaps the database and reloads the page. A refused file changes
 * nothing and its reason is shown as the host words it.
 */
import type { BackupInfo } from '../../data/backup';
import { store } from '../../state';

/** Formats a size in bytes as "1.2 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** A backup's time in the shop's local time, e.g. "15 Dec 2026, 14:05". */
export function backupTimeText(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleString('en-GB', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/** How the restore list names each kind of backup. */
export function backupKindText(kind: string): string {
  switch (kind) {
    case 'daily':
      return 'Daily';
    case 'session':
      return 'At sign-out or sync';
    case 'manual':
      return 'Back up now';
    case 'before-restore':
      return 'Before a restore';
    default:
      return 'Other file';
  }
}

/** "Back up now". */
export async function backUpNow(): Promise<void> {
  const info = await store().backUp('manual');
  if (info) store().showToast(`Backup saved to ${info.file}`, 'success');
  else if (store().backupError) store().showToast(`Backup failed: ${store().backupError}`, 'error');
}

/** How long the page waits for the host's reload after a restore before it reloads itself. */
export const RELOAD_FALLBACK_MS = 5000;

export interface RestoreOptions {
  /** The list's entry of the file, when it was picked from the list. */
  listed?: BackupInfo;
  /** Asks the question; the page's confirmation dialog unless given. */
  confirmRestore?: (text: string) => boolean;
  /** Reloads the page; `location.reload` unless given. */
  reloadPage?: () => void;
}

/**
 * The restore's question: the backup (its time and counts when it was picked
 * from the list), how many records on the till now are not yet uploaded and
 * would be replaced, and the folder where the current database is kept first.
 */
export function restoreQuestion(file: string, listed: BackupInfo | undefined, pending: number, folder: string): string {
  const what = listed
    ? `the backup taken ${backupTimeText(listed.taken_at)} (${listed.sales.toLocaleString('en-NG')} sales, ` +
      `${listed.unsynced.toLocaleString('en-NG')} records not uploaded)?\n${file}`
    : `\n${file}?`;
  const unsent =
    pending > 0
      ? `This till now holds ${pending.toLocaleString('en-NG')} record${pending === 1 ? '' : 's'} not yet uploaded to the cloud. ` +
        'The backup replaces them: they will not be uploaded from this till.'
      : 'Every record on this till has been uploaded to the cloud.';
  return (
    `Restore the till's records from ${what}\n\n` +
    `${unsent}\n\n` +
    'The current database is kept first, as a "before-restore" backup (a file named tillwise-…-before-restore.db), ' +
    `in ${folder || 'the backups folder beside the database'}.`
  );
}

/**
 * Restores one file after the user confirms (see `restoreQuestion`). Returns
 * the refusal text, or '' when the restore went ahead (the page is about to
 * reload) or was cancelled.
 * The host reloads the page a moment after a restore; should that reload not
 * come, the page reloads itself after `RELOAD_FALLBACK_MS`, so it
 * never works on with the connection the host closed.
 */
export async function restoreFile(file: string, options: RestoreOptions = {}): Promise<string> {
  const { listed, confirmRestore = (t: string) => window.confirm(t), reloadPage = () => window.location.reload() } = options;
  const { pendingCount, backupFolder } = store();
  if (!confirmRestore(restoreQuestion(file, listed, pendingCount, backupFolder))) return '';
  const outcome = await store().restoreFromBackup(file);
  if (!outcome.ok) {
    store().showToast(`Restore refused: ${outcome.message}`, 'error');
    return outcome.message;
  }
  const kept = backupFolder ? ` The records it replaced are kept as a "before-restore" backup in ${backupFolder}.` : '';
  store().showToast(`Backup restored.${kept} The till is reloading…`, 'success');
  setTimeout(reloadPage, RELOAD_FALLBACK_MS);
  return '';
}

/** "Choose a file…": the system's file chooser, then `restoreFile`. */
export async function restoreChosenFile(options: Omit<RestoreOptions, 'listed'> = {}): Promise<string> {
  const file = await store().pickBackupFile();
  if (!file) return '';
  return restoreFile(file, options);
}
