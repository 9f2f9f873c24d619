/** Feeds the engine's download progress and refused records into the store. */
import { syncEngine } from '../sync/syncService';
import { store } from './index';

/** Subscribes once and answers the unsubscribe function. */
export function subscribeToEngine(): () => void {
  store().setRefusedRecords(syncEngine.getRefusedEntries());
  return syncEngine.subscribe({
    onProgress: (progress) => store().setSyncProgress(progress),
    onRefused: (entries) => store().setRefusedRecords(entries),
  });
}
