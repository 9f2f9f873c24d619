/**
 * The branch switch of the dashboard's branch choice and the Sync Center's
 * branch cards: a download still running is cancelled and waited for, then
 * the chosen branch becomes active, the cart is emptied, the branch is
 * downloaded when the till is online, and every list is reloaded. While a
 * switch runs the branch choices are disabled, and a second switch waits
 * for the first.
 */
import { STORAGE_KEYS, writeStored } from '../data/storageKeys';
import { syncEngine } from '../sync/syncService';
import { useInventoryView } from './actions/inventory';
import { sessionGuard } from './session/generation';
import type { ActiveBranch, AppState } from './types';

let queue: Promise<void> = Promise.resolve();
let waiting = 0;

/** Switches to `branchId` with the store reached through `get`. Never throws for a failed download. */
export function switchBranch(get: () => AppState, branchId: ActiveBranch): Promise<void> {
  waiting += 1;
  get().setBranchSwitching(true);
  const next = queue.then(() => runSwitch(get, branchId)).finally(() => {
    waiting -= 1;
    if (waiting === 0) get().setBranchSwitching(false);
  });
  queue = next.catch(() => undefined);
  return next;
}

async function runSwitch(get: () => AppState, branchId: ActiveBranch): Promise<void> {
  const live = sessionGuard();
  // The running download is of the old branch: stop it before the new one becomes active.
  syncEngine.cancelDownload();
  await syncEngine.whenIdle();
  if (!live()) return;

  const app = get();
  // The cart is emptied first: the audit log books a dropped cart to the branch it was built in.
  app.clearCart(`branch switched to ${branchId}`);
  app.setActiveBranch(branchId);
  writeStored(STORAGE_KEYS.activeBranchId, String(branchId));
  useInventoryView.setState({ page: 1 });

  if (syncEngine.isOnline()) {
    app.logActivity(`Switching branch to ${branchId} & pulling latest cloud catalog...`);
    try {
      const pull = await syncEngine.initialSync(branchId);
      if (pull && live()) {
        get().setLastSyncSummary({ pull, push: null, timestamp: new Date().toLocaleString() });
        get().logActivity(`Downloaded ${pull.products} products, ${pull.customers} customers for branch ${branchId}`);
      }
    } catch (error) {
      console.error('Failed to sync new branch:', error);
    }
  } else {
    app.logActivity(`Switched branch to ${branchId} (Offline Mode).`);
  }
  if (!live()) return;

  await get().fetchDashboard(branchId);
  await get().refresh(['products', 'customers', 'recent', 'branchStats', 'profile', 'inventory']);
}
