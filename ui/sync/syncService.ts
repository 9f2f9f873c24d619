/**
 * The sync engine: carries the till's queued records to the cloud and brings
 * the branch's cloud state back, one run at a time.
 *
 * State lives for the page's life in static members: the one-at-a-time guard
 * shared by upload and download, the status shown in the header and the Sync
 * Center, the listeners (any number, through `subscribe`, besides the shell's
 * single status and pending-count callbacks) that hear the status, the queue
 * length, a download's progress and the records the cloud refused, the
 * 30-second upload timer, and the branch whose download already ran. The
 * interface drives the engine only through `syncEngine`.
 *
 * The engine calls the upload queue (uploadQueue), the marking of accepted
 * records (acceptance) and the download merges (merge/) directly.
 *
 * Nothing is retried inside a run: whatever the cloud did not accept stays
 * queued (`sync_status` 0) and goes again with the next run, which the timer,
 * the "online" event and the screens start.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { STORAGE_KEYS, readStored, writeStored, writeStoredJson } from '../data/storageKeys';
import { adoptCloudCustomerId, markSynced, markSyncedMany, type AcceptedRecord } from './acceptance';
import { ApiService } from './apiService';
import { mergeCustomers } from './merge/customers';
import { mergeExpenses } from './merge/expenses';
import type { DownloadProgress } from './merge/groups';
import { mergeProducts } from './merge/products';
import { mergeTransactions } from './merge/transactions';
import { isAcceptedResult, pullSummaryOf } from './mergeRules';
import {
  BATCH_ENTRY_TYPES,
  type ApiEnvelope,
  type ApiError,
  type DownloadData,
  type PendingSyncEntry,
  type PullSummary,
  type PushSummary,
  type SyncStatus,
  type UploadResult,
} from './protocol';
import { clearRefusal, forgetRefusalsForTests, keepQueuedOnly, localKeyOf, noteRefusal, refusedEntries, type RefusedEntry, entryAmount } from './refusals';
import { countPending, getPendingSync, withCustomerIds } from './uploadQueue';

export type { PendingSyncEntry, PullSummary, PushSummary, SyncStatus } from './protocol';
export type { BranchId } from '../data/branch';
export type { DownloadKind, DownloadProgress } from './merge/groups';
export type { RefusedEntry } from './refusals';

export const PERIODIC_SYNC_MS = 30000;

/** What a screen or the shell listens to; every member is optional. */
export interface SyncListener {
  /** Every status change (also when unchanged); called at once with the current status. */
  onStatus?: (status: SyncStatus) => void;
  /** The number of queued records, after every recount. */
  onPendingCount?: (count: number) => void;
  /** How far a download's merge has come, after every write block. */
  onProgress?: (progress: DownloadProgress) => void;
  /** The records the cloud refused, whenever that list changes. */
  onRefused?: (entries: RefusedEntry[]) => void;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function remoteIdOf(answer: ApiEnvelope): number | null {
  const data = answer.data as { id?: unknown } | null | undefined;
  const id = data && typeof data === 'object' && present(data.id) ? data.id : answer.id;
  return present(id) ? (id as number) : null;
}

/** The cloud's reason when a thrown failure is the cloud refusing the record (an answer 400-499), else null. */
function refusalReason(error: unknown): string | null {
  const failure = error as Partial<ApiError> | null;
  if (!failure || typeof failure.status !== 'number' || failure.status < 400 || failure.status >= 500) return null;
  return typeof failure.message === 'string' && failure.message !== '' ? failure.message : `Refused (${failure.status})`;
}

export class SyncService {
  static isSyncing = false;
  static syncStatus: SyncStatus = 'idle';
  static onStatusChange: ((status: SyncStatus) => void) | null = null;
  static onPendingCountChange: ((count: number) => void) | null = null;
  static syncInterval: ReturnType<typeof setInterval> | null = null;
  static lastSyncedBranchId: BranchId = null;

