/** The shell's own slices: session, branch, sync state, activity log, notifications, theme and navigation. */
import { STORAGE_KEYS, readStored, writeStored } from '../../data/storageKeys';
import { syncEngine } from '../../sync/syncService';
import { cashierAllows } from '../cashierAllows';
import { switchBranch } from '../switchBranch';
import { ApiService } from '../../sync/apiService';
import { parseBranchId } from '../branchId';
import type {
  ActivitySlice,
  Branch,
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

export const EMPTY_SIGN_IN_FORM = { identifier: '', password: '', passwordShown: false, signingIn: false, error: '' };

export const createSessionSlice: SliceCreator<SessionSlice> = (set, get) => ({
  stage: 'welcome',
  checking: true,
  user: null,
  slideIndex: 0,
  signInForm: EMPTY_SIGN_IN_FORM,
  apiUrlText: ApiService.getBaseUrl(),
  setStage: (stage) => set({ stage }),
  setChecking: (checking) => set({ checking }),
  setUser: (user) => set({ user }),
  setSlideIndex: (slideIndex) => set({ slideIndex }),
  setSignInForm: (changes) => set((state) => ({ signInForm: { ...state.signInForm, ...changes } })),
  setApiUrlText: (apiUrlText) => set({ apiUrlText }),
  signingOut: false,
  setSigningOut: (signingOut) => set({ signingOut }),
  rightsVersion: 0,
  bumpRights: () => set((state) => ({ rightsVersion: state.rightsVersion + 1 })),
  // Read from storage on every check: the download rewrites the settings.
  cashierAllows: (key, fallback = true) => cashierAllows(get().user, readStored(STORAGE_KEYS.cashierSettings), key, fallback),
});

/**
 * The branch list as the store keeps it: only a list, only entries with an
 * id, each with a name as text. The list comes from the cloud or from the
 * cache, so anything else is dropped here rather than breaking the header.
 */
export function validBranches(value: unknown): Branch[] {
  if (!Array.isArray(value)) return [];
  const out: Branch[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object') continue;
    const { id, name } = entry as { id?: unknown; name?: unknown };
    if ((typeof id !== 'number' || !Number.isFinite(id)) && (typeof id !== 'string' || id === '')) continue;
    out.push({ ...(entry as object), id, name: typeof name === 'string' ? name : String(name ?? id) } as Branch);
  }
  return out;
}

export const createBranchSlice: SliceCreator<BranchSlice> = (set, get) => ({
  activeBranch: parseBranchId(readStored(STORAGE_KEYS.activeBranchId)),
  branches: [],
  setActiveBranch: (activeBranch) => set({ activeBranch }),
  setBranches: (branches) => {
    // The same list again (each local figures load reads it from storage)
    // keeps the list the pages hold, so nothing draws for it.
    const next = validBranches(branches);
    if (JSON.stringify(next) !== JSON.stringify(get().branches)) set({ branches: next });
  },
  adoptStoredBranch: () => {
    const stored = readStored(STORAGE_KEYS.activeBranchId);
    if (!stored || stored === String(get().activeBranch)) return false;
    set({ activeBranch: parseBranchId(stored) });
    return true;
  },
  syncBranch: () => {
    const active = get().activeBranch;
    if (active !== '' && active !== null && active !== undefined) return active;
    return readStored(STORAGE_KEYS.activeBranchId) ?? '';
  },
  switchBranch: (branchId) => switchBranch(get, branchId),
  branchSwitching: false,
  setBranchSwitching: (branchSwitching) => set({ branchSwitching }),
});

/** The cloud's reachability as the cloud client last saw it; the store follows every change. */
function followCloudReachability(set: (changes: Pick<SyncSlice, 'cloudReachable'>) => void): boolean {
  ApiService.onReachabilityChange((cloudReachable) => set({ cloudReachable }));
  return ApiService.isCloudReachable();
}

export const createSyncSlice: SliceCreator<SyncSlice> = (set) => ({
  online: syncEngine.isOnline(),
  cloudReachable: followCloudReachability(set),
  syncStatus: 'idle',
  pendingCount: 0,
  lastSyncSummary: null,
  syncProgress: null,
  syncProgressKinds: [],
  refusedRecords: [],
  setOnline: (online) => set({ online }),
  // A new run starts a fresh progress list; the last download's list stays on show until then.
  setSyncStatus: (syncStatus) =>
    set((state) =>
      syncStatus === 'syncing' && state.syncStatus !== 'syncing'
        ? { syncStatus, syncProgress: null, syncProgressKinds: [] }
        : syncStatus !== 'syncing'
          ? { syncStatus, syncProgress: null }
          : { syncStatus },
    ),
  setPendingCount: (pendingCount) => set({ pendingCount }),
  setLastSyncSummary: (lastSyncSummary) => set({ lastSyncSummary }),
  setSyncProgress: (syncProgress) =>
    set((state) => {
      if (syncProgress === null) return { syncProgress: null };
      const others = state.syncProgressKinds.filter((entry) => entry.kind !== syncProgress.kind);
      const known = state.syncProgressKinds.some((entry) => entry.kind === syncProgress.kind);
      const kinds = known
        ? state.syncProgressKinds.map((entry) => (entry.kind === syncProgress.kind ? syncProgress : entry))
        : [...others, syncProgress];
      return { syncProgress, syncProgressKinds: kinds };
    }),
  setRefusedRecords: (refusedRecords) => set({ refusedRecords }),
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
