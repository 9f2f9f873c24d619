/**
 * What the sync engine tells the rest of the till, as one stream of typed
 * events through `syncEngine.subscribe`. The store is the subscriber that
 * matters: it keeps page state true when the engine changes records under
 * the pages (a customer renumbered by the cloud, a download that brought new
 * stock), and it shows the engine's status and queue.
 *
 * Events belong to a session generation (`beginSession`/`endSession`): a
 * run started before the generation changed reports nothing afterwards, so
 * a listener never hears the previous person's work. An upload answer that
 * arrives late still marks its records in the database, silently.
 *
 * Listeners are called one after the other, at the moment of the event; a
 * listener that throws is logged and the others still hear it. The events
 * that close a run (`uploaded`, `downloaded`, `branchAdopted`, `failed`,
 * `sessionExpired`) come after the run released the one-at-a-time guard, so
 * a listener may start another run from them; the next `pending` count
 * follows them.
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
  /** The status changed (only real changes are reported; a subscriber gets the current one at once). */
  | { type: 'status'; status: SyncStatus }
  /** The queue was counted again: at the end of every run, by `initialize` and `queued`, and by the timer when the count changed. */
  | { type: 'pending'; count: number }
  /** `queued()` was called after a local write; the count is the queue's length then. An upload follows when online. */
  | { type: 'queued'; count: number }
  /** How far the running download's merge has come. */
  | { type: 'progress'; progress: DownloadProgress }
  /**
   * An upload run finished: its counts, every record the cloud accepted, and
   * the customers it renumbered (a till customer's row moved from its
   * negative id to the cloud's id, and every record naming it moved too).
   * Also sent, before `failed` or `sessionExpired`, by a run that stopped
   * after the cloud had accepted something. Not sent when nothing was queued.
   */
  | { type: 'uploaded'; summary: PushSummary; accepted: AcceptedRef[]; customerIds: CustomerIdChange[] }
  /** The list of refused records changed (they stay queued); a subscriber gets the current list at once. */
  | { type: 'refused'; entries: RefusedEntry[] }
  /** A download finished: the branch asked for, its counts, and every kind whose list the answer carried (also an empty one). */
  | { type: 'downloaded'; branch: BranchId; summary: PullSummary; changed: DownloadKind[] }
  /**
   * The download named a different active branch than the one asked for, and
   * the engine stored it under "tillwise_active_branch_id". Sent after
   * `downloaded`, or before `failed` when a later merge failed.
   */
  | { type: 'branchAdopted'; branch: BranchId }
  /**
   * The cloud answered 401 to a request of the run: the signed-in user must
   * sign in again. The run stopped there (status "error"); the record is not
   * listed as refused, and no `failed` event is sent for it.
   */
  | { type: 'sessionExpired' }
  /**
   * A run failed as a whole (not a single record refused): the cloud refused
   * the batch, a request got no answer, or a write failed. The message is
   * the failure's text. A download that was called off sends no event.
   */
  | { type: 'failed'; run: 'upload' | 'download'; message: string };

export type SyncEventListener = (event: SyncEvent) => void;