  private static networkWatched = false;
  private static readonly listeners = new Set<SyncListener>();

  private static readonly handleOnline = (): void => {
    console.log('[Sync] Terminal came online. Auto pushing queue...');
    SyncService.pushPending().catch(() => {
      // Already logged by the run; the next run tries again.
    });
  };

  private static readonly handleOffline = (): void => {
    console.log('[Sync] Terminal went offline.');
    SyncService.updateStatus('offline');
  };

  /**
   * Adds a listener; any number may listen at once. `onStatus` is called at
   * once with the current status. Returns the function that removes it
   * again (calling it twice is harmless).
   */
  static subscribe(listener: SyncListener): () => void {
    const own = { ...listener };
    this.listeners.add(own);
    own.onStatus?.(this.syncStatus);
    return () => {
      this.listeners.delete(own);
    };
  }

  /** Keeps the status callback (replacing the one set before) and calls it at once with the current status. */
  static setStatusCallback(callback: (status: SyncStatus) => void): void {
    this.onStatusChange = callback;
    callback(this.syncStatus);
  }

  /** Keeps the pending-count callback (replacing the one set before); it is first called at the next recount. */
  static setPendingCountCallback(callback: (count: number) => void): void {
    this.onPendingCountChange = callback;
  }

  /** Sets the status and reports it to every listener, also when it did not change. */
  static updateStatus(status: SyncStatus): void {
    this.syncStatus = status;
    this.onStatusChange?.(status);
    for (const listener of [...this.listeners]) listener.onStatus?.(status);
  }

  /** Counts the queue and reports the number to every listener; a failure is only logged. */
  static async updatePendingCount(): Promise<void> {
    try {
      const count = await countPending();
      this.onPendingCountChange?.(count);
      for (const listener of [...this.listeners]) listener.onPendingCount?.(count);
    } catch (error) {
      console.warn('[Sync] Error updating pending count:', error);
    }
  }

  /** The records the cloud refused at their last attempt; they stay queued. */
  static getRefusedEntries(): RefusedEntry[] {
    return refusedEntries();
  }

  private static reportProgress(progress: DownloadProgress): void {
    for (const listener of [...this.listeners]) listener.onProgress?.(progress);
  }

  private static reportRefused(): void {
    const list = refusedEntries();
    for (const listener of [...this.listeners]) listener.onRefused?.(list);
  }

  private static refused(entry: PendingSyncEntry | undefined, kind: string, localKey: string, reason: string): void {
    noteRefusal({ kind, localKey, time: new Date().toISOString(), amount: entry ? entryAmount(entry) : null, reason });
    this.reportRefused();
  }

  private static accepted(kind: string, localKey: string): void {
    if (clearRefusal(kind, localKey)) this.reportRefused();
  }

  /** The web view's own network flag. */
  static isOnline(): boolean {
    return typeof navigator === 'undefined' ? true : navigator.onLine !== false;
  }

  /** Subscribes to "online"/"offline" once per page life; reports "offline" when the network is down now. */
  static watchNetwork(): void {
    if (!this.networkWatched && typeof window !== 'undefined') {
      window.addEventListener('online', this.handleOnline);
      window.addEventListener('offline', this.handleOffline);
      this.networkWatched = true;
    }
    if (!this.isOnline()) this.updateStatus('offline');
  }

  static async initialize(): Promise<void> {
    console.log('[Sync] Initializing Sync Engine...');
    this.watchNetwork();
    await this.updatePendingCount();
  }

  /** (Re)starts the upload timer: every 30 seconds, when online, an upload is started and not awaited. */
  static startPeriodicSync(): void {
    this.stopPeriodicSync();
    this.syncInterval = setInterval(() => {
      if (this.isOnline()) {
        this.pushPending().catch(() => {
          // Already logged by the run; the next tick tries again.
        });
      }
    }, PERIODIC_SYNC_MS);
  }

  static stopPeriodicSync(): void {
    if (this.syncInterval !== null) clearInterval(this.syncInterval);
    this.syncInterval = null;
  }

