/**
 * The branch switch of the dashboard's branch choice and the Sync Center's
 * branch cards: the chosen branch becomes active, the cart is emptied, the
 * branch is downloaded when the till is online, and every list is reloaded.
 */
import { STORAGE_KEYS, writeStored } from '../data/storageKeys';
import { syncEngine } from '../sync/syncService';
import type { ActiveBranch, AppState } from './types';

/** Switches to `branchId` with the store reached through `get`. Never throws for a failed download. */
export async function switchBranch(get: () => AppState, branchId: ActiveBranch): Promise<void> {
  const app = get();
  app.setActiveBranch(branchId);
  writeStored(STORAGE_KEYS.activeBranchId, String(branchId));
  app.clearCart();

  if (syncEngine.isOnline()) {
    app.logActivity(`Switching branch to ${branchId} & pulling latest cloud catalog...`);
    try {
      const pull = await syncEngine.initialSync(branchId);
      if (pull) {
        get().setLastSyncSummary({ pull, push: null, timestamp: new Date().toLocaleString() });
        get().logActivity(`Downloaded ${pull.products} products, ${pull.customers} customers for branch ${branchId}`);
      }
    } catch (error) {
      console.error('Failed to sync new branch:', error);
    }
  } else {
    app.logActivity(`Switched branch to ${branchId} (Offline Mode).`);
  }

  await get().fetchDashboard(branchId);
  await get().loadLocalProducts();
  await get().loadCustomers();
  await get().loadRecentTransactions();
  await get().loadBranchStats();
}
