/**
 * The store's side of the sync engine's event stream. The engine changes
 * records under the pages (an upload gives a customer made here its cloud
 * id, a download brings new stock, customers and sales); this keeps what
 * the pages hold true:
 *
 * - a customer renumbered by the cloud is read again by its `local_uuid`
 *   wherever page state holds it (the sale's customer at the POS, the open
 *   profile, the edit window) and the directory is read again;
 * - a download reloads every list, the open profile and the stock page,
 *   removes the PINs of people whose account the cloud reports disabled or
 *   gone, and for an administrator reads the branch's Z reports of every till;
 * - an upload that the cloud accepted refreshes the recent transactions and
 *   the cloud's dashboard figures;
 * - the status, the queue, the progress and the refused records are shown;
 *   the activity log gets work done and failures, not every status flip.
 *
 * Follow-ups that wait check the session guard, so an answer arriving after
 * a sign-out changes nothing of the next person's screen.
 */
import { failureText } from '../data/failure';
import { CustomerService } from '../services/customerService';
import type { CustomerIdChange, SyncEvent } from '../sync/events';
import type { DownloadProgress } from '../sync/syncService';
import { syncEngine } from '../sync/syncService';
import { refreshBranchZReports } from './actions/branchShifts';
import { isAdministrator } from './cashierAllows';
import { store } from './index';
import { sessionGuard } from './session/generation';
import { withdrawClosedAccounts } from './session/closedAccounts';
import { rememberCashierSettings } from './session/handOver';
import { keepKnownRights, tokenRefusedInPinSession } from './session/pinSignIn';
import { signOut } from './session/signOut';

/** Subscribes the store once; answers the unsubscribe function. */
export function subscribeToEngine(): () => void {
  return syncEngine.subscribe((event) => {
    onEngineEvent(event).catch((error: unknown) => console.error('[App] Following a sync event failed:', error));
  });
}

/** How often a running download's progress reaches the screen at most. */
export const PROGRESS_INTERVAL_MS = 250;

const pendingProgress = new Map<string, DownloadProgress>();
let progressTimer: ReturnType<typeof setTimeout> | null = null;

/** Hands the newest figure of each kind to the store, in the order the kinds came. */
function flushProgress(): void {
  if (progressTimer !== null) clearTimeout(progressTimer);
  progressTimer = null;
  const figures = [...pendingProgress.values()];
  pendingProgress.clear();
  for (const progress of figures) store().setSyncProgress(progress);
}

/**
 * A download reports after every 40-record block; the screen hears of it a
 * few times a second at most, so a large download does not redraw the
 * window per block.
 */
function queueProgress(progress: DownloadProgress): void {
  pendingProgress.delete(progress.kind);
  pendingProgress.set(progress.kind, progress);
  if (progressTimer === null) progressTimer = setTimeout(flushProgress, PROGRESS_INTERVAL_MS);
}

/** What the store does for one event; exported for tests. */
export async function onEngineEvent(event: SyncEvent): Promise<void> {
  const s = store();
  switch (event.type) {
    case 'status':
      if (event.status !== 'syncing') flushProgress();
      s.setSyncStatus(event.status);
      if (event.status === 'error' || event.status === 'offline') s.logActivity(`Sync engine status: ${event.status.toUpperCase()}`);
      return;
    case 'pending':
    case 'queued':
      s.setPendingCount(event.count);
      return;
    case 'progress':
      queueProgress(event.progress);
      return;
    case 'refused':
      s.setRefusedRecords(event.entries);
      return;
    case 'failed':
      s.logActivity(`Sync ${event.run} failed: ${event.message}`);
      return;
    case 'sessionExpired':
      if (s.stage !== 'dashboard') return;
      // A session opened by PIN goes on: the person is asked for their password in a calm prompt.
      if (await tokenRefusedInPinSession()) return;
      s.showToast('Your sign-in has expired. Please sign in again.', 'warning');
      s.logActivity('The cloud refused the sign-in token; signing out.');
      await signOut();
      return;
    case 'branchAdopted':
      // The workspace start follows the active branch and loads it.
      s.adoptStoredBranch();
      return;
    case 'uploaded':
      await afterUpload(event);
      return;
    case 'downloaded':
      flushProgress();
      await afterDownload(event);
      return;
  }
}

async function afterUpload(event: Extract<SyncEvent, { type: 'uploaded' }>): Promise<void> {
  const live = sessionGuard();
  const accepted = event.accepted.length;
  const refused = event.summary.customersFailed + event.summary.txFailed;
  if (accepted === 0 && refused === 0 && event.customerIds.length === 0) return;
  store().logActivity(
    refused > 0 ? `Uploaded ${accepted} record(s); ${refused} refused or failed and stay queued.` : `Uploaded ${accepted} record(s) to the cloud.`,
  );
  await followRenumbering(event.customerIds);
  if (!live() || accepted === 0) return;
  await store().refresh(['recent', 'branchStats']);
  if (!live()) return;
  try {
    await store().fetchDashboard(store().activeBranch);
  } catch (error) {
    console.error('Fetch dashboard failed:', error);
  }
}

async function afterDownload(event: Extract<SyncEvent, { type: 'downloaded' }>): Promise<void> {
  const live = sessionGuard();
  rememberCashierSettings(store().user);
  void keepKnownRights();
  store().bumpRights();
  const { summary } = event;
  store().logActivity(`Downloaded ${summary.products} products, ${summary.customers} customers for branch ${event.branch}`);
  await store().refresh(['products', 'customers', 'recent', 'dashboard', 'branchStats', 'profile', 'inventory']);
  // Till-wide, whoever is signed in now: people whose account the cloud closed lose their PIN here.
  await withdrawClosedAccounts();
  if (!live()) {
    store().logActivity('A download finished after its session ended.');
    return;
  }
  // An administrator's Shifts page lists the branch's Z reports of every till, read from the cloud after each download.
  if (isAdministrator(store().user)) await refreshBranchZReports(event.branch ?? store().activeBranch);
}

/**
 * Puts the cloud's ids into page state for every customer the upload
 * renumbered: each is read again by its `local_uuid`, so balances are
 * fresh too. Then the directory is read again.
 */
export async function followRenumbering(changes: readonly CustomerIdChange[]): Promise<void> {
  if (changes.length === 0) return;
  const live = sessionGuard();
  for (const change of changes) {
    const fresh = await CustomerService.findByLocalUuid(change.localUuid).catch((error: unknown) => {
      console.error('[App] Reading a renumbered customer failed:', failureText(error));
      return null;
    });
    if (!live()) return;
    const s = store();
    const holds = (customer: { id?: unknown; local_uuid?: unknown } | null) =>
      customer !== null && (customer.local_uuid === change.localUuid || Number(customer.id) === change.oldId);
    if (holds(s.selectedCustomer)) {
      const current = s.selectedCustomer!;
      s.setSelectedCustomer(fresh ? { ...current, ...fresh } : { ...current, id: change.newId });
    }
    if (s.editingCustomer !== null && holds(s.editingCustomer)) {
      s.openCustomerEdit(fresh ? { ...s.editingCustomer, ...fresh } : { ...s.editingCustomer, id: change.newId });
    }
    if (s.selectedCustomerId !== null && Number(s.selectedCustomerId) === change.oldId) {
      await s.openCustomerProfile(change.newId);
    }
  }
  if (live()) await store().loadCustomers();
}
