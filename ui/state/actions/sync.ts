/**
 * The Sync Center's buttons and the header's sync widget: a forced download
 * of the active branch, an upload of the queue, or both. Each reloads the
 * lists and the storage figures afterwards and records what it moved as the
 * last sync summary; a failure is logged and shown as an error notification,
 * and the summary and figures then stay as they were.
 */
import { failureText } from '../../data/failure';
import { syncEngine } from '../../sync/syncService';
import { store } from '..';
import { sessionGuard } from '../session/generation';

const now = (): string => new Date().toLocaleString();

async function reloadEverything(): Promise<void> {
  await store().refresh(['products', 'customers', 'recent', 'branchStats']);
}

function fail(prefix: string, error: unknown): void {
  const text = `${prefix}${failureText(error)}`;
  store().logActivity(text);
  store().showToast(text, 'error');
}

/** "PULL CLOUD CATALOG (Sync Download)". */
export async function manualSyncPull(): Promise<void> {
  if (store().syncStatus === 'syncing') return;
  const live = sessionGuard();
  store().logActivity('Manual sync pull triggered...');
  try {
    const pull = await syncEngine.initialSync(store().syncBranch(), true);
    if (!live()) return;
    store().adoptStoredBranch();
    if (pull) store().setLastSyncSummary({ pull, push: null, timestamp: now() });
    await reloadEverything();
    store().logActivity('Manual sync pull finished successfully');
    await store().backUp('session');
  } catch (error) {
    if (live()) fail('Sync pull failed: ', error);
  }
}

/** "PUSH OFFLINE QUEUE (Sync Upload)". */
export async function manualSyncPush(): Promise<void> {
  if (store().syncStatus === 'syncing') return;
  const live = sessionGuard();
  store().logActivity('Manual sync push triggered...');
  try {
    const push = await syncEngine.pushPending();
    if (!live()) return;
    if (push) store().setLastSyncSummary({ pull: null, push, timestamp: now() });
    await store().loadRecentTransactions();
    await store().loadBranchStats();
    store().logActivity('Manual sync push finished');
  } catch (error) {
    if (live()) fail('Sync push failed: ', error);
  }
}

/** The header's sync widget: upload, then forced download. */
export async function manualSyncAll(): Promise<void> {
  if (store().syncStatus === 'syncing') return;
  if (!syncEngine.isOnline()) {
    store().showToast('Cannot sync: Terminal is offline.', 'warning');
    return;
  }
  const live = sessionGuard();
  store().logActivity('Header manual sync all triggered...');
  try {
    const push = await syncEngine.pushPending();
    const pull = await syncEngine.initialSync(store().syncBranch(), true);
    if (!live()) return;
    store().adoptStoredBranch();
    await reloadEverything();
    if (!live()) return;
    store().setLastSyncSummary({ pull, push, timestamp: now() });
    const refused = push ? push.customersFailed + push.txFailed : 0;
    if (refused > 0) {
      const text = `Synchronization finished, but ${refused} record(s) were not accepted by the cloud and stay queued. See the Sync Center.`;
      store().logActivity(text);
      store().showToast(text, 'warning');
      return;
    }
    store().logActivity('Manual sync all completed successfully');
    store().showToast('Terminal catalog and transaction synchronization complete.', 'success');
  } catch (error) {
    if (live()) fail('Sync all failed: ', error);
  }
}

/** What the header's sync button does: everything queued goes up, then the branch comes down. */
export const syncNow = manualSyncAll;

/** The moment of the last successful sync as stored, or "Never". */
export function lastSyncTime(): string {
  return syncEngine.getLastSyncTime();
}