  /** The moment of the last successful sync, or "Never". */
  static getLastSyncTime(): string {
    return readStored(STORAGE_KEYS.lastSyncTimestamp) ?? 'Never';
  }

  /**
   * The upload run: new customers first (so everything after carries their
   * cloud ids), then customer edits, deposits and previous-credit payments
   * one by one, then every pending transaction in one batch. The queue is
   * read once, at the start. Returns null when another run is active or the
   * till is offline.
   */
  static async pushPending(): Promise<PushSummary | null> {
    if (this.isSyncing) return null;
    if (!this.isOnline()) {
      this.updateStatus('offline');
      return null;
    }
    this.updateStatus('syncing');
    this.isSyncing = true;
    const summary: PushSummary = { customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 0 };
    try {
      let queue = await getPendingSync();
      if (keepQueuedOnly(queue)) this.reportRefused();

      const newCustomers = queue.filter((entry) => entry.type === 'customer');
      if (newCustomers.length > 0) {
        console.log(`[Sync] Pushing ${newCustomers.length} offline-created customers...`);
        const answer = await ApiService.syncUpload({
          transactions: newCustomers.map((entry) => ({ local_uuid: entry.local_uuid, type: 'customer', data: entry.data })),
        });
        if (answer && answer.success === true) {
          const moved = new Map<number, number>();
          for (const result of resultsOf(answer.results)) {
            const key = result.local_uuid ?? '';
            if (isAcceptedResult(result)) {
              if (present(result.remote_id) && result.local_uuid) {
                const oldId = await adoptCloudCustomerId(result.local_uuid, result.remote_id as number);
                if (oldId !== null && oldId < 0) moved.set(oldId, Number(result.remote_id));
              }
              this.accepted('customer', key);
              summary.customersSynced += 1;
            } else {
              const entry = newCustomers.find((e) => e.local_uuid === result.local_uuid);
              this.refused(entry, 'customer', key, result.message ?? 'Refused');
              summary.customersFailed += 1;
            }
          }
          queue = withCustomerIds(queue, moved);
        } else {
          summary.customersFailed += newCustomers.length;
        }
      }

      for (const entry of queue) {
        if (entry.type !== 'customer_update') continue;
        console.log(`[Sync] Pushing customer update for customer ID ${entry.data.id}...`);
        try {
          const answer = await ApiService.updateCustomer(entry.data.id, entry.data);
          if (answer && answer.success === true) {
            await markSynced(entry.local_uuid, entry.data.id, 'customer_update', entry.updated_at);
            this.accepted(entry.type, localKeyOf(entry));
            summary.customersSynced += 1;
          } else {
            this.refused(entry, entry.type, localKeyOf(entry), answer?.message || 'Refused');
            summary.customersFailed += 1;
          }
        } catch (error) {
          console.error(`[Sync] Failed to push customer update for ${entry.local_uuid}:`, error);
          const reason = refusalReason(error);
          if (reason !== null) this.refused(entry, entry.type, localKeyOf(entry), reason);
          summary.customersFailed += 1;
        }
      }

      await this.pushLedger(queue, 'customer_deposit', summary);
      await this.pushLedger(queue, 'previous_credit_payment', summary);

      const batch = queue.filter((entry) => BATCH_ENTRY_TYPES.includes(entry.type));
      if (batch.length === 0) {
        this.updateStatus('idle');
        return summary;
      }

      console.log(`[Sync] Pushing ${batch.length} pending transactions to server...`);
      const answer = await ApiService.syncUpload({
        transactions: batch.map((entry) => ({ local_uuid: entry.local_uuid, type: entry.type, data: entry.data })),
      });
      if (answer && answer.success === true) {
        const accepted: AcceptedRecord[] = [];
        const byKey = new Map(batch.map((entry) => [`${entry.type}\u0000${entry.local_uuid}`, entry]));
        for (const result of resultsOf(answer.results)) {
          if (isAcceptedResult(result)) {
            accepted.push({ localUuid: result.local_uuid ?? null, remoteId: present(result.remote_id) ? (result.remote_id as number) : null, type: result.type });
            summary.txSynced += 1;
          } else {
            console.error(`[Sync] Failed to sync ${result.type} (${result.local_uuid}): ${result.message}`);
            const kind = result.type ?? 'sale';
            this.refused(byKey.get(`${kind}\u0000${result.local_uuid}`), kind, result.local_uuid ?? '', result.message ?? 'Refused');
            summary.txFailed += 1;
          }
        }
        await markSyncedMany(accepted);
        for (const record of accepted) this.accepted(record.type ?? 'sale', record.localUuid ?? '');
        writeStored(STORAGE_KEYS.lastSyncTimestamp, new Date().toISOString());
        console.log('[Sync] Push sync complete.');
        this.updateStatus('idle');
      } else {
        console.warn('[Sync] Push upload failed:', answer);
        this.updateStatus('error');
        throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
      }
      return summary;
    } catch (error) {
      console.error('[Sync] Push sync error:', error);
      this.updateStatus('error');
      throw error;
    } finally {
      this.isSyncing = false;
      await this.updatePendingCount();
    }
  }

