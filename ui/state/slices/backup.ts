/**
 * Backups of the till's database: the last backup, the chosen folder, the
 * list a restore picks from, and the daily schedule. Restoring a backup and
 * choosing the folder are an administrator's; anybody may back up.
 *
 * The host takes every backup on a connection of its own, so none of these
 * calls runs inside the interface's write block; a checkout waits for at most
 * one of the host's page-sized backup steps. Where no host answers (tests
 * without one, a browser during development) the slice says so and stays
 * quiet.
 */
import {
  chooseBackupFile,
  chooseBackupFolder,
  listBackups,
  restoreBackup,
  takeBackup,
  type BackupInfo,
} from '../../data/backup';
import { getDatabase } from '../../data/connection';
import { failureText } from '../../data/failure';
import { forgetStockRows } from '../../data/stockRows';
import { STORAGE_KEYS, readStored, removeStored, writeStored } from '../../data/storageKeys';
import { writeAudit } from '../actions/auditWrite';
import { isAdministrator } from '../cashierAllows';
import type { BackupSlice, SliceCreator } from '../types';

export const DAY_MS = 24 * 60 * 60 * 1000;
/** How often the schedule looks whether a daily backup is due. */
export const BACKUP_CHECK_INTERVAL_MS = 60 * 60 * 1000;
/** The header warns when the last good backup is older than this. */
export const BACKUP_STALE_MS = 2 * DAY_MS;

/** True when the failure means no host answers backup commands. */
export function isNoHost(error: unknown): boolean {
  const text = failureText(error);
  return /host bridge not available|unknown command|backup_\w+.*not (found|available|supported)/i.test(text);
}

/** Milliseconds since the backup was taken; Infinity for none or an unreadable time. */
export function backupAge(backup: BackupInfo | null, now: number): number {
  if (!backup) return Infinity;
  const taken = Date.parse(backup.taken_at);
  return Number.isNaN(taken) ? Infinity : now - taken;
}

/** The newest backup of a list (by time taken), or null. */
function newest(backups: BackupInfo[]): BackupInfo | null {
  let best: BackupInfo | null = null;
  for (const b of backups) if (!best || Date.parse(b.taken_at) > Date.parse(best.taken_at)) best = b;
  return best;
}

/** The UTC calendar day of a time, "YYYY-MM-DD"; '' for an unreadable one. */
function utcDay(time: number): string {
  return Number.isNaN(time) ? '' : new Date(time).toISOString().slice(0, 10);
}

/**
 * Whether the day of `now` (UTC) still lacks its daily backup. The host keeps
 * one daily backup a day, so backups of the other kinds (sign-outs, "Back up
 * now") never stand in for it.
 */
export function dailyBackupDue(backups: BackupInfo[], now: number): boolean {
  const today = utcDay(now);
  return !backups.some((b) => b.kind === 'daily' && utcDay(Date.parse(b.taken_at)) === today);
}

/** Refusals for a user who is not an administrator. */
export const ADMIN_ONLY = {
  restore: 'Only an administrator can restore a backup.',
  folder: 'Only an administrator can choose the backup folder.',
} as const;

function chosenFolder(): string | undefined {
  const stored = readStored(STORAGE_KEYS.backupFolder);
  return stored ? stored : undefined;
}

let scheduleTimer: ReturnType<typeof setInterval> | null = null;

