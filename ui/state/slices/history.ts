/** The recent-transactions card's list and its open row menu. */
import { failureText } from '../../data/failure';
import { TransactionService } from '../../services/transactionService';
import { sessionGuard } from '../session/generation';
import type { HistorySlice, SliceCreator } from '../types';

/** How many transactions the card shows. */
export const RECENT_LIMIT = 4;

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  recentTransactions: [],
  openRowMenu: null,
  setOpenRowMenu: (openRowMenu) => set({ openRowMenu }),
  loadRecentTransactions: async () => {
    const branch = get().activeBranch;
    get().logActivity(`Refreshing recent transactions for branch ID: ${branch}...`);
    try {
      const live = sessionGuard();
      const rows = await TransactionService.getRecent(RECENT_LIMIT, branch);
      if (!live() || String(get().activeBranch) !== String(branch)) return;
      set({ recentTransactions: rows });
      get().logActivity(`Loaded ${rows.length} recent transactions from SQLite.`);
    } catch (error) {
      console.error('Failed to load recent transactions:', error);
      get().logActivity(`Failed to load recent transactions: ${failureText(error)}`);
    }
  },
});
