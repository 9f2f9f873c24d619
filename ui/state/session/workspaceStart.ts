/**
 * What opening the workspace starts: the sync engine and its 30-second
 * upload timer, the local lists, and (when online) the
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
import { sessionGuard } from './generation';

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
  const live = sessionGuard();
  const current = () => isCurrent() && live();
  try {
    // The status, the queue and what the engine changes reach the store through its events (engineEvents.ts).
    await syncEngine.initialize();
    if (!current()) return;
    syncEngine.startPeriodicSync();

    await loadLists();
    if (!current() || !syncEngine.isOnline()) return;

    const active = store().activeBranch;
    // The download's own event reloads the lists it changed.
    await syncEngine.initialSync(active !== '' ? active : (readStored(STORAGE_KEYS.activeBranchId) ?? ''));
    if (!current()) return;
    // A changed branch starts the sequence again for that branch.
    store().adoptStoredBranch();
  } catch (error) {
    console.error('[Dashboard Init] Error:', error);
    if (current()) store().logActivity(`Error loading local database: ${failureText(error)}`);
  }
}

/** Stops what the workspace keeps running (the upload timer); used when the workspace closes or starts again. */
export function stopWorkspaceTimers(): void {
  syncEngine.stopPeriodicSync();
}
