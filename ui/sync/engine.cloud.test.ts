/**
 * The engine's events and sessions against the real reference cloud server
 * on loopback and the real SQL plug-in: a customer registered on the till
 * renumbered by the cloud, a whole branch downloaded, a sign-out and a branch
 * switch in the middle of a download (also over a slow link), and a token
 * the cloud no longer accepts.
 *
 * Requests go through Node's HTTP transport, as in the client's own cloud
 * tests (the test DOM's XMLHttpRequest leaves the compressed bodies of 4xx
 * answers undecoded).
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSignOutKeys } from '../data/storageKeys';
import { CustomerService } from '../services/customerService';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { startSlowLink, type SlowLink } from '../test-support/slowLink';
import { countOf, one, useTill } from '../test-support/till';
import { ApiService, configureApiTransportForTests } from './apiService';
import { SyncService, resetSyncEngineForTests, syncEngine, type SyncEvent } from './syncService';
import { getPendingSync } from './uploadQueue';

let cloud: CloudServer;
let token: string;
let branch: number;
let link: SlowLink | null = null;

/** The storage keys a download writes, all removed at sign-out. */
const SESSION_KEYS = [
  'tillwise_cashier_settings',
  'tillwise_dashboard_insights',
  'tillwise_dashboard_notifications',
  'tillwise_dashboard_referral',
  'tillwise_cached_branches',
  'tillwise_active_branch_id',
  'tillwise_last_sync_timestamp',
];
const ALL_KINDS = ['products', 'customers', 'expenses', 'sales', 'returns', 'estimates', 'credit_payments', 'customer_deposits', 'previous_credit_payments'];

useTill();
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => true });
  cloud = await startCloudServer({ seed: true, testHooks: true });
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  const signIn = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as { data: { tokens: { accessToken: string }; user: { branch_id: number } } };
  token = signIn.data.tokens.accessToken;
  branch = Number(signIn.data.user.branch_id);
}, 60000);
afterAll(async () => {
  configureApiTransportForTests({});
  await cloud?.close();
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  localStorage.clear();
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(token);
  resetSyncEngineForTests();
});
afterEach(async () => {
  vi.restoreAllMocks();
  await link?.close();
  link = null;
});

/** Every event the engine reports from now on (the ones a new listener gets at once are left out). */
function listen(): SyncEvent[] {
  const heard: SyncEvent[] = [];
  syncEngine.subscribe((event) => heard.push(event));
  heard.length = 0;
  return heard;
}

function only<T extends SyncEvent['type']>(events: SyncEvent[], type: T): Array<Extract<SyncEvent, { type: T }>> {
  return events.filter((e): e is Extract<SyncEvent, { type: T }> => e.type === type);
}

async function until(check: () => boolean, ms = 10000): Promise<void> {
  for (const end = Date.now() + ms; !check() && Date.now() < end; ) await new Promise((resolve) => setTimeout(resolve, 10));
  expect(check()).toBe(true);
}

describe('uploads', () => {
  it('a customer registered on the till is reported with its old and new id, and its deposit follows it', async () => {
    const customer = await CustomerService.saveCustomerOffline({ name: 'Amaka Obi', phone: '08030000011' });
    const deposit = await CustomerService.saveDepositOffline({ customerId: -1, amount: 2500, paymentMethod: 'cash', userId: 1, branchId: branch, businessId: 1 });
    const heard = listen();
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 1, customersFailed: 0, txSynced: 1, txFailed: 0 });

    const { id: newId } = await one<{ id: number }>('SELECT id FROM customers WHERE local_uuid = ?', [customer]);
    expect(newId).toBeGreaterThan(0);
    const [uploaded] = only(heard, 'uploaded');
    expect(uploaded.customerIds).toEqual([{ localUuid: customer, oldId: -1, newId }]);
    expect(uploaded.accepted).toEqual([
      { type: 'customer', localUuid: customer, remoteId: newId },
      { type: 'customer_deposit', localUuid: deposit, remoteId: expect.any(Number) },
    ]);
    expect(await one('SELECT customer_id, sync_status FROM customer_deposits')).toEqual({ customer_id: newId, sync_status: 1 });
    const books = await cloud.counts();
    expect(books.data.customers.find((c: { local_uuid: string }) => c.local_uuid === customer)?.id).toBe(newId);
    expect(heard.map((e) => e.type)).toEqual(['status', 'status', 'uploaded', 'pending']);
  });

  it('a token the cloud no longer accepts stops the run at the deposit, asks for a sign-in and lists no refusal', async () => {
    await CustomerService.saveDepositOffline({ customerId: 1, amount: 100, paymentMethod: 'cash', userId: 1, branchId: branch, businessId: 1 });
    ApiService.setAuthToken('revoked-token');
    const heard = listen();
    await expect(syncEngine.pushPending()).rejects.toMatchObject({ status: 401 });
    expect(only(heard, 'sessionExpired')).toHaveLength(1);
    expect(only(heard, 'failed')).toEqual([]);
    expect(syncEngine.getRefusedEntries()).toEqual([]);
    expect((await getPendingSync()).map((e) => e.type)).toEqual(['customer_deposit']);
  });
});

