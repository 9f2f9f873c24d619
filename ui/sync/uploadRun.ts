/**
 * The upload run: carries the queue to the cloud and applies the answers.
 *
 * New customers go first (so everything after carries their cloud ids),
 * then customer edits, deposits and previous-credit payments one request
 * each, then every pending transaction in one batch. The queue is read once,
 * at the start; with nothing queued no request is made and the status does
 * not move.
 *
 * A record the cloud refuses stays queued and is listed (refusals.ts); a
 * request without an answer only counts as failed. A 401 answer is neither:
 * the sign-in is no longer valid, so the run stops at once and reports
 * `sessionExpired`. An answer that arrives after its session ended still
 * marks its records in the database (that is true of the records), but
 * reports nothing and writes no stamp.
 *
 * Before the till's rows are marked in step, the local_uuids the cloud
 * accepted are noted in the side file's `till_uploaded`. After the till's
 * own queue, the records of the side file go up (tillRecordsUpload.ts); a
 * run starts for them too when nothing else is queued.
 */
import { STORAGE_KEYS, writeStored } from '../data/storageKeys';
import { failureText } from '../data/failure';
import { adoptCloudCustomerId, isAcceptedResult, markSynced, markSyncedMany, type AcceptedRecord } from './acceptance';
import { ApiService } from './apiService';
import type { EngineCore } from './engine';
import type { RunTicket } from './runTicket';
import type { AcceptedRef, CustomerIdChange, SyncEvent } from './events';
import {
  BATCH_ENTRY_TYPES,
  isUnauthenticated,
  type ApiEnvelope,
  type ApiError,
  type PendingSyncEntry,
  type PushSummary,
  type UploadResult,
} from './protocol';
import { clearRefusal, entryAmount, keepQueuedOnly, localKeyOf, noteRefusal, refusedEntries } from './refusals';
import { countPending, getPendingSync, withCustomerIds } from './uploadQueue';
import { countTillRecordsPending, noteUploadedHere, pushTillRecords, tillRecordQueueKeys } from './tillRecordsUpload';

/** What one upload run has done so far: its counts, what the cloud accepted, the customers it renumbered. */
class UploadTally {
  readonly summary: PushSummary = { customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 0 };
  readonly accepted: AcceptedRef[] = [];
  readonly customerIds: CustomerIdChange[] = [];

  constructor(readonly run: RunTicket) {}

  /** The cloud took the record and the till marked it: listed, and an earlier refusal of it dropped. */
  took(type: string, localUuid: string | null, remoteId: number | null, localKey: string): void {
    this.accepted.push({ type, localUuid, remoteId });
    if (clearRefusal(type, localKey)) this.refusalsChanged();
  }

  /** The cloud refused the record: it stays queued and is listed with the cloud's reason. */
  refused(entry: PendingSyncEntry | undefined, kind: string, localKey: string, reason: string): void {
    noteRefusal({ kind, localKey, time: new Date().toISOString(), amount: entry ? entryAmount(entry) : null, reason });
    this.refusalsChanged();
  }

  refusalsChanged(): void {
    this.run.emit({ type: 'refused', entries: refusedEntries() });
  }

