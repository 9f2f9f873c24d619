import { STORAGE_KEYS, writeStored } from '../../data/storageKeys';
import { parseBranchId, store } from '..';
import type { SessionUser } from '../types';

/** Takes the cloud's user as the signed-in one: its branch becomes active (and stored), then the workspace opens. */
export function adoptSignedInUser(data: unknown): void {
  const user = (data && typeof data === 'object' ? data : {}) as SessionUser;
  const app = store();
  if (user.branch_id !== undefined && user.branch_id !== null && user.branch_id !== '') {
    const branch = parseBranchId(user.branch_id);
    app.setActiveBranch(branch);
    writeStored(STORAGE_KEYS.activeBranchId, String(branch));
  }
  app.setUser(user);
  app.setStage('dashboard');
}
