import { STORAGE_KEYS, writeStored } from '../../data/storageKeys';
import { parseBranchId, store } from '..';
import type { SessionUser } from '../types';
import { beginSession } from './handOver';
import { markCloudBound } from '../actions/serverAddress';

/**
 * Takes the cloud's user as the signed-in one: a new session begins (fresh
 * per-user state, the user's own cashier settings), its branch becomes
 * active (and stored), then the workspace opens.
 */
export function adoptSignedInUser(data: unknown): void {
  const user = (data && typeof data === 'object' ? data : {}) as SessionUser;
  // The till has reached its cloud: from now on only an administrator may change its address.
  markCloudBound();
  beginSession(user);
  const app = store();
  if (user.branch_id !== undefined && user.branch_id !== null && user.branch_id !== '') {
    const branch = parseBranchId(user.branch_id);
    app.setActiveBranch(branch);
    writeStored(STORAGE_KEYS.activeBranchId, String(branch));
  }
  app.setUser(user);
  app.setStage('dashboard');
}
