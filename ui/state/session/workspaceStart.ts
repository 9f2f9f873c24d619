/**
 * What opening the workspace starts: the sync engine with its callbacks and
 * its 30-second upload timer, the local lists, and (when online) the
 * download of the active branch, after which the branch the download names is
 * adopted and the lists are loaded again.
 *
 * The sequence runs again whenever the active branch changes; the run it
 * replaces is told to stop at its next step, so a run overtaken by a branch
 * change or a sign-out never restarts the upload timer.
 */
import { failureText } from '../../data/failure';
import { STORAGE_KEYS, readStored } from '../../data/storageKeys';
import { syncEngine } from '../../sync/syncService';
import { store } from '..';

/** Loads the dashboard for the stored active branch, else the active one. */
export function loadDashboardOnOpen(): Promise<void> {
  const stored = readStored(STORAGE_KEYS.activeBranchId);
  return store().fetchDashboard(stored !== null && stored !== '' ? stored : store().activeBranch);
}

async function loadLists(): Promise<void> {
  await store().loadLocalProducts();
  await store().loadCustomers();
  await store().loadRecentTransactions();
}

/**
 * One run of the start sequence; `isCurrent` answers false once the run has
 * been replaced. Failures go to the console and the activity log; never throws.
 */
export async function runWorkspaceStart(isCurrent: () => boolean): Promise<void> {
  try {
    await syncEngine.initialize();
    if (!isCurrent()) return;
    syncEngine.setStatusCallback((status) => {
      store().setSyncStatus(status);
      store().logActivity(`Sync engine status: ${status.toUpperCase()}`);
    });
    syncEngine.setPendingCountCallback((count) => store().setPendingCount(count));
    syncEngine.startPeriodicSync();

    await loadLists();
    if (!isCurrent() || !syncEngine.isOnline()) return;

    const active = store().activeBranch;
    await syncEngine.initialSync(active !== '' ? active : (readStored(STORAGE_KEYS.activeBranchId) ?? ''));
    if (!isCurrent()) return;
    // A changed branch starts the sequence again for that branch.
    store().adoptStoredBranch();
    await loadLists();
  } catch (error) {
    console.error('[Dashboard Init] Error:', error);
    store().logActivity(`Error loading local database: ${failureText(error)}`);
  }
}

/** Stops what the workspace keeps running (the upload timer); used when the workspace closes or starts again. */
export function stopWorkspaceTimers(): void {
  syncEngine.stopPeriodicSync();
}
