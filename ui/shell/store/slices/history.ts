/** The recent-transactions card's list and its open row menu. */
import { TransactionService } from '../../../services/transactionService';
import type { HistorySlice, SliceCreator } from '../types';

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  recentTransactions: [],
  openRowMenu: null,
  setOpenRowMenu: (openRowMenu) => set({ openRowMenu }),
  loadRecentTransactions: async () => {
    try {
      set({ recentTransactions: await TransactionService.getRecent(4, get().activeBranch) });
    } catch (error) {
      console.error('Failed to load recent transactions:', error);
    }
  },
});
