/**
 * The download run: the branch's whole cloud state in one request, stored
 * and merged into the till's database.
 *
 * The answer is read as it arrives (answerStream.ts): its members are taken
 * in their order as each one is complete, so the catalogue is being merged
 * while the history is still on its way, and a list's records are parsed
 * only group by group as its merge reaches them. Nothing is stored or merged
 * before the answer has said `success` true and begun its `data`.
 *
 * The till's settings and branch list go to browser storage; the
 * catalogue, customers, expenses and history go through the merges in
 * merge/, in groups of 40 records per write block. Without `force`, a
 * branch already downloaded in this session is skipped.
 *
 * A download can be called off (`cancelDownload`, or the session ending):
 * the request in flight is dropped; a merge under way stops at a group
 * boundary (the groups already handed to the database are committed whole).
 * From then on the run writes no storage key and reports no event, and its
 * caller gets null, as for a download that was refused or skipped. Every
 * storage write looks right before it whether the run may still write.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { failureText } from '../data/failure';
import { STORAGE_KEYS, readStored, writeStored, type StorageKey } from '../data/storageKeys';
import { AnswerReader } from './answerStream';
import { ApiService } from './apiService';
import type { EngineCore } from './engine';
import type { RunTicket } from './runTicket';
import type { SyncEvent } from './events';
import { mergeCustomers } from './merge/customers';
import { mergeExpenses } from './merge/expenses';
import { checkpoint, type DownloadOutline, type MergeWatch } from './merge/groups';
import { mergeProducts } from './merge/products';
import { downloadedKinds, pullSummaryOf } from './merge/rules/summary';
import { isList, lengthOf, type RecordList } from './merge/rules/values';
import { mergeTransactions } from './merge/transactions';
import { isUnauthenticated, type PullSummary } from './protocol';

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
function storeSettings(run: RunTicket, data: DownloadOutline, asked: BranchId): BranchId | undefined {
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

/** Lets go of the answer's bytes behind a member the merges are done with. */
function release(value: unknown): void {
  const members = isList(value) ? [value] : value && typeof value === 'object' ? Object.values(value) : [];
  for (const member of members) if (isList(member) && !Array.isArray(member)) (member as RecordList<unknown>).release?.();
}

/**
 * The four merges, one after the other, each once its member of the answer
 * is complete; each stops at a group boundary once the run is called off.
 * Fills `data` in with the members merged.
 */
async function mergeAll(run: RunTicket, member: (name: string) => Promise<unknown>, data: DownloadOutline): Promise<void> {
  const watch: MergeWatch = {
    report: (progress) => run.emit({ type: 'progress', progress }),
    stopped: () => !run.live(),
  };
  const products = (data.products = (await member('products')) as DownloadOutline['products']);
  if (present(products)) {
    checkpoint(watch);
    console.log(`[Sync] Syncing ${lengthOf(products)} products...`);
    await mergeProducts(products, watch);
    release(products);
  }
  const customers = (data.customers = (await member('customers')) as DownloadOutline['customers']);
  if (present(customers)) {
    checkpoint(watch);
    console.log(`[Sync] Syncing ${lengthOf(customers)} customers...`);
    await mergeCustomers(customers, watch);
    release(customers);
  }
  const expenses = (data.expenses = (await member('expenses')) as DownloadOutline['expenses']);
  if (present(expenses)) {
    checkpoint(watch);
    console.log('[Sync] Syncing expenses...');
    await mergeExpenses(expenses, watch);
    release(expenses);
  }
  const transactions = (data.transactions = (await member('transactions')) as DownloadOutline['transactions']);
  if (present(transactions)) {
    checkpoint(watch);
    console.log('[Sync] Syncing transaction histories...');
    await mergeTransactions(transactions, watch);
    release(transactions);
  }
  checkpoint(watch);
}

