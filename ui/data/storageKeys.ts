/**
 * Every browser-storage key of the interface, in one place.
 *
 * All values are text. The sign-out set is removed, in this order, when a user
 * signs out; the theme, the cloud address, the backup folder and the list of
 * records the cloud refused (it describes the till's own queue, not the user)
 * survive a sign-out, and the local database is never touched by it.
 *
 * The sign-in token is kept in memory only (`ApiService.setAuthToken`) and in
 * the system's credential store; its key stays in the sign-out set so that a
 * token an older version left in storage is removed.
 */
export const STORAGE_KEYS = {
  authToken: 'tillwise_auth_token',
  activeBranchId: 'tillwise_active_branch_id',
  cachedBranches: 'tillwise_cached_branches',
  cashierSettings: 'tillwise_cashier_settings',
  dashboardInsights: 'tillwise_dashboard_insights',
  dashboardNotifications: 'tillwise_dashboard_notifications',
  dashboardReferral: 'tillwise_dashboard_referral',
  lastSyncTimestamp: 'tillwise_last_sync_timestamp',
  apiUrl: 'tillwise_api_url',
  theme: 'tillwise_theme',
  syncRefusals: 'tillwise_sync_refusals',
  /** The folder chosen for backups; absent for the default folder beside the database. Kept at sign-out. */
  backupFolder: 'tillwise_backup_folder',
  /** Each user's cashier settings as last downloaded, by user id; kept across sign-outs so a user signing in again starts with their own rights. */
  cashierSettingsByUser: 'tillwise_cashier_settings_by_user',
  /** Minutes without a touch after which the till locks itself; absent for never. Kept at sign-out (a setting of the till). */
  lockIdleMinutes: 'tillwise_lock_idle_minutes',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The keys a sign-out removes, in the order it removes them. */
export const SIGN_OUT_KEYS: readonly StorageKey[] = [
  STORAGE_KEYS.authToken,
  STORAGE_KEYS.activeBranchId,
  STORAGE_KEYS.cachedBranches,
  STORAGE_KEYS.cashierSettings,
  STORAGE_KEYS.dashboardInsights,
  STORAGE_KEYS.dashboardNotifications,
  STORAGE_KEYS.dashboardReferral,
  STORAGE_KEYS.lastSyncTimestamp,
];

/** The stored text, or null when absent or when storage cannot be read. */
export function readStored(key: StorageKey): string | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage.getItem(key) : null;
  } catch {
    return null;
  }
}

/** Stores the text; a storage that refuses the write is reported on the console only. */
export function writeStored(key: StorageKey, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    console.warn(`[App] Could not store ${key}:`, error);
  }
}

/** Stores the value as JSON text. */
export function writeStoredJson(key: StorageKey, value: unknown): void {
  writeStored(key, JSON.stringify(value));
}

/** Removes one key; a storage that cannot be written holds nothing to remove. */
export function removeStored(key: StorageKey): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Nothing stored.
  }
}

/** Removes the sign-out set, in order. */
export function clearSignOutKeys(): void {
  for (const key of SIGN_OUT_KEYS) {
    try {
      localStorage.removeItem(key);
    } catch {
      // A storage that cannot be written holds nothing to remove.
    }
  }
}