  /** Deposits or previous-credit payments, one request each; a failure only counts and the run goes on. */
  private static async pushLedger(
    queue: PendingSyncEntry[],
    type: 'customer_deposit' | 'previous_credit_payment',
    summary: PushSummary,
  ): Promise<void> {
    const words = type === 'customer_deposit' ? 'customer deposit' : 'previous credit payment';
    for (const entry of queue) {
      if (entry.type !== type) continue;
      console.log(`[Sync] Pushing ${words} of ${entry.data.amount} for customer ID ${entry.data.customer_id}...`);
      try {
        const body = { ...entry.data, local_uuid: entry.local_uuid };
        const answer =
          type === 'customer_deposit' ? await ApiService.storeDeposit(body) : await ApiService.storePreviousCreditPayment(body);
        if (answer && answer.success === true) {
          await markSynced(entry.local_uuid, remoteIdOf(answer), type);
          this.accepted(type, localKeyOf(entry));
          summary.txSynced += 1;
        } else {
          this.refused(entry, type, localKeyOf(entry), answer?.message || 'Refused');
          summary.txFailed += 1;
        }
      } catch (error) {
        console.error(`[Sync] Failed to push ${words} for ${entry.local_uuid}:`, error);
        const reason = refusalReason(error);
        if (reason !== null) this.refused(entry, type, localKeyOf(entry), reason);
        summary.txFailed += 1;
      }
    }
  }

  /**
   * The download run for one branch (the stored active branch when none is
   * given). Without `force`, a branch already downloaded in this page's life
   * is skipped. Returns the counts received, or null when refused or skipped.
   */
  static async initialSync(branchId?: BranchId, force = false): Promise<PullSummary | null> {
    if (this.isSyncing) return null;
    const branch: BranchId =
      branchId === undefined || branchId === null || branchId === '' || branchId === 0
        ? readStored(STORAGE_KEYS.activeBranchId)
        : branchId;
    if (!force && present(this.lastSyncedBranchId) && String(this.lastSyncedBranchId) === String(branch)) {
      console.log(`[Sync] Skipping initial sync pull: already performed for branch ${branch} this session.`);
      return null;
    }
    if (!this.isOnline()) {
      this.updateStatus('offline');
      return null;
    }
    console.log('[Sync] Starting initial sync download...');
    this.updateStatus('syncing');
    this.isSyncing = true;
    try {
      const answer = await ApiService.syncDownload({ last_sync: null, active_branch_id: branchNumber(branch) });
      if (!answer || answer.success !== true || !present(answer.data)) {
        console.warn('[Sync] Initial sync failed: Invalid response', answer);
        this.updateStatus('error');
        throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
      }
      const data = answer.data as DownloadData;
      await this.applyDownload(data);
      writeStored(STORAGE_KEYS.lastSyncTimestamp, new Date().toISOString());
      console.log('[Sync] Initial sync completed successfully.');
      this.updateStatus('idle');
      this.lastSyncedBranchId = branch;
      return pullSummaryOf(data);
    } catch (error) {
      console.error('[Sync] Initial sync failed:', error);
      this.updateStatus('error');
      throw error;
    } finally {
      this.isSyncing = false;
      await this.updatePendingCount();
    }
  }

