/**
 * The engine's events, sessions and work on demand, against a scripted
 * loopback cloud (every answer chosen by the test, every request recorded)
 * and the real SQL plug-in.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { runSerialized } from '../data/connection';
import { CustomerService } from '../services/customerService';
import { TransactionService } from '../services/transactionService';
import { startCaptureServer, type CannedAnswer, type CaptureServer } from '../test-support/captureServer';
import { addCustomer, cashSale, countOf, line, one, stockProduct, useTill } from '../test-support/till';
import { ApiService } from './apiService';
import { SyncService, resetSyncEngineForTests, syncEngine, type SyncEvent, type SyncStatus } from './syncService';
import { getPendingSync } from './uploadQueue';

let cloud: CaptureServer;
let online = true;
let statuses: SyncStatus[];

useTill();
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
  cloud = await startCaptureServer();
});
afterAll(async () => {
  await cloud?.close();
});
beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  online = true;
  localStorage.clear();
  ApiService.setBaseUrl(`${cloud.origin}/api`);
  ApiService.setAuthToken('till-token');
  resetSyncEngineForTests();
  statuses = [];
  syncEngine.setStatusCallback((s) => statuses.push(s));
  statuses.length = 0;
  await stockProduct({ id: 12, branch: 3, quantity: 50 });
  cloud.requests.length = 0;
});
afterEach(() => {
  vi.restoreAllMocks();
});

const sent = () => cloud.requests.map((r) => `${r.method} ${r.url}`);
const synced = (uuid: string | null, type: string, remoteId: number) => ({ local_uuid: uuid, type, status: 'synced', remote_id: remoteId });
const uploadAnswer = (results: unknown[]): CannedAnswer => ({ body: { success: true, results, message: 'ok' } });
const download = (data: unknown): CannedAnswer => ({ body: { success: true, data } });
const unauthenticated: CannedAnswer = { status: 401, body: { message: 'Unauthenticated.' } };
/** An answer that takes about half a second to arrive, so the run is still under way meanwhile. */
const slowly = (answer: CannedAnswer): CannedAnswer => ({ ...answer, trickle: { pieces: 5, everyMs: 100 } });

/** Every event the engine reports from now on (the ones a new listener gets at once are left out). */
function listen(): SyncEvent[] {
  const heard: SyncEvent[] = [];
  syncEngine.subscribe((event) => heard.push(event));
  heard.length = 0;
  return heard;
}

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

const withoutProgress = (events: SyncEvent[]) => events.filter((e) => e.type !== 'progress');

/** Waits, on real time, until `check` answers true (at most three seconds). */
async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 300 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  expect(check()).toBe(true);
}

describe('what an upload run reports', () => {
  it.each([
    {
      outcome: 'everything accepted',
      answers: (customer: string, sale: string) => [uploadAnswer([synced(customer, 'customer', 501)]), uploadAnswer([synced(sale, 'sale', 81)])],
      events: (customer: string, sale: string): SyncEvent[] => [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'idle' },
        {
          type: 'uploaded',
          summary: { customersSynced: 1, customersFailed: 0, txSynced: 1, txFailed: 0 },
          accepted: [
            { type: 'customer', localUuid: customer, remoteId: 501 },
            { type: 'sale', localUuid: sale, remoteId: 81 },
          ],
          customerIds: [{ localUuid: customer, oldId: -1, newId: 501 }],
        },
        { type: 'pending', count: 0 },
      ],
    },
    {
      outcome: 'the customer accepted, then the batch refused as a whole',
      answers: (customer: string) => [uploadAnswer([synced(customer, 'customer', 501)]), { body: { success: false, message: 'Branch is closed' } }],
      events: (customer: string): SyncEvent[] => [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'error' },
        {
          type: 'uploaded',
          summary: { customersSynced: 1, customersFailed: 0, txSynced: 0, txFailed: 0 },
          accepted: [{ type: 'customer', localUuid: customer, remoteId: 501 }],
          customerIds: [{ localUuid: customer, oldId: -1, newId: 501 }],
        },
        { type: 'failed', run: 'upload', message: 'Branch is closed' },
        { type: 'pending', count: 1 },
      ],
    },
    {
      outcome: 'the sign-in refused (401) at the first request',
      answers: () => [unauthenticated],
      events: (): SyncEvent[] => [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'error' },
        { type: 'sessionExpired' },
        { type: 'pending', count: 2 },
      ],
    },
  ])('$outcome', async ({ answers, events }) => {
    const customer = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    for (const answer of answers(customer, sale)) cloud.answer(answer);
    const heard = listen();
    await syncEngine.pushPending().catch(() => null);
    expect(heard).toEqual(events(customer, sale));
  });

  it.each([
    {
      kind: 'customer_update',
      request: 'PUT /api/customers/44',
      queue: () => CustomerService.updateCustomerOffline(44, { name: 'Bayo Musa', phone: '0802', credit_limit: 100, previous_credit_balance: 30 }),
    },
    {
      kind: 'customer_deposit',
      request: 'POST /api/customers/deposits',
      queue: () => CustomerService.saveDepositOffline({ customerId: 44, amount: 700, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 }),
    },
    {
      kind: 'previous_credit_payment',
      request: 'POST /api/customers/previous-credit-payments',
      queue: () => CustomerService.savePreviousCreditPaymentOffline({ customerId: 44, amount: 50, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 }),
    },
  ])('a 401 to a $kind sent on its own asks for a sign-in, stops the run and lists no refusal', async ({ kind, request, queue }) => {
    await addCustomer(44, 'Bayo', { credit: 500 });
    await queue();
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer(unauthenticated);
    const heard = listen();
    await expect(syncEngine.pushPending()).rejects.toEqual({ status: 401, message: 'Unauthenticated.' });
    // Nothing after the refused sign-in is sent: not the sale batch.
    expect(sent()).toEqual([request]);
    expect(heard.map((e) => e.type)).toEqual(['status', 'status', 'sessionExpired', 'pending']);
    expect(statuses).toEqual(['syncing', 'error']);
    expect(syncEngine.getRefusedEntries()).toEqual([]);
    expect((await getPendingSync()).map((e) => e.type).sort()).toEqual([kind, 'sale'].sort());
  });
});

