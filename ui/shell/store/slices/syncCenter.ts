/** The Sync Center's figures per branch and of the local store. */
import type { SliceCreator, SyncCenterSlice } from '../types';

export const createSyncCenterSlice: SliceCreator<SyncCenterSlice> = () => ({
  branchStats: {},
  productsCached: 0,
  registeredCustomers: 0,
  totalSavedTransactions: 0,
  loadBranchStats: async () => {},
});
