/**
 * The Settings page's backup handlers: "Back up now", "Change folder…" and
 * the restores. A restore asks first; the host then shows its own dialog,
 * swaps the database and reloads the page. A refused file changes nothing and
 * its reason is shown as the host words it.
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
 * Restores one file after the user confirms (naming the backup's time and
 * counts when it was picked from the list). Returns the refusal text, or ''
 * when the restore went ahead (the page is about to reload) or was cancelled.
 * The host reloads the page a moment after a restore; should that reload not
 * come, the page reloads itself after `RELOAD_FALLBACK_MS`, so it
 * never works on with the connection the host closed.
 */
export async function restoreFile(file: string, options: RestoreOptions = {}): Promise<string> {
  const { listed, confirmRestore = (t: string) => window.confirm(t), reloadPage = () => window.location.reload() } = options;
  const what = listed
    ? `the backup taken ${backupTimeText(listed.taken_at)} (${listed.sales.toLocaleString('en-NG')} sales, ` +
      `${listed.unsynced.toLocaleString('en-NG')} records not uploaded)?\n${file}`
    : `\n${file}?`;
  const question =
    `Restore the till's records from ${what}\n\n` +
    'Everything recorded after this backup and not yet uploaded will be replaced. ' +
    'The current database is kept aside as a backup of its own.';
  if (!confirmRestore(question)) return '';
  const outcome = await store().restoreFromBackup(file);
  if (!outcome.ok) {
    store().showToast(`Restore refused: ${outcome.message}`, 'error');
    return outcome.message;
  }
  store().showToast('Backup restored. The till is reloading…', 'success');
  setTimeout(reloadPage, RELOAD_FALLBACK_MS);
  return '';
}

/** "Choose a file…": the system's file chooser, then `restoreFile`. */
export async function restoreChosenFile(options: Omit<RestoreOptions, 'listed'> = {}): Promise<string> {
  const file = await store().pickBackupFile();
  if (!file) return '';
  return restoreFile(file, options);
}