describe('what a download run reports', () => {
  const branches = [{ id: 3, name: 'Main' }, { id: 4, name: 'Annex' }];
  const products = [{ id: 7, name: 'Rice', type: 'single' }];
  it.each([
    {
      outcome: 'the branch asked for',
      answer: download({ branches, active_branch: { id: 3 }, products, customers: [] }),
      events: [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'idle' },
        { type: 'downloaded', branch: 3, summary: { products: 1, customers: 0, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 }, changed: ['products', 'customers'] },
        { type: 'pending', count: 0 },
      ],
    },
    {
      outcome: 'another active branch, which the till takes',
      answer: download({ branches, active_branch: { id: 4 }, products, transactions: { sales: [] } }),
      events: [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'idle' },
        { type: 'downloaded', branch: 3, summary: { products: 1, customers: 0, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 }, changed: ['products', 'sales'] },
        { type: 'branchAdopted', branch: 4 },
        { type: 'pending', count: 0 },
      ],
    },
    {
      outcome: 'another active branch stored, then a merge failing',
      answer: download({ branches, active_branch: { id: 4 }, expenses: { categories: [], records: [{ id: 2, expense_category_id: 99, amount: 5 }] } }),
      events: [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'error' },
        { type: 'branchAdopted', branch: 4 },
        { type: 'failed', run: 'download', message: expect.stringMatching(/FOREIGN KEY/i) },
        { type: 'pending', count: 0 },
      ],
    },
    {
      outcome: 'the sign-in refused (401)',
      answer: unauthenticated,
      events: [
        { type: 'status', status: 'syncing' },
        { type: 'status', status: 'error' },
        { type: 'sessionExpired' },
        { type: 'pending', count: 0 },
      ],
    },
  ])('$outcome', async ({ answer, events }) => {
    cloud.answer(answer);
    const heard = listen();
    await syncEngine.initialSync(3).catch(() => null);
    expect(withoutProgress(heard)).toEqual(events);
  });
});

describe('work on demand', () => {
  it('two local writes during a running upload make exactly one more upload, right after it', async () => {
    const push = vi.spyOn(SyncService, 'pushPending');
    const queuedCounts: number[] = [];
    syncEngine.subscribe((event) => {
      if (event.type === 'queued') queuedCounts.push(event.count);
    });
    const first = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer(slowly(uploadAnswer([synced(first, 'sale', 1)])));
    syncEngine.queued();
    await until(() => cloud.requests.length === 1);

    const second = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    syncEngine.queued();
    const third = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 3)] }));
    syncEngine.queued();
    cloud.answer(uploadAnswer([synced(second, 'sale', 2), synced(third, 'sale', 3)]));
    await syncEngine.whenIdle();

    expect(push).toHaveBeenCalledTimes(2);
    expect(sent()).toEqual(['POST /api/transactions/sync/upload', 'POST /api/transactions/sync/upload']);
    expect(JSON.parse(cloud.requests[1].body).transactions.map((t: { local_uuid: string }) => t.local_uuid).sort()).toEqual([second, third].sort());
    expect(statuses).toEqual(['syncing', 'idle', 'syncing', 'idle']);
    expect(await countOf('sales', 'sync_status = 0')).toBe(0);
    expect([...queuedCounts].sort()).toEqual([1, 2, 3]);
    // Nothing more follows.
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(cloud.requests).toHaveLength(2);
  });

  it.each([
    ['offline', () => { online = false; }],
    ['signed out (session ended)', () => syncEngine.endSession()],
  ])('%s: queued() counts the queue but starts nothing, nor does coming online while signed out', async (_case, arrange) => {
    arrange();
    const heard = listen();
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    syncEngine.queued();
    await until(() => heard.some((e) => e.type === 'queued'));
    expect(heard).toEqual([{ type: 'pending', count: 1 }, { type: 'queued', count: 1 }]);
    if (online) window.dispatchEvent(new Event('online'));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(cloud.requests).toEqual([]);
    expect(SyncService.isSyncing).toBe(false);
  });

  it('after a new session begins, queued() uploads again', async () => {
    syncEngine.endSession();
    syncEngine.beginSession();
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer(uploadAnswer([synced(sale, 'sale', 5)]));
    syncEngine.queued();
    await until(() => SyncService.isSyncing);
    await syncEngine.whenIdle();
    expect(sent()).toEqual(['POST /api/transactions/sync/upload']);
    expect(await one('SELECT remote_id, sync_status FROM sales')).toEqual({ remote_id: 5, sync_status: 1 });
  });

  it('whenIdle resolves at once when no run is under way, and cancelDownload without a download changes nothing', async () => {
    syncEngine.cancelDownload();
    await syncEngine.whenIdle();
    expect(statuses).toEqual([]);
  });
});

