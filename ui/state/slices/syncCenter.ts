/** The Sync Center's figures per branch and of the local store. */
import { StorageStatsService } from '../../services/storageStatsService';
import type { BranchStats, SliceCreator, SyncCenterSlice } from '../types';

/** One count of one branch; a failure is written to the console and counts 0. */
async function countOrZero(run: () => Promise<number>, failure: string): Promise<number> {
  try {
    return await run();
  } catch (error) {
    console.error(failure, error);
    return 0;
  }
}

export const createSyncCenterSlice: SliceCreator<SyncCenterSlice> = (set, get) => ({
  branchStats: {},
  productsCached: 0,
  registeredCustomers: 0,
  totalSavedTransactions: 0,
  loadBranchStats: async () => {
    try {
      const branches = get().branches;
      const stats: Record<string, BranchStats> = {};
      for (const branch of branches) {
        const id = branch.id;
        stats[String(id)] = {
          sales: await countOrZero(() => StorageStatsService.branchSales(id), `[Stats] Failed to get sales for branch ${id}:`),
          expenses: await countOrZero(() => StorageStatsService.branchExpenses(id), `[Stats] Failed to get expenses for branch ${id}:`),
          lowStock: await countOrZero(() => StorageStatsService.branchLowStock(id), `[Stats] Failed to get low stock for branch ${id}:`),
        };
      }
      set({ branchStats: stats });
      set({
        productsCached: await StorageStatsService.products(),
        registeredCustomers: await StorageStatsService.customers(),
        totalSavedTransactions: await StorageStatsService.savedTransactions(),
      });
      get().logActivity(`Loaded branch database stats for ${branches.length} branches`);
    } catch (error) {
      console.error('Failed to load branch stats:', error);
    }
  },
});
