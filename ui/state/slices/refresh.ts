/** One action for cross-page reloads, so pages never call each other's loaders directly. */
import { ProductService } from '../../services/productService';
import { useInventoryView } from '../actions/inventory';
import type { RefreshKind, RefreshSlice, SliceCreator } from '../types';

export const createRefreshSlice: SliceCreator<RefreshSlice> = (_set, get) => ({
  refresh: async (kinds) => {
    const loaders: Record<RefreshKind, () => Promise<void>> = {
      products: () => get().loadLocalProducts(),
      customers: () => get().loadCustomers(),
      recent: () => get().loadRecentTransactions(),
      dashboard: () => get().loadLocalDashboard(get().activeBranch),
      branchStats: () => get().loadBranchStats(),
      profile: () => get().reloadOpenProfile(),
      // Asked for after a download and a branch switch: the stock directory reads the whole catalogue again.
      inventory: () => {
        ProductService.forgetCatalogue();
        return useInventoryView.getState().load();
      },
    };
    for (const kind of kinds) {
      try {
        await loaders[kind]();
      } catch (error) {
        console.error(`[App] Reloading ${kind} failed:`, error);
      }
    }
  },
});
