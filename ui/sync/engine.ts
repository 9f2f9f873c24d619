/**
 * The sync engine's core: the state the upload and download runs share for
 * the page's life, and everything around the runs themselves.
 *
 * - The one-at-a-time guard: one run (upload or download) holds it from its
 *   first step to its end; a call that finds it held returns at once.
 * - The status ("idle", "syncing", "offline", "error"), reported only when it
 *   really changes.
 * - The event stream (events.ts) and the two single callbacks of older
 *   callers (status, pending count).
 * - Sessions: a generation number that `beginSession` and `endSession`
 *   change. A run belongs to the generation it started in; once that
 *   generation has passed, it reports no event, changes no status and writes
 *   no browser-storage key, and a running download is called off.
 * - Work on demand: `queued()` after a local write starts an upload, or one
 *   more right after the run under way; the 30-second timer uploads only
 *   when something is queued; coming online starts an upload.
 *
 * The runs live in uploadRun.ts and downloadRun.ts; syncService.ts joins
 * them to this core as `SyncService` and `syncEngine`.
 */
import type { BranchId } from '../data/branch';
import type { SyncEvent, SyncEventListener } from './events';
import type { SyncStatus } from './protocol';
import { refusedEntries } from './refusals';
import { RunTicket, type RunKind } from './runTicket';
import { countTillRecordsPending, forgetNotOfferedRoutes } from './tillRecordsUpload';
import { countPending } from './uploadQueue';

export const PERIODIC_SYNC_MS = 30000;

export class EngineCore {
  status: SyncStatus = 'idle';
  generation = 0;
  /** The branch whose download already ran in this session. */
  lastSyncedBranchId: BranchId = null;
  interval: ReturnType<typeof setInterval> | null = null;
  statusCallback: ((status: SyncStatus) => void) | null = null;
  pendingCallback: ((count: number) => void) | null = null;
  /** Starts an upload run (not awaited by the core); syncService.ts points it at `SyncService.pushPending`. */
  startUpload: () => Promise<unknown> = () => Promise.resolve(null);

  private active: RunTicket | null = null;
  private readonly listeners = new Set<SyncEventListener>();
  private networkWatched = false;
  /** True from `endSession` to the next `beginSession`: nobody is signed in, so nothing starts an upload by itself. */
  private sessionEnded = false;
  /** The generation in which an upload was asked for while a run held the guard. */
  private uploadAfterRun: number | null = null;
  private idleWaiters: Array<() => void> = [];
  private lastCount: number | null = null;

  private readonly handleOnline = (): void => {
    console.log('[Sync] Terminal came online. Auto pushing queue...');
    if (!this.sessionEnded) this.startUploadQuietly();
  };

  private readonly handleOffline = (): void => {
    console.log('[Sync] Terminal went offline.');
    this.setStatus('offline');
  };

  get isSyncing(): boolean {
    return this.active !== null;
  }

  /**
   * Adds a listener; it hears the current status and the refused records at
   * once. Returns the function that removes it (calling it twice is harmless).
   */
  subscribe(listener: SyncEventListener): () => void {
    const own: SyncEventListener = (event) => listener(event);
    this.listeners.add(own);
    this.tell(own, { type: 'status', status: this.status });
    this.tell(own, { type: 'refused', entries: refusedEntries() });
    return () => {
      this.listeners.delete(own);
    };
  }

  /** Reports an event to every listener, when `generation` is the current one. */
  emit(event: SyncEvent, generation: number = this.generation): void {
    if (generation !== this.generation) return;
    for (const listener of [...this.listeners]) this.tell(listener, event);
  }

  private tell(listener: SyncEventListener, event: SyncEvent): void {
    try {
      listener(event);
    } catch (error) {
      console.error('[Sync] A listener failed on', event.type, error);
    }
  }

  /** Sets the status and reports it (event and callback), only when it changes and `generation` is current. */
  setStatus(status: SyncStatus, generation: number = this.generation): void {
    if (generation !== this.generation || status === this.status) return;
    this.status = status;
    this.statusCallback?.(status);
    this.emit({ type: 'status', status });
  }

  /** Counts the queue and reports it (`pending` and the callback) for `generation`; a failure is only logged. */
  async recount(generation: number = this.generation): Promise<number | null> {
    try {
      const count = await countPending();
      this.reportCount(count, generation);
      return count;
    } catch (error) {
      console.warn('[Sync] Error updating pending count:', error);
      return null;
    }
  }

  private reportCount(count: number, generation: number): void {
    if (generation !== this.generation) return;
    this.lastCount = count;
    this.pendingCallback?.(count);
    this.emit({ type: 'pending', count });
  }

  /** The web view's own network flag. */
  isOnline(): boolean {
    return typeof navigator === 'undefined' ? true : navigator.onLine !== false;
  }

  /** Subscribes to "online"/"offline" once per page life; reports "offline" when the network is down now. */
  watchNetwork(): void {
    if (!this.networkWatched && typeof window !== 'undefined') {
      window.addEventListener('online', this.handleOnline);
      window.addEventListener('offline', this.handleOffline);
      this.networkWatched = true;
    }
    if (!this.isOnline()) this.setStatus('offline');
  }

