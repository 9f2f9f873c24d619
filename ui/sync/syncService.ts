/**
 * The sync engine: carries the till's queued records to the cloud and brings
 * the branch's cloud state back, one run at a time.
 *
 * `SyncService` joins the engine's core (engine.ts: guard, status, events,
 * sessions, timer, network watch) to its two runs (uploadRun.ts,
 * downloadRun.ts); `syncEngine` is the plain object through which the
 * interface drives it. The store listens through `subscribe` (events.ts);
 * the single status and pending-count callbacks remain for older callers.
 *
 * Nothing is retried inside a run: whatever the cloud did not accept stays
 * queued (`sync_status` 0) and goes again with the next run, which a local
 * write (`queued`), the timer, the "online" event and the screens start.
 */
import type { BranchId } from '../data/branch';
import { STORAGE_KEYS, readStored } from '../data/storageKeys';
import { initialSync } from './downloadRun';
import { EngineCore } from './engine';
import type { SyncEventListener } from './events';
import type { PullSummary, PushSummary, SyncStatus } from './protocol';
import { forgetRefusalsForTests, refusedEntries, type RefusedEntry } from './refusals';
import { pushPending } from './uploadRun';

export type { PendingSyncEntry, PullSummary, PushSummary, SyncStatus } from './protocol';
export type { BranchId } from '../data/branch';
export type { DownloadKind, DownloadProgress } from './merge/groups';
export type { RefusedEntry } from './refusals';
export type { AcceptedRef, CustomerIdChange, SyncEvent, SyncEventListener } from './events';
export { PERIODIC_SYNC_MS } from './engine';

const engine = new EngineCore();

export class SyncService {
  /** True while an upload or a download runs: the one-at-a-time guard of both. */
  static get isSyncing(): boolean {
    return engine.isSyncing;
  }

  static get syncStatus(): SyncStatus {
    return engine.status;
  }

  /** The periodic upload timer, or null when stopped. */
  static get syncInterval(): ReturnType<typeof setInterval> | null {
    return engine.interval;
  }

  /** The branch whose download already ran in this session. */
  static get lastSyncedBranchId(): BranchId {
    return engine.lastSyncedBranchId;
  }

  /** Adds an event listener (it hears the current status and refused list at once); returns its removal. */
  static subscribe(listener: SyncEventListener): () => void {
    return engine.subscribe(listener);
  }

  /** Keeps the status callback (replacing the one set before) and calls it at once with the current status. */
  static setStatusCallback(callback: (status: SyncStatus) => void): void {
    engine.statusCallback = callback;
    callback(engine.status);
  }

  /** Keeps the pending-count callback (replacing the one set before); it is first called at the next recount. */
  static setPendingCountCallback(callback: (count: number) => void): void {
    engine.pendingCallback = callback;
  }

  /** Sets the status; listeners and the callback hear it when it changed. */
  static updateStatus(status: SyncStatus): void {
    engine.setStatus(status);
  }

  /** Counts the queue and reports the number; a failure is only logged. */
  static async updatePendingCount(): Promise<void> {
    await engine.recount();
  }

  /** The records the cloud refused at their last attempt; they stay queued. */
  static getRefusedEntries(): RefusedEntry[] {
    return refusedEntries();
  }

  /** The web view's own network flag. */
  static isOnline(): boolean {
    return engine.isOnline();
  }

  static watchNetwork(): void {
    engine.watchNetwork();
  }

  static initialize(): Promise<void> {
    return engine.initialize();
  }

  static startPeriodicSync(): void {
    engine.startPeriodicSync();
  }

  static stopPeriodicSync(): void {
    engine.stopPeriodicSync();
  }

  /** The moment of the last successful sync, or "Never". */
  static getLastSyncTime(): string {
    return readStored(STORAGE_KEYS.lastSyncTimestamp) ?? 'Never';
  }

  /** The upload run (uploadRun.ts). */
  static pushPending(): Promise<PushSummary | null> {
    return pushPending(engine);
  }

  /** The download run (downloadRun.ts); null also when the download was called off. */
  static initialSync(branchId?: BranchId, force = false): Promise<PullSummary | null> {
    return initialSync(engine, branchId, force);
  }

  /** After a local write that queued records: recount, and upload now or right after the run under way. */
  static queued(): void {
    engine.queued();
  }

  static beginSession(): number {
    return engine.beginSession();
  }

  static endSession(): void {
    engine.endSession();
  }

  static sessionGeneration(): number {
    return engine.sessionGeneration();
  }

  static whenIdle(): Promise<void> {
    return engine.whenIdle();
  }

  static cancelDownload(): void {
    engine.cancelDownload();
  }
}

// The timer, the "online" event and `queued` start uploads through the class, so a test can stand in for it.
engine.startUpload = () => SyncService.pushPending();

/** The engine as the interface uses it. */
export const syncEngine = {
  initialize: (): Promise<void> => SyncService.initialize(),
  setStatusCallback: (callback: (status: SyncStatus) => void): void => SyncService.setStatusCallback(callback),
  setPendingCountCallback: (callback: (count: number) => void): void => SyncService.setPendingCountCallback(callback),
  /** Every engine event, through one function; the listener hears the current status and refused list at once. */
  subscribe: (listener: SyncEventListener): (() => void) => SyncService.subscribe(listener),
  getRefusedEntries: (): RefusedEntry[] => SyncService.getRefusedEntries(),
  startPeriodicSync: (): void => SyncService.startPeriodicSync(),
  stopPeriodicSync: (): void => SyncService.stopPeriodicSync(),
  pushPending: (): Promise<PushSummary | null> => SyncService.pushPending(),
  initialSync: (branchId?: BranchId, force = false): Promise<PullSummary | null> => SyncService.initialSync(branchId, force),
  getLastSyncTime: (): string => SyncService.getLastSyncTime(),
  isOnline: (): boolean => SyncService.isOnline(),
  /** A local write queued records: the queue is counted, and an upload starts now or right after the run under way. */
  queued: (): void => SyncService.queued(),
  /** A user's session begins; answers the new generation. */
  beginSession: (): number => SyncService.beginSession(),
  /** The session ends: nothing of its runs is stored or reported afterwards; the timer stops; a download is called off. */
  endSession: (): void => SyncService.endSession(),
  sessionGeneration: (): number => SyncService.sessionGeneration(),
  /** Resolves once no upload or download runs. */
  whenIdle: (): Promise<void> => SyncService.whenIdle(),
  /** Calls off the running download: it stops at its next group boundary, stores nothing more, and its `initialSync` resolves null. */
  cancelDownload: (): void => SyncService.cancelDownload(),
};

/** Test runners only: forgets all engine state and unsubscribes from the network events. */
export function resetSyncEngineForTests(): void {
  engine.resetForTests();
  forgetRefusalsForTests();
}