/** The settings members of `data`, once each is complete (or surely absent). */
async function settingsOf(answer: AnswerReader): Promise<DownloadOutline> {
  const data: Record<string, unknown> = {};
  for (const key of ['cashier_settings', 'insights', 'notifications', 'user', 'branches', 'active_branch']) {
    const value = await answer.member(`data.${key}`);
    if (value !== undefined) data[key] = value;
  }
  return data as DownloadOutline;
}

/**
 * Whether the run reads the answer as it arrives (a fetch response stream,
 * AnswerReader, each list parsed group by group) or whole (one text parsed
 * at once). The till reads as it arrives, which keeps a large shop's
 * answer from being held as one text and one parse; the whole reading stays
 * as the reference the tests compare it with. The merges are the same
 * either way.
 */
let READ_AS_IT_ARRIVES = true;

/** Tests only: reads the download as it arrives (true) or whole (false). */
export function readDownloadAsItArrivesForTests(asItArrives: boolean): void {
  READ_AS_IT_ARRIVES = asItArrives;
}

/**
 * Waits until the answer has said whether it is a download: `success` true
 * and `data` begun. Otherwise (also for an answer that is not JSON) logs it
 * as invalid and fails with its `message`, or "Invalid response from server".
 */
async function checkHead(answer: AnswerReader): Promise<void> {
  let success: unknown;
  let data: unknown;
  let message: unknown;
  try {
    success = await answer.member('success');
    if (success === true) data = await answer.member('data');
    if (success !== true || !present(data)) message = await answer.member('message');
  } catch (error) {
    // A request that failed passes on as it is; an answer that is not JSON is an invalid one.
    if (!(error instanceof SyntaxError)) throw error;
    console.warn('[Sync] Initial sync failed: Invalid response', String(error.message));
    throw new Error('Invalid response from server', { cause: error });
  }
  if (success === true && present(data)) return;
  console.warn('[Sync] Initial sync failed: Invalid response', { success, message, data });
  throw new Error((typeof message === 'string' && message) || 'Invalid response from server');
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
  let summaryData: DownloadOutline;
  const transfer = new AbortController();
  const callOff = () => transfer.abort();
  if (run.abort.signal.aborted) transfer.abort();
  else run.abort.signal.addEventListener('abort', callOff, { once: true });
  let adopted: BranchId | undefined;
  try {
    const query = { last_sync: null, active_branch_id: branchNumber(branch) };
    if (READ_AS_IT_ARRIVES) {
      const answer = new AnswerReader();
      // Never fails: a failed transfer fails the reader, and so whatever waits on the answer.
      void ApiService.syncDownloadStream(query, (piece) => answer.push(piece), transfer.signal).then(
        () => answer.end(),
        (error: unknown) => answer.fail(error),
      );
      await checkHead(answer);
      if (!run.live()) return calledOff(run);
      const data = await settingsOf(answer);
      adopted = storeSettings(run, data, branch);
      await mergeAll(run, (name) => answer.member(`data.${name}`), data);
      // The answer must have come whole, not only as far as its last list.
      await answer.finished();
      summaryData = data;
    } else {
      const answer = await ApiService.syncDownload(query, run.abort.signal);
      if (!run.live()) return calledOff(run);
      if (!answer || answer.success !== true || !present(answer.data)) {
        console.warn('[Sync] Initial sync failed: Invalid response', answer);
        throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
      }
      const data = answer.data as DownloadOutline;
      adopted = storeSettings(run, data, branch);
      await mergeAll(run, (name) => Promise.resolve((data as Record<string, unknown>)[name]), { ...data });
      summaryData = data;
    }
    storeFor(run, STORAGE_KEYS.lastSyncTimestamp, new Date().toISOString());
    console.log('[Sync] Initial sync completed successfully.');
    run.setStatus('idle');
    if (run.current()) engine.lastSyncedBranchId = branch;
    const summary = pullSummaryOf(summaryData);
    closing.push({ type: 'downloaded', branch, summary, changed: downloadedKinds(summaryData) });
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
    // A run that ended early drops what is still arriving rather than keep reading it.
    transfer.abort();
    run.abort.signal.removeEventListener('abort', callOff);
    await engine.release(run, closing);
  }
}