  async initialize(): Promise<void> {
    console.log('[Sync] Initializing Sync Engine...');
    this.watchNetwork();
    await this.recount();
  }

  /** Takes the guard for a new run of the current generation. The caller has checked that it is free. */
  claim(kind: RunKind): RunTicket {
    const run = new RunTicket(this, kind, this.generation);
    this.active = run;
    return run;
  }

  /**
   * Ends a run: releases the guard, reports the events that close the run
   * (when its generation is current), counts the queue again, and then starts
   * the upload asked for during the run, or lets go whoever waits for an
   * idle engine.
   */
  async release(run: RunTicket, closing: readonly SyncEvent[]): Promise<void> {
    if (this.active === run) this.active = null;
    for (const event of closing) run.emit(event);
    await this.recount(run.generation);
    this.settle();
  }

  private settle(): void {
    // Another run took the guard meanwhile; its own end settles.
    if (this.active) return;
    const askedIn = this.uploadAfterRun;
    this.uploadAfterRun = null;
    if (askedIn === this.generation && !this.sessionEnded && this.isOnline()) {
      this.startUploadQuietly();
      if (this.active) return;
    }
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const resolve of waiters) resolve();
  }

  private startUploadQuietly(): void {
    this.startUpload().catch(() => {
      // Logged and reported by the run; the next run tries again.
    });
  }

  /** Resolves once no run holds the guard (at once when none does), after any upload asked for during the run. */
  whenIdle(): Promise<void> {
    if (!this.active) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  /**
   * A local write queued records: counts the queue (`pending`, then
   * `queued`), and when online starts an upload, or asks for one more right
   * after the run under way (several asks during one run make one upload).
   */
  queued(): void {
    const generation = this.generation;
    void this.recount(generation).then((count) => {
      if (count !== null) this.emit({ type: 'queued', count }, generation);
    });
    if (this.sessionEnded || !this.isOnline()) return;
    if (this.active) {
      this.uploadAfterRun = generation;
      return;
    }
    this.startUploadQuietly();
  }

  /** (Re)starts the upload timer: every 30 seconds, when online and something is queued, an upload is started. */
  startPeriodicSync(): void {
    this.stopPeriodicSync();
    this.interval = setInterval(() => {
      void this.tick();
    }, PERIODIC_SYNC_MS);
  }

  stopPeriodicSync(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  /**
   * One tick of the timer: counts the queue first and does nothing more when
   * it is empty (no status change, no event; only a changed count is
   * reported). Offline, or while a run is under way, it does not even count.
   * Records of the side file waiting for upload start a run as well (not
   * those of a route the cloud answered 404 to lately); they are not part of
   * the count.
   */
  private async tick(): Promise<void> {
    if (!this.isOnline() || this.active) return;
    const generation = this.generation;
    let count: number;
    try {
      count = await countPending();
    } catch (error) {
      console.warn('[Sync] Error updating pending count:', error);
      return;
    }
    if (generation !== this.generation) return;
    if (count !== this.lastCount) this.reportCount(count, generation);
    if (count > 0) {
      this.startUploadQuietly();
      return;
    }
    const sideRecords = await countTillRecordsPending();
    if (sideRecords > 0 && generation === this.generation && !this.active && this.isOnline()) this.startUploadQuietly();
  }

  /** The current session generation. */
  sessionGeneration(): number {
    return this.generation;
  }

  /**
   * A session begins (a user was signed in): a new generation; the branch
   * must be downloaded again, and till-record routes the cloud answered 404
   * to are asked again.
   */
  beginSession(): number {
    this.nextGeneration();
    this.sessionEnded = false;
    forgetNotOfferedRoutes();
    return this.generation;
  }

  /**
   * The session ends (sign-out): a new generation, the timer stopped, the
   * downloaded branch forgotten, a running download called off. Nothing of a
   * run from the ended session is reported or stored from now on.
   */
  endSession(): void {
    this.nextGeneration();
    this.sessionEnded = true;
    this.stopPeriodicSync();
  }

  private nextGeneration(): void {
    this.generation += 1;
    this.lastSyncedBranchId = null;
    this.uploadAfterRun = null;
    this.lastCount = null;
    this.cancelDownload();
    // The run that set "syncing" can no longer report its end.
    if (this.status === 'syncing') this.setStatus(this.isOnline() ? 'idle' : 'offline');
  }

  /** Calls off the running download, if any: it stops at its next group boundary and stores nothing more. */
  cancelDownload(): void {
    if (this.active?.kind === 'download') this.active.cancel();
  }

  /** Test runners only: forgets all state, silences runs still under way, unsubscribes from the network events. */
  resetForTests(): void {
    this.stopPeriodicSync();
    if (typeof window !== 'undefined') {
      window.removeEventListener('online', this.handleOnline);
      window.removeEventListener('offline', this.handleOffline);
    }
    this.networkWatched = false;
    this.generation += 1;
    this.active?.cancel();
    this.active = null;
    this.sessionEnded = false;
    this.uploadAfterRun = null;
    this.lastCount = null;
    this.status = 'idle';
    this.statusCallback = null;
    this.pendingCallback = null;
    this.lastSyncedBranchId = null;
    this.listeners.clear();
    forgetNotOfferedRoutes();
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const resolve of waiters) resolve();
  }
}
