/**
 * The interface's one store. Components read it with `useStore(selector)`;
 * handlers outside React read and act with `useStore.getState()`.
 */
import { create } from 'zustand';
import { setCredentialFailureReporter } from '../data/credentials';
import {
  createActivitySlice,
  createBranchSlice,
  createNavigationSlice,
  createNotificationSlice,
  createSessionSlice,
  createSyncSlice,
  createThemeSlice,
} from './slices/app';
import { createBackupSlice } from './slices/backup';
import { createCustomersSlice } from './slices/customers';
import { createDashboardSlice } from './slices/dashboard';
import { createHeldSlice } from './slices/held';
import { createHistorySlice } from './slices/history';
import { createPosSlice } from './slices/pos';
import { createPosKeysSlice } from './slices/posKeys';
import { createReceiptsSlice } from './slices/receipts';
import { createRefreshSlice } from './slices/refresh';
import { createShiftsSlice } from './slices/shifts';
import { createSyncCenterSlice } from './slices/syncCenter';
import type { AppState } from './types';

export type * from './types';
export { parseBranchId } from './branchId';
export { cashierAllows, isAdministrator } from './cashierAllows';

export const useStore = create<AppState>()((...a) => ({
  ...createSessionSlice(...a),
  ...createBranchSlice(...a),
  ...createSyncSlice(...a),
  ...createActivitySlice(...a),
  ...createNotificationSlice(...a),
  ...createThemeSlice(...a),
  ...createNavigationSlice(...a),
  ...createPosSlice(...a),
  ...createHeldSlice(...a),
  ...createPosKeysSlice(...a),
  ...createCustomersSlice(...a),
  ...createHistorySlice(...a),
  ...createReceiptsSlice(...a),
  ...createDashboardSlice(...a),
  ...createSyncCenterSlice(...a),
  ...createRefreshSlice(...a),
  ...createBackupSlice(...a),
  ...createShiftsSlice(...a),
}));

/** Shorthand for handlers outside React. */
export const store = (): AppState => useStore.getState();

// The credential store's failures reach the shop: a notification and a line in the activity log.
setCredentialFailureReporter((text) => {
  store().showToast(text, 'warning');
  store().logActivity(text);
});

/** Test runners only: puts every slice back to its initial state. */
export function resetStoreForTests(): void {
  useStore.setState(useStore.getInitialState(), true);
}
