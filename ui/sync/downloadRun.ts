/**
 * The download run: the branch's whole cloud state in one request, stored
 * and merged into the till's database.
 *
 * The till's settings and branch list go to browser storage; the
 * catalogue, customers, expenses and history go through the merges in
 * merge/, in groups of 40 records per write block. Without `force`, a
 * branch already downloaded in this session is skipped.
 *
 * A download can be called off (`cancelDownload`, or the session ending):
 * the request in flight is dropped; a merge under way stops at its next
 * group boundary (the group being written is committed whole). From then on
 * the run writes no storage key and reports no event, and its caller gets
 * null, as for a download that was refused or skipped. Every storage write
 * looks right before it whether the run may still write.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { failureText } from '../data/failure';
import { STORAGE_KEYS, readStored, writeStored, type StorageKey } from '../data/storageKeys';
import { ApiService } from './apiService';
import type { EngineCore } from './engine';
import type { RunTicket } from './runTicket';
import type { SyncEvent } from './events';
import { mergeCustomers } from './merge/customers';
import { mergeExpenses } from './merge/expenses';
import { checkpoint, type MergeWatch } from './merge/groups';
import { mergeProducts } from './merge/products';
import { downloadedKinds, pullSummaryOf } from './merge/rules/summary';
import { lengthOf } from './merge/rules/values';
import { mergeTransactions } from './merge/transactions';
import { isUnauthenticated, type DownloadData, type PullSummary } from './protocol';

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Stores `value` as text under `key`, only while the run may still write. */
function storeFor(run: RunTicket, key: StorageKey, value: string): void {
  if (run.live()) writeStored(key, value);
}

/**
 * Stores the settings, insights, notifications, referral figures, branch
 * list and active branch the answer carries. Returns the active branch the
 * cloud named when it differs from `asked` and was stored, else undefined.
 */
function storeSettings(run: RunTicket, data: DownloadData, asked: BranchId): BranchId | undefined {
  const json = (key: StorageKey, value: unknown) => storeFor(run, key, JSON.stringify(value));
  if (present(data.cashier_settings)) json(STORAGE_KEYS.cashierSettings, data.cashier_settings);
  if (present(data.insights)) json(STORAGE_KEYS.dashboardInsights, data.insights);
  if (present(data.notifications)) json(STORAGE_KEYS.dashboardNotifications, data.notifications);
  if (data.user && typeof data.user === 'object' && present(data.user.referral)) json(STORAGE_KEYS.dashboardReferral, data.user.referral);
  if (!present(data.branches)) return undefined;
  json(STORAGE_KEYS.cachedBranches, data.branches);
  const active = data.active_branch && present(data.active_branch.id) ? data.active_branch.id : undefined;
  if (active === undefined || active === null || !run.live()) return undefined;
  storeFor(run, STORAGE_KEYS.activeBranchId, String(active));
  return String(active) === String(asked ?? '') ? undefined : active;
}

/** The four merges, one after the other; each stops at a group boundary once the run is called off. */
async function mergeAll(run: RunTicket, data: DownloadData): Promise<void> {
  const watch: MergeWatch = {
    report: (progress) => run.emit({ type: 'progress', progress }),
    stopped: () => !run.live(),
  };
  if (present(data.products)) {
    checkpoint(watch);
    console.log(`[Sync] Syncing ${lengthOf(data.products)} products...`);
    await mergeProducts(data.products, watch);
  }
  if (present(data.customers)) {
    checkpoint(watch);
    console.log(`[Sync] Syncing ${lengthOf(data.customers)} customers...`);
    await mergeCustomers(data.customers, watch);
  }
  if (present(data.expenses)) {
    checkpoint(watch);
    console.log('[Sync] Syncing expenses...');
    await mergeExpenses(data.expenses, watch);
  }
  if (present(data.transactions)) {
    checkpoint(watch);
    console.log('[Sync] Syncing transaction histories...');
    await mergeTransactions(data.transactions, watch);
  }
  checkpoint(watch);
}

/** The end of a run that was called off: null for the caller, and back to idle when its session goes on. */
function calledOff(run: RunTicket): null {
  console.log('[Sync] Initial sync called off.');
  run.setStatus('idle');
  return null;
}

/**
 * The download run for one branch (the stored active branch when none is
 * given). Returns the counts received; null when another run holds the
 * guard, the branch was already downloaded in this session (without
 * `force`), the till is offline, or the download was called off. Fails with
 * the cloud's error, an invalid answer's message, or a failed write.
 */
export async function initialSync(engine: EngineCore, branchId?: BranchId, force = false): Promise<PullSummary | null> {
  if (engine.isSyncing) return null;
  const branch: BranchId =
    branchId === undefined || branchId === null || branchId === '' || branchId === 0 ? readStored(STORAGE_KEYS.activeBranchId) : branchId;
  if (!force && present(engine.lastSyncedBranchId) && String(engine.lastSyncedBranchId) === String(branch)) {
    console.log(`[Sync] Skipping initial sync pull: already performed for branch ${branch} this session.`);
    return null;
  }
  if (!engine.isOnline()) {
    engine.setStatus('offline');
    return null;
  }
  console.log('[Sync] Starting initial sync download...');
  const run = engine.claim('download');
  run.setStatus('syncing');
  const closing: SyncEvent[] = [];
  let adopted: BranchId | undefined;
  try {
    const answer = await ApiService.syncDownload({ last_sync: null, active_branch_id: branchNumber(branch) }, run.abort.signal);
    if (!run.live()) return calledOff(run);
    if (!answer || answer.success !== true || !present(answer.data)) {
      console.warn('[Sync] Initial sync failed: Invalid response', answer);
      throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
    }
    const data = answer.data as DownloadData;
    adopted = storeSettings(run, data, branch);
    await mergeAll(run, data);
    storeFor(run, STORAGE_KEYS.lastSyncTimestamp, new Date().toISOString());
    console.log('[Sync] Initial sync completed successfully.');
    run.setStatus('idle');
    if (run.current()) engine.lastSyncedBranchId = branch;
    const summary = pullSummaryOf(data);
    closing.push({ type: 'downloaded', branch, summary, changed: downloadedKinds(data) });
    if (adopted !== undefined) closing.push({ type: 'branchAdopted', branch: adopted });
    return summary;
  } catch (error) {
    if (!run.live()) return calledOff(run);
    console.error('[Sync] Initial sync failed:', error);
    run.setStatus('error');
    if (isUnauthenticated(error)) {
      closing.push({ type: 'sessionExpired' });
    } else {
      if (adopted !== undefined) closing.push({ type: 'branchAdopted', branch: adopted });
      closing.push({ type: 'failed', run: 'download', message: failureText(error) });
    }
    throw error;
  } finally {
    await engine.release(run, closing);
  }
}