export const createBackupSlice: SliceCreator<BackupSlice> = (set, get) => ({
  backupAvailable: null,
  backupFolder: '',
  backups: [],
  lastBackup: null,
  backupError: '',
  backupBusy: false,
  backupStale: false,

  loadBackups: async () => {
    try {
      const list = await listBackups(chosenFolder());
      const last = newest(list.backups);
      set({
        backupAvailable: true,
        backupFolder: list.folder,
        backups: list.backups,
        lastBackup: last,
        backupStale: backupAge(last, Date.now()) > BACKUP_STALE_MS,
      });
      return true;
    } catch (error) {
      if (isNoHost(error)) {
        set({ backupAvailable: false });
      } else {
        set({ backupAvailable: true, backupFolder: chosenFolder() ?? get().backupFolder, backupError: failureText(error) });
      }
      return false;
    }
  },

  backUp: async (kind) => {
    if (get().backupAvailable === false || get().backupBusy) return null;
    set({ backupBusy: true });
    try {
      // At a first start the schedule comes before anything opened the
      // database: copy the till's tables, not a file still being made.
      await getDatabase();
      const info = await takeBackup(kind, chosenFolder());
      set({ backupAvailable: true, lastBackup: info, backupError: '', backupStale: false });
      get().logActivity(`Backup taken: ${info.file}`);
      await get().loadBackups();
      // The list may hold another backup of the same second; the one just taken is the last.
      set({ lastBackup: info });
      return info;
    } catch (error) {
      if (isNoHost(error)) {
        set({ backupAvailable: false });
        return null;
      }
      const text = failureText(error);
      set({ backupAvailable: true, backupError: text });
      get().logActivity(`Backup failed: ${text}`);
      return null;
    } finally {
      set({ backupBusy: false });
    }
  },

  backUpIfDue: async (now = Date.now()) => {
    if (get().backupAvailable === false) return null;
    await get().loadBackups();
    if (get().backupAvailable === false) return null;
    const age = backupAge(get().lastBackup, now);
    set({ backupStale: get().lastBackup !== null && age > BACKUP_STALE_MS });
    if (!dailyBackupDue(get().backups, now)) return null;
    return get().backUp('daily');
  },

  startBackupSchedule: () => {
    get().stopBackupSchedule();
    void get().backUpIfDue();
    scheduleTimer = setInterval(() => void get().backUpIfDue(), BACKUP_CHECK_INTERVAL_MS);
  },

  stopBackupSchedule: () => {
    if (scheduleTimer !== null) clearInterval(scheduleTimer);
    scheduleTimer = null;
  },

  changeBackupFolder: async () => {
    if (!isAdministrator(get().user)) {
      get().showToast(ADMIN_ONLY.folder, 'error');
      return false;
    }
    let folder: string | null;
    try {
      folder = await chooseBackupFolder('Choose the backup folder');
    } catch (error) {
      if (isNoHost(error)) set({ backupAvailable: false });
      else get().showToast(`Could not open the folder chooser: ${failureText(error)}`, 'error');
      return false;
    }
    if (!folder) return false;
    writeStored(STORAGE_KEYS.backupFolder, folder);
    set({ backupFolder: folder, backupError: '' });
    await get().loadBackups();
    return true;
  },

  resetBackupFolder: async () => {
    if (!isAdministrator(get().user)) {
      get().showToast(ADMIN_ONLY.folder, 'error');
      return;
    }
    removeStored(STORAGE_KEYS.backupFolder);
    set({ backupError: '' });
    await get().loadBackups();
  },

  pickBackupFile: async () => {
    if (!isAdministrator(get().user)) {
      get().showToast(ADMIN_ONLY.restore, 'error');
      return null;
    }
    try {
      return await chooseBackupFile(chosenFolder() ?? (get().backupFolder || undefined));
    } catch (error) {
      if (isNoHost(error)) set({ backupAvailable: false });
      else get().showToast(`Could not open the file chooser: ${failureText(error)}`, 'error');
      return null;
    }
  },

  restoreFromBackup: async (file) => {
    if (!isAdministrator(get().user)) return { ok: false, message: ADMIN_ONLY.restore };
    set({ backupBusy: true });
    try {
      const outcome = await restoreBackup(file, chosenFolder());
      get().logActivity(`Restored the database from ${outcome.restored.file}`);
      // The audit log lives in the side file, which the restore leaves alone; written before the host reloads the page.
      await writeAudit(get(), 'backup_restored', `Restored the till's database from ${outcome.restored.file}`, {
        file: outcome.restored.file,
        kind: outcome.restored.kind ?? null,
        taken_at: outcome.restored.taken_at ?? null,
        kept_before_restore: outcome.kept ?? null,
      });
      return { ok: true, message: '' };
    } catch (error) {
      return { ok: false, message: failureText(error) };
    } finally {
      // The host may have swapped the file under the page's connection, even
      // when it answers with a failure; what the till remembers of the old
      // file's stock rows is not trusted until the next sale reads them again.
      forgetStockRows();
      set({ backupBusy: false });
    }
  },
});

/** The header's warning text, or '' when the backups are in order. */
export function backupWarning(state: Pick<BackupSlice, 'backupAvailable' | 'backupError' | 'backupStale'>): string {
  if (state.backupAvailable !== true) return '';
  if (state.backupError) return `Last backup failed: ${state.backupError}`;
  if (state.backupStale) return 'No backup for more than two days';
  return '';
}