describe('sessions', () => {
  it.each(['beginSession', 'endSession'] as const)('%s starts a new generation and forgets the downloaded branch', async (change) => {
    cloud.answer(download({}));
    cloud.answer(download({}));
    await syncEngine.initialSync(3);
    expect(await syncEngine.initialSync(3)).toBeNull();
    const before = syncEngine.sessionGeneration();
    syncEngine[change]();
    expect(syncEngine.sessionGeneration()).toBe(before + 1);
    expect(await syncEngine.initialSync(3)).not.toBeNull();
    expect(sent()).toHaveLength(2);
  });

  it('an upload answer arriving after endSession marks its records, but reports nothing and writes no stamp', async () => {
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer(slowly(uploadAnswer([synced(sale, 'sale', 81)])));
    const heard = listen();
    const push = syncEngine.pushPending();
    await until(() => cloud.requests.length === 1);
    syncEngine.endSession();
    // The status the ended session's run had set is put back at once; the run itself reports nothing more.
    expect(heard).toEqual([{ type: 'status', status: 'syncing' }, { type: 'status', status: 'idle' }]);
    heard.length = 0;
    statuses.length = 0;
    expect(await push).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 1, txFailed: 0 });
    expect(await one('SELECT remote_id, sync_status FROM sales')).toEqual({ remote_id: 81, sync_status: 1 });
    expect(heard).toEqual([]);
    expect(statuses).toEqual([]);
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    expect(SyncService.isSyncing).toBe(false);
  });

  it('a download called off between write blocks keeps the groups under way whole, writes nothing after, and answers null', async () => {
    const products = Array.from({ length: 300 }, (_, i) => ({ id: 1000 + i, name: `P${i}`, type: 'single' }));
    cloud.answer(download({ branches: [{ id: 3, name: 'Main' }], active_branch: { id: 3 }, products, customers: [{ id: 9, name: 'Ngozi' }] }));
    const heard = listen();
    syncEngine.subscribe((event) => {
      if (event.type === 'progress') syncEngine.cancelDownload();
    });
    expect(await syncEngine.initialSync(3)).toBeNull();
    // The first call's group, and the call of two groups sent ahead of its answer; not the third call.
    expect(await countOf('products', 'id >= 1000')).toBe(120);
    expect(await countOf('customers')).toBe(0);
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    expect(heard.map((e) => e.type)).toEqual(['status', 'progress', 'status', 'pending']);
    expect(statuses).toEqual(['syncing', 'idle']);
    // Not remembered as downloaded: the next call without force downloads it.
    cloud.answer(download({}));
    expect(await syncEngine.initialSync(3)).not.toBeNull();
  });

  it('a download called off while a checkout holds the write lock writes nothing of its next group', async () => {
    let letGo = () => {};
    const checkout = runSerialized(() => new Promise<void>((resolve) => (letGo = resolve)));
    const products = Array.from({ length: 10 }, (_, i) => ({ id: 1000 + i, name: `P${i}`, type: 'single' }));
    cloud.answer(download({ products }));
    const pull = syncEngine.initialSync(3);
    await until(() => cloud.requests.length === 1);
    await new Promise((resolve) => setTimeout(resolve, 200));
    syncEngine.cancelDownload();
    letGo();
    await checkout;
    expect(await pull).toBeNull();
    expect(await countOf('products', 'id >= 1000')).toBe(0);
  });

  it('endSession while the answer is still arriving drops the request at once and stores nothing of it', async () => {
    const answer = download({ cashier_settings: { can_give_discount: false }, insights: [], branches: [{ id: 3 }], active_branch: { id: 3 } });
    cloud.answer({ ...answer, trickle: { pieces: 20, everyMs: 100 } });
    const pull = syncEngine.initialSync(3);
    await until(() => cloud.requests.length === 1);
    syncEngine.endSession();
    const started = Date.now();
    expect(await pull).toBeNull();
    // Dropped at once, not after the two seconds the answer takes.
    expect(Date.now() - started).toBeLessThan(1500);
    for (const key of SESSION_KEYS) expect(localStorage.getItem(key), key).toBeNull();
    expect(SyncService.isSyncing).toBe(false);
  });
});