  private static async applyDownload(data: DownloadData): Promise<void> {
    if (present(data.cashier_settings)) writeStoredJson(STORAGE_KEYS.cashierSettings, data.cashier_settings);
    if (present(data.insights)) writeStoredJson(STORAGE_KEYS.dashboardInsights, data.insights);
    if (present(data.notifications)) writeStoredJson(STORAGE_KEYS.dashboardNotifications, data.notifications);
    if (data.user && typeof data.user === 'object' && present(data.user.referral)) {
      writeStoredJson(STORAGE_KEYS.dashboardReferral, data.user.referral);
    }
    if (present(data.branches)) {
      writeStoredJson(STORAGE_KEYS.cachedBranches, data.branches);
      if (data.active_branch && present(data.active_branch.id)) {
        writeStored(STORAGE_KEYS.activeBranchId, String(data.active_branch.id));
      }
    }
    const report = (progress: DownloadProgress) => this.reportProgress(progress);
    if (present(data.products)) {
      console.log(`[Sync] Syncing ${lengthOf(data.products)} products...`);
      await mergeProducts(data.products, report);
    }
    if (present(data.customers)) {
      console.log(`[Sync] Syncing ${lengthOf(data.customers)} customers...`);
      await mergeCustomers(data.customers, report);
    }
    if (present(data.expenses)) {
      console.log('[Sync] Syncing expenses...');
      await mergeExpenses(data.expenses, report);
    }
    if (present(data.transactions)) {
      console.log('[Sync] Syncing transaction histories...');
      await mergeTransactions(data.transactions, report);
    }
  }
}

function resultsOf(results: unknown): UploadResult[] {
  return Array.isArray(results) ? (results as UploadResult[]) : [];
}

function lengthOf(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

/** The engine as the interface uses it. */
export const syncEngine = {
  initialize: (): Promise<void> => SyncService.initialize(),
  setStatusCallback: (callback: (status: SyncStatus) => void): void => SyncService.setStatusCallback(callback),
  setPendingCountCallback: (callback: (count: number) => void): void => SyncService.setPendingCountCallback(callback),
  subscribe: (listener: SyncListener): (() => void) => SyncService.subscribe(listener),
  getRefusedEntries: (): RefusedEntry[] => SyncService.getRefusedEntries(),
  startPeriodicSync: (): void => SyncService.startPeriodicSync(),
  stopPeriodicSync: (): void => SyncService.stopPeriodicSync(),
  pushPending: (): Promise<PushSummary | null> => SyncService.pushPending(),
  initialSync: (branchId?: BranchId, force = false): Promise<PullSummary | null> => SyncService.initialSync(branchId, force),
  getLastSyncTime: (): string => SyncService.getLastSyncTime(),
  isOnline: (): boolean => SyncService.isOnline(),
};

/** Test runners only: forgets all engine state and unsubscribes from the network events. */
export function resetSyncEngineForTests(): void {
  SyncService.stopPeriodicSync();
  if (typeof window !== 'undefined') {
    window.removeEventListener('online', SyncService['handleOnline']);
    window.removeEventListener('offline', SyncService['handleOffline']);
  }
  SyncService['networkWatched'] = false;
  SyncService.isSyncing = false;
  SyncService.syncStatus = 'idle';
  SyncService.onStatusChange = null;
  SyncService.onPendingCountChange = null;
  SyncService.lastSyncedBranchId = null;
  SyncService['listeners'].clear();
  forgetRefusalsForTests();
}
