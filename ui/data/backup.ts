/**
 * Backups of the till's database, taken and restored by the host.
 *
 * Thin typed wrappers over the host's bridge commands; every failure
 * rejects with the host's plain text (a refused restore says why, for the
 * shop to read). Paths are absolute; a missing `folder` means the default
 * "backups" folder beside the database.
 */
import { invoke } from './bridge';

/**
 * The kinds of backup the till takes: the schedule's "daily" one, "manual"
 * ("Back up now") and "session" (at sign-out and after a manual download).
 * The host keeps the newest daily backup of each day for 14 days, and the
 * 10 newest of each other kind.
 */
export type BackupKind = 'daily' | 'manual' | 'session';

/** One backup file, with counts read from the copy itself. */
export interface BackupInfo {
  file: string;
  name: string;
  /** A `BackupKind`, "before-restore", or "" for a file not named by the till. */
  kind: string;
  /** ISO 8601 UTC time the backup was taken. */
  taken_at: string;
  size: number;
  sales: number;
  /** Rows not yet accepted by the cloud (sync_status 0), over every table. */
  unsynced: number;
}

export interface BackupList {
  folder: string;
  backups: BackupInfo[];
}

export interface RestoreOutcome {
  restored: BackupInfo;
  /** The database as it was before, kept as a "before-restore" backup; null when there was none. */
  kept: string | null;
}

/** Takes a backup ("backup_take"); the host then rotates that kind's files. */
export function takeBackup(kind: BackupKind, folder?: string): Promise<BackupInfo> {
  return invoke<BackupInfo>('backup_take', folder ? { kind, folder } : { kind });
}

/** Lists the backups in a folder, newest first ("backup_list"). */
export function listBackups(folder?: string): Promise<BackupList> {
  return invoke<BackupList>('backup_list', folder ? { folder } : {});
}

/** Checks that a file could be restored, changing nothing ("backup_check"). */
export function checkBackup(file: string): Promise<BackupInfo> {
  return invoke<BackupInfo>('backup_check', { file });
}

/**
 * Restores a backup over the till's database ("backup_restore"). The host
 * closes the database first and reloads the page a moment after this
 * resolves, so nothing should run after it but a notice.
 */
export function restoreBackup(file: string, folder?: string): Promise<RestoreOutcome> {
  return invoke<RestoreOutcome>('backup_restore', folder ? { file, folder } : { file });
}

/** The system's folder chooser; null when cancelled ("backup_choose_folder"). */
export function chooseBackupFolder(title?: string): Promise<string | null> {
  return invoke<string | null>('backup_choose_folder', title ? { title } : {});
}

/** The system's file chooser for a backup file; null when cancelled ("backup_choose_file"). */
export function chooseBackupFile(folder?: string): Promise<string | null> {
  return invoke<string | null>('backup_choose_file', folder ? { folder } : {});
}