describe('downloads', () => {
  it('reports the branch, the counts and every kind it wrote, after the progress of its merges', async () => {
    const heard = listen();
    const summary = await syncEngine.initialSync(branch);
    expect(summary).not.toBeNull();
    const [downloaded] = only(heard, 'downloaded');
    expect(downloaded).toEqual({ type: 'downloaded', branch, summary, changed: ALL_KINDS });
    expect(await countOf('products')).toBe(summary!.products);
    expect(await countOf('sales')).toBe(summary!.sales);
    const types = heard.map((e) => e.type);
    expect(types.indexOf('progress')).toBeGreaterThan(types.indexOf('status'));
    expect(types.slice(types.lastIndexOf('progress') + 1)).toEqual(['status', 'downloaded', 'pending']);
    expect(only(heard, 'status').map((e) => e.status)).toEqual(['syncing', 'idle']);
    expect(only(heard, 'branchAdopted')).toEqual([]);
  });

  it('without a branch the cloud answers with the user’s own, which the till stores and reports adopted', async () => {
    const heard = listen();
    await syncEngine.initialSync('');
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe(String(branch));
    expect(only(heard, 'branchAdopted')).toEqual([{ type: 'branchAdopted', branch }]);
    expect(heard.map((e) => e.type).slice(-3)).toEqual(['downloaded', 'branchAdopted', 'pending']);
  });

  it.each([
    {
      moment: 'while its answer is still arriving over a slow link',
      productsLeft: 0,
      arrange: async () => {
        link = await startSlowLink(new URL(cloud.baseUrl).origin, { chunkBytes: 1024, everyMs: 20 });
        ApiService.setBaseUrl(`${link.origin}/api`);
      },
      endWhen: (events: SyncEvent[]) => (link?.relayed() ?? 0) > 0 && events.length > 0,
    },
    {
      moment: 'between two write blocks of its merge',
      // The first call's group, and the call of two groups sent ahead of its answer.
      productsLeft: 120,
      arrange: async () => undefined,
      endWhen: (events: SyncEvent[]) => events.some((e) => e.type === 'progress'),
    },
  ])('a sign-out $moment: nothing is written back afterwards and no event arrives', async ({ arrange, endWhen, productsLeft }) => {
    await arrange();
    const heard = listen();
    let heardAtSignOut = -1;
    // The sign-out as the store runs it: the session ends, then the signed-in keys go.
    const signOut = () => {
      syncEngine.endSession();
      clearSignOutKeys();
      heardAtSignOut = heard.length;
    };
    syncEngine.subscribe((event) => {
      if (heardAtSignOut < 0 && event.type === 'progress' && endWhen(heard)) signOut();
    });
    const pull = syncEngine.initialSync(branch, true);
    if (productsLeft === 0) {
      await until(() => endWhen(heard));
      signOut();
    }
    expect(await pull).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(heard.slice(heardAtSignOut)).toEqual([]);
    for (const key of SESSION_KEYS) expect(localStorage.getItem(key), key).toBeNull();
    expect(await countOf('products')).toBe(productsLeft);
    expect(await countOf('customers')).toBe(0);
    expect(SyncService.isSyncing).toBe(false);
    expect(SyncService.lastSyncedBranchId).toBeNull();
  });

  it('a branch switch calls the running download off, waits for the engine, and downloads the other branch', async () => {
    const other = branch === 1 ? 2 : 1;
    const heard = listen();
    let switching: Promise<void> | null = null;
    syncEngine.subscribe((event) => {
      // The cashier picks the other branch once the first write block is in.
      if (event.type === 'progress' && !switching) {
        // What the store's switch does.
        syncEngine.cancelDownload();
        switching = syncEngine.whenIdle();
      }
    });
    const first = syncEngine.initialSync(branch);
    await until(() => switching !== null);
    await switching;
    const second = await syncEngine.initialSync(other, true);

    expect(await first).toBeNull();
    expect(second).not.toBeNull();
    expect(only(heard, 'downloaded').map((e) => e.branch)).toEqual([other]);
    expect(only(heard, 'failed')).toEqual([]);
    expect(only(heard, 'status').map((e) => e.status)).toEqual(['syncing', 'idle', 'syncing', 'idle']);
    expect(await countOf('branch_inventories', 'branch_id = ?', [other])).toBeGreaterThan(0);
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe(String(other));
    expect(SyncService.lastSyncedBranchId).toBe(other);
  });
});
