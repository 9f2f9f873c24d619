/**
 * What the sync engine tells the rest of the till, as one stream of typed
 * events through `syncEngine.subscribe`. The store is the subscriber that
 * matters: it keeps page state true when the engine changes records under
 * the pages (a customer renumbered by the cloud, a download that brought new
 * stock), and it shows the engine's status and queue.
 *
 * Every event names the session generation it was produced in; an answer
 * that arrives after its session ended is dropped by the engine before it
 * is reported (see `beginSession`/`endSession`).
 */
import type { BranchId } from '../data/branch';
import type { DownloadKind, DownloadProgress } from './merge/groups';
import type { PullSummary, PushSummary, SyncStatus } from './protocol';
import type { RefusedEntry } from './refusals';

/** A till customer that the cloud accepted: its row moved from the till's negative id to the cloud's id. */
export interface CustomerIdChange {
  localUuid: string;
  oldId: number;
  newId: number;
}

/** A record the cloud accepted in an upload. */
export interface AcceptedRef {
  /** The queue entry type ("sale", "return", "customer", "customer_deposit", ...). */
  type: string;
  localUuid: string | null;
  remoteId: number | null;
}

export type SyncEvent =
  /** The status changed (only real changes are reported). */
  | { type: 'status'; status: SyncStatus }
  /** The queue was counted again. */
  | { type: 'pending'; count: number }
  /** A local write queued records; an upload follows when online. */
  | { type: 'queued'; count: number }
  /** How far the running download's merge has come. */
  | { type: 'progress'; progress: DownloadProgress }
  /** An upload run finished: what it sent, what the cloud accepted, and the customers it renumbered. */
  | { type: 'uploaded'; summary: PushSummary; accepted: AcceptedRef[]; customerIds: CustomerIdChange[] }
  /** The list of refused records changed (they stay queued). */
  | { type: 'refused'; entries: RefusedEntry[] }
  /** A download finished: the branch, its counts and the kinds of record it wrote. */
  | { type: 'downloaded'; branch: BranchId; summary: PullSummary; changed: DownloadKind[] }
  /** A download named a different active branch than the one it was asked for, and the till took it. */
  | { type: 'branchAdopted'; branch: BranchId }
  /** The cloud answered 401: the signed-in user must sign in again. */
  | { type: 'sessionExpired' }
  /** A run failed as a whole (not a single record refused). */
  | { type: 'failed'; run: 'upload' | 'download'; message: string };

export type SyncEventListener = (event: SyncEvent) => void;
