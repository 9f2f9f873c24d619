/** The shell's own slices: session, branch, sync state, activity log, notifications, theme and navigation. */
import { STORAGE_KEYS, readStored, writeStored } from '../../../data/storageKeys';
import { syncEngine } from '../../../sync/syncService';
import { parseBranchId } from '../branchId';
import type {
  ActivitySlice,
  BranchSlice,
  NavigationSlice,
  NotificationSlice,
  SessionSlice,
  SliceCreator,
  SyncSlice,
  ThemeSlice,
} from '../types';

export const ACTIVITY_LOG_LIMIT = 20;
export const TOAST_LIFETIME_MS = 4000;

export const createSessionSlice: SliceCreator<SessionSlice> = (set) => ({
  stage: 'welcome',
  checking: true,
  user: null,
  setStage: (stage) => set({ stage }),
  setChecking: (checking) => set({ checking }),
  setUser: (user) => set({ user }),
});

export const createBranchSlice: SliceCreator<BranchSlice> = (set) => ({
  activeBranch: parseBranchId(readStored(STORAGE_KEYS.activeBranchId)),
  branches: [],
  setActiveBranch: (activeBranch) => set({ activeBranch }),
  setBranches: (branches) => set({ branches }),
});

export const createSyncSlice: SliceCreator<SyncSlice> = (set) => ({
  online: syncEngine.isOnline(),
  syncStatus: 'idle',
  pendingCount: 0,
  lastSyncSummary: null,
  syncProgress: null,
  setOnline: (online) => set({ online }),
  setSyncStatus: (syncStatus) => set({ syncStatus }),
  setPendingCount: (pendingCount) => set({ pendingCount }),
  setLastSyncSummary: (lastSyncSummary) => set({ lastSyncSummary }),
  setSyncProgress: (syncProgress) => set({ syncProgress }),
});

/** Current time as en-GB shows it on a 24-hour clock, e.g. 14:05:09. */
export function activityTime(now: Date = new Date()): string {
  return now.toLocaleTimeString('en-GB', { hour12: false, hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

export const createActivitySlice: SliceCreator<ActivitySlice> = (set) => ({
  activityLog: [],
  logActivity: (event) =>
    set((state) => ({ activityLog: [{ time: activityTime(), event }, ...state.activityLog].slice(0, ACTIVITY_LOG_LIMIT) })),
});

export const createNotificationSlice: SliceCreator<NotificationSlice> = (set) => ({
  notifications: [],
  showToast: (message, type = 'info') => {
    const id = Math.random().toString(36).substring(2, 9);
    set((state) => ({ notifications: [...state.notifications, { id, message, type }] }));
    setTimeout(() => set((state) => ({ notifications: state.notifications.filter((n) => n.id !== id) })), TOAST_LIFETIME_MS);
  },
  dismissToast: (id) => set((state) => ({ notifications: state.notifications.filter((n) => n.id !== id) })),
});

export const createThemeSlice: SliceCreator<ThemeSlice> = (set, get) => ({
  theme: readStored(STORAGE_KEYS.theme) ?? 'light',
  toggleTheme: () => {
    const next = get().theme === 'light' ? 'dark' : 'light';
    writeStored(STORAGE_KEYS.theme, next);
    set({ theme: next });
  },
});

export const createNavigationSlice: SliceCreator<NavigationSlice> = (set) => ({
  page: 'Dashboard',
  focusMode: false,
  setPage: (page) => set(page === 'POS / Transactions' ? { page } : { page, focusMode: false }),
  setFocusMode: (focusMode) => set({ focusMode }),
});