  event(): SyncEvent {
    return { type: 'uploaded', summary: { ...this.summary }, accepted: [...this.accepted], customerIds: [...this.customerIds] };
  }
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function remoteIdOf(answer: ApiEnvelope): number | null {
  const data = answer.data as { id?: unknown } | null | undefined;
  const id = data && typeof data === 'object' && present(data.id) ? data.id : answer.id;
  return present(id) ? (id as number) : null;
}

function resultsOf(results: unknown): UploadResult[] {
  return Array.isArray(results) ? (results as UploadResult[]) : [];
}

/** The cloud's reason when a thrown failure is the cloud refusing the record (an answer 400-499 other than 401), else null. */
function refusalReason(error: unknown): string | null {
  const failure = error as Partial<ApiError> | null;
  if (!failure || typeof failure.status !== 'number' || failure.status < 400 || failure.status >= 500) return null;
  return typeof failure.message === 'string' && failure.message !== '' ? failure.message : `Refused (${failure.status})`;
}

/**
 * The upload run. Returns null when another run holds the guard or the till
 * is offline ("offline" is then reported); the summary of four zeros when
 * nothing is queued; otherwise the counts of what was sent.
 */
export async function pushPending(engine: EngineCore): Promise<PushSummary | null> {
  if (engine.isSyncing) return null;
  if (!engine.isOnline()) {
    engine.setStatus('offline');
    return null;
  }
  const run = engine.claim('upload');
  const tally = new UploadTally(run);
  const closing: SyncEvent[] = [];
  try {
    if ((await countPending()) === 0 && (await countTillRecordsPending()) === 0) {
      // With nothing queued no refusal is current, and an online till with nothing waiting is idle.
      if (keepQueuedOnly([])) tally.refusalsChanged();
      run.setStatus('idle');
      return tally.summary;
    }
    run.setStatus('syncing');
    await sendQueue(tally);
    closing.push(tally.event());
    return tally.summary;
  } catch (error) {
    console.error('[Sync] Push sync error:', error);
    run.setStatus('error');
    if (tally.accepted.length > 0) closing.push(tally.event());
    closing.push(isUnauthenticated(error) ? { type: 'sessionExpired' } : { type: 'failed', run: 'upload', message: failureText(error) });
    throw error;
  } finally {
    await engine.release(run, closing);
  }
}

async function sendQueue(tally: UploadTally): Promise<void> {
  let queue = await getPendingSync();
  if (keepQueuedOnly(queue, await tillRecordQueueKeys())) tally.refusalsChanged();
  queue = await pushNewCustomers(queue, tally);
  await pushCustomerUpdates(queue, tally);
  await pushLedger(queue, 'customer_deposit', tally);
  await pushLedger(queue, 'previous_credit_payment', tally);
  await pushBatch(queue, tally);
  await pushTillRecords(tally);
}

/**
 * New customers in one request. Each accepted one takes its cloud id on the
 * till (its row and every record naming it); the queue is answered with the
 * new ids, so the entries that follow carry them.
 */
async function pushNewCustomers(queue: PendingSyncEntry[], tally: UploadTally): Promise<PendingSyncEntry[]> {
  const newCustomers = queue.filter((entry) => entry.type === 'customer');
  if (newCustomers.length === 0) return queue;
  console.log(`[Sync] Pushing ${newCustomers.length} offline-created customers...`);
  const answer = await ApiService.syncUpload({
    transactions: newCustomers.map((entry) => ({ local_uuid: entry.local_uuid, type: 'customer', data: entry.data })),
  });
  if (!answer || answer.success !== true) {
    tally.summary.customersFailed += newCustomers.length;
    return queue;
  }
  const moved = new Map<number, number>();
  const results = resultsOf(answer.results);
  await noteUploadedHere(results.filter(isAcceptedResult).map((r) => ({ localUuid: r.local_uuid, kind: 'customer' })));
  for (const result of results) {
    const key = result.local_uuid ?? '';
    if (!isAcceptedResult(result)) {
      const entry = newCustomers.find((e) => e.local_uuid === result.local_uuid);
      tally.refused(entry, 'customer', key, result.message ?? 'Refused');
      tally.summary.customersFailed += 1;
      continue;
    }
    const remoteId = present(result.remote_id) ? Number(result.remote_id) : null;
    if (remoteId !== null && result.local_uuid) {
      const oldId = await adoptCloudCustomerId(result.local_uuid, remoteId);
      if (oldId !== null && oldId !== remoteId) {
        tally.customerIds.push({ localUuid: result.local_uuid, oldId, newId: remoteId });
        if (oldId < 0) moved.set(oldId, remoteId);
      }
    }
    tally.took('customer', result.local_uuid ?? null, remoteId, key);
    tally.summary.customersSynced += 1;
  }
  return withCustomerIds(queue, moved);
}

/** Customers edited here, one request each; a failure only counts, a 401 stops the run. */
async function pushCustomerUpdates(queue: PendingSyncEntry[], tally: UploadTally): Promise<void> {
  for (const entry of queue) {
    if (entry.type !== 'customer_update') continue;
    console.log(`[Sync] Pushing customer update for customer ID ${entry.data.id}...`);
    try {
      const answer = await ApiService.updateCustomer(entry.data.id, entry.data);
      if (answer && answer.success === true) {
        await noteUploadedHere([{ localUuid: entry.local_uuid, kind: entry.type }]);
        await markSynced(entry.local_uuid, entry.data.id, 'customer_update', entry.updated_at);
        tally.took(entry.type, entry.local_uuid, entry.data.id, localKeyOf(entry));
        tally.summary.customersSynced += 1;
      } else {
        tally.refused(entry, entry.type, localKeyOf(entry), answer?.message || 'Refused');
        tally.summary.customersFailed += 1;
      }
    } catch (error) {
      if (isUnauthenticated(error)) throw error;
      console.error(`[Sync] Failed to push customer update for ${entry.local_uuid}:`, error);
      const reason = refusalReason(error);
      if (reason !== null) tally.refused(entry, entry.type, localKeyOf(entry), reason);
      tally.summary.customersFailed += 1;
    }
  }
}

/** Deposits or previous-credit payments, one request each; a failure only counts, a 401 stops the run. */
async function pushLedger(queue: PendingSyncEntry[], type: 'customer_deposit' | 'previous_credit_payment', tally: UploadTally): Promise<void> {
  const words = type === 'customer_deposit' ? 'customer deposit' : 'previous credit payment';
  for (const entry of queue) {
    if (entry.type !== type) continue;
    console.log(`[Sync] Pushing ${words} of ${entry.data.amount} for customer ID ${entry.data.customer_id}...`);
    try {
      const body = { ...entry.data, local_uuid: entry.local_uuid };
      const answer =
        type === 'customer_deposit' ? await ApiService.storeDeposit(body) : await ApiService.storePreviousCreditPayment(body);
      if (answer && answer.success === true) {
        const remoteId = remoteIdOf(answer);
        await noteUploadedHere([{ localUuid: entry.local_uuid, kind: type }]);
        await markSynced(entry.local_uuid, remoteId, type);
        tally.took(type, entry.local_uuid, remoteId, localKeyOf(entry));
        tally.summary.txSynced += 1;
      } else {
        tally.refused(entry, type, localKeyOf(entry), answer?.message || 'Refused');
        tally.summary.txFailed += 1;
      }
    } catch (error) {
      if (isUnauthenticated(error)) throw error;
      console.error(`[Sync] Failed to push ${words} for ${entry.local_uuid}:`, error);
      const reason = refusalReason(error);
      if (reason !== null) tally.refused(entry, type, localKeyOf(entry), reason);
      tally.summary.txFailed += 1;
    }
  }
}

/**
 * Every pending sale, return, estimate, repayment, expense and stray sale
 * payment in one request; the accepted ones are marked in one write block
 * and the stamp is written. With none pending the run ends without a stamp.
 */
async function pushBatch(queue: PendingSyncEntry[], tally: UploadTally): Promise<void> {
  const { run } = tally;
  const batch = queue.filter((entry) => BATCH_ENTRY_TYPES.includes(entry.type));
  if (batch.length === 0) {
    run.setStatus('idle');
    return;
  }
  console.log(`[Sync] Pushing ${batch.length} pending transactions to server...`);
  const answer = await ApiService.syncUpload({
    transactions: batch.map((entry) => ({ local_uuid: entry.local_uuid, type: entry.type, data: entry.data })),
  });
  if (!answer || answer.success !== true) {
    console.warn('[Sync] Push upload failed:', answer);
    throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
  }
  const accepted: AcceptedRecord[] = [];
  const byKey = new Map(batch.map((entry) => [`${entry.type}\u0000${entry.local_uuid}`, entry]));
  for (const result of resultsOf(answer.results)) {
    if (isAcceptedResult(result)) {
      accepted.push({ localUuid: result.local_uuid ?? null, remoteId: present(result.remote_id) ? (result.remote_id as number) : null, type: result.type });
      tally.summary.txSynced += 1;
    } else {
      console.error(`[Sync] Failed to sync ${result.type} (${result.local_uuid}): ${result.message}`);
      const kind = result.type ?? 'sale';
      tally.refused(byKey.get(`${kind}\u0000${result.local_uuid}`), kind, result.local_uuid ?? '', result.message ?? 'Refused');
      tally.summary.txFailed += 1;
    }
  }
  await noteUploadedHere(accepted.map((record) => ({ localUuid: record.localUuid, kind: record.type ?? 'sale' })));
  await markSyncedMany(accepted);
  for (const record of accepted) tally.took(record.type ?? 'sale', record.localUuid, record.remoteId, record.localUuid ?? '');
  if (run.current()) writeStored(STORAGE_KEYS.lastSyncTimestamp, new Date().toISOString());
  console.log('[Sync] Push sync complete.');
  run.setStatus('idle');
}
