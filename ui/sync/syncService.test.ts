/**
 * The engine's runs against a scripted loopback cloud (every answer chosen by
 * the test, every request recorded) and the real SQL plug-in: order of
 * requests, bodies, status transitions, guards, summaries, log lines, and the
 * events the runs report.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomerService } from '../services/customerService';
import { TransactionService } from '../services/transactionService';
import { ApiService } from './apiService';
import { startCaptureServer, type CaptureServer } from '../test-support/captureServer';
import { cashReturn, cashSale, countOf, creditSale, exec, line, one, rows, stockProduct, useTill } from '../test-support/till';
import { getPendingSync } from './uploadQueue';
import { SyncService, resetSyncEngineForTests, syncEngine, type SyncEvent, type SyncStatus } from './syncService';

let cloud: CaptureServer;
let online = true;
let statuses: SyncStatus[];
let counts: number[];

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
  counts = [];
  syncEngine.setStatusCallback((s) => statuses.push(s));
  syncEngine.setPendingCountCallback((n) => counts.push(n));
  statuses.length = 0;
  await stockProduct({ id: 12, branch: 3, quantity: 50 });
  cloud.requests.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const sent = () => cloud.requests.map((r) => `${r.method} ${r.url}`);
const bodyOf = (i: number) => JSON.parse(cloud.requests[i].body);
const logged = (spy: 'log' | 'warn' | 'error') => vi.mocked(console[spy]).mock.calls.map((c) => c[0]);
const synced = (uuid: string | null, type: string, remoteId: number) => ({ local_uuid: uuid, type, status: 'synced', remote_id: remoteId });
const uploadAnswer = (results: unknown[]) => ({ body: { success: true, results, message: 'ok' } });

/** Every event the engine reports from now on (the ones a new listener gets at once are left out). */
function listen(): SyncEvent[] {
  const heard: SyncEvent[] = [];
  syncEngine.subscribe((event) => heard.push(event));
  heard.length = 0;
  return heard;
}

/** Waits, on real time, until `check` answers true (at most two seconds). */
async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 10));
  expect(check()).toBe(true);
}

describe('upload run', () => {
  it('sends nothing for an empty queue, leaves the stamp alone and moves no status', async () => {
    localStorage.setItem('tillwise_last_sync_timestamp', '2025-01-01T00:00:00.000Z');
    const heard = listen();
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 0 });
    expect(cloud.requests).toEqual([]);
    expect(statuses).toEqual([]);
    expect(heard).toEqual([{ type: 'pending', count: 0 }]);
    expect(syncEngine.getLastSyncTime()).toBe('2025-01-01T00:00:00.000Z');
    expect(counts).toEqual([0]);
  });

  it('an empty queue once online puts an "offline" or "error" status back to idle, without passing through "syncing"', async () => {
    for (const before of ['offline', 'error'] as const) {
      SyncService.updateStatus(before);
      statuses.length = 0;
      await syncEngine.pushPending();
      expect(statuses).toEqual(['idle']);
    }
  });

  it('offline: returns null, reports offline, sends nothing; a second call during a run is refused', async () => {
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    online = false;
    expect(await syncEngine.pushPending()).toBeNull();
    expect(statuses).toEqual(['offline']);
    expect(counts).toEqual([]);
    online = true;
    statuses.length = 0;
    const queueSeen = await getPendingSync();
    cloud.answer(uploadAnswer([synced(queueSeen[0].local_uuid, 'sale', 5)]));
    const first = syncEngine.pushPending();
    expect(await syncEngine.pushPending()).toBeNull();
    expect(await syncEngine.initialSync(3, true)).toBeNull();
    await first;
    expect(sent()).toEqual(['POST /api/transactions/sync/upload']);
    expect(statuses).toEqual(['syncing', 'idle']);
  });

  it('customers only: the new-customer batch and the update go, no transaction batch, no stamp', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801', credit_limit: 5000 });
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (44, 'Bayo', '0802', 1)");
    await CustomerService.updateCustomerOffline(44, { name: 'Bayo Musa', phone: '0802', email: 'b@x.ng', credit_limit: 100, previous_credit_balance: 30 });
    cloud.answer(uploadAnswer([synced(uuid, 'customer', 501)]));
    cloud.answer({ body: { success: true, data: { id: 44 } } });
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 2, customersFailed: 0, txSynced: 0, txFailed: 0 });
    expect(sent()).toEqual(['POST /api/transactions/sync/upload', 'PUT /api/customers/44']);
    expect(bodyOf(0)).toEqual({
      transactions: [{ local_uuid: uuid, type: 'customer', data: { name: 'Ada', phone: '0801', email: null, credit_limit: 5000, previous_credit_balance: 0, address: null } }],
    });
    expect(bodyOf(1)).toEqual({ id: 44, name: 'Bayo Musa', phone: '0802', email: 'b@x.ng', credit_limit: 100, previous_credit_balance: 30, address: null });
    expect(await rows('SELECT id, sync_status FROM customers ORDER BY id')).toEqual([{ id: 44, sync_status: 1 }, { id: 501, sync_status: 1 }]);
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    expect(logged('log')).toEqual(expect.arrayContaining([
      '[Sync] Pushing 1 offline-created customers...',
      '[Sync] Pushing customer update for customer ID 44...',
    ]));
  });

  it('a new customer’s cloud id reaches its deposit, sales, returns, estimates and repayments before they are sent', async () => {
    const customer = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    const sale = await TransactionService.saveSale(creditSale({ branch: 3, customer: -1, items: [line(12, 3)] }));
    const ret = await TransactionService.saveReturn(cashReturn({ branch: 3, customer: -1, items: [line(12, 1)] }));
    const estimate = await TransactionService.saveEstimate({ user_id: 1, branch_id: 3, customer_id: -1, total_amount: 100, total_margin: 0, items: [line(12, 1)] });
    const repayment = await CustomerService.recordRepayment({
      customerId: -1, totalPayment: 100, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1,
      appliedSales: [{ saleLocalUuid: sale, amountApplied: 100, remainingBalance: 200, status: 'partially_paid' }],
    });
    const deposit = await CustomerService.saveDepositOffline({ customerId: -1, amount: 1000, paymentMethod: 'cash', description: 'Advance', userId: 1, branchId: 3, businessId: 1 });
    const pcp = await CustomerService.savePreviousCreditPaymentOffline({ customerId: -1, amount: 50, paymentMethod: 'pos', userId: 1, branchId: 3, businessId: 1 });

    cloud.answer(uploadAnswer([synced(customer, 'customer', 501)]));
    cloud.answer({ body: { success: true, data: { id: 71 } } });
    cloud.answer({ body: { success: true, id: 72 } });
    cloud.answer(uploadAnswer([synced(sale, 'sale', 81), synced(ret, 'return', 82), synced(estimate, 'estimate', 83), synced(repayment, 'credit_payment', 84)]));

    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 1, customersFailed: 0, txSynced: 6, txFailed: 0 });
    expect(sent()).toEqual([
      'POST /api/transactions/sync/upload',
      'POST /api/customers/deposits',
      'POST /api/customers/previous-credit-payments',
      'POST /api/transactions/sync/upload',
    ]);
    expect(bodyOf(1)).toEqual({ customer_id: 501, amount: 1000, payment_method: 'cash', description: 'Advance', local_uuid: deposit });
    expect(bodyOf(2)).toEqual({ customer_id: 501, amount: 50, payment_method: 'pos', description: null, local_uuid: pcp });
    const batch = bodyOf(3).transactions;
    expect(batch.map((e: any) => [e.type, e.data.customer_id])).toEqual([['sale', 501], ['return', 501], ['estimate', 501], ['credit_payment', 501]]);
    expect(batch[0].data.payments).toEqual([]);
    expect(batch[3].data.sales_pivot.map((p: any) => [p.sale_local_uuid, p.sale_id])).toEqual([[sale, null]]);
    for (const [table, id] of [['sales', 81], ['sale_returns', 82], ['estimates', 83], ['credit_payments', 84], ['customer_deposits', 71], ['customer_previous_credit_payments', 72]] as const) {
      expect(await one(`SELECT remote_id, sync_status, customer_id FROM ${table}`)).toEqual({ remote_id: id, sync_status: 1, customer_id: 501 });
    }
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(statuses).toEqual(['syncing', 'idle']);
    expect(counts).toEqual([0]);
    expect(logged('log')).toEqual(expect.arrayContaining([
      '[Sync] Pushing customer deposit of 1000 for customer ID 501...',
      '[Sync] Pushing previous credit payment of 50 for customer ID 501...',
      '[Sync] Pushing 4 pending transactions to server...',
      '[Sync] Push sync complete.',
    ]));
  });

  it('accepts a duplicate reported as SQLSTATE[23000], keeps refused and unanswered entries pending', async () => {
    const dup = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    const refused = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    const unanswered = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 3)] }));
    cloud.answer(uploadAnswer([
      { local_uuid: dup, type: 'sale', status: 'failed', remote_id: 90, message: "SQLSTATE[23000]: Integrity constraint violation: 1062 Duplicate entry" },
      { local_uuid: refused, type: 'sale', status: 'failed', message: 'The branch id field is required.' },
    ]));
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 1, txFailed: 1 });
    expect(await rows('SELECT local_uuid, remote_id, sync_status FROM sales ORDER BY sync_status DESC, total_amount')).toEqual([
      { local_uuid: dup, remote_id: 90, sync_status: 1 },
      { local_uuid: refused, remote_id: null, sync_status: 0 },
      { local_uuid: unanswered, remote_id: null, sync_status: 0 },
    ]);
    expect(logged('error')).toContain(`[Sync] Failed to sync sale (${refused}): The branch id field is required.`);
    expect(counts).toEqual([2]);
  });

  it('a refused batch ends in error with the server’s message, and the stamp is not written', async () => {
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer({ body: { success: false, message: 'Branch is closed' } });
    await expect(syncEngine.pushPending()).rejects.toThrow('Branch is closed');
    cloud.answer({ body: { success: false } });
    await expect(syncEngine.pushPending()).rejects.toThrow('Invalid response from server');
    expect(statuses).toEqual(['syncing', 'error', 'syncing', 'error']);
    expect(logged('warn')).toContain('[Sync] Push upload failed:');
    expect(logged('error')).toContain('[Sync] Push sync error:');
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    expect(await countOf('sales', 'sync_status = 0')).toBe(1);
    expect(SyncService.isSyncing).toBe(false);
  });

  it('a failing new-customer request stops the run; a refused one only counts the customers as failed', async () => {
    await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await CustomerService.saveDepositOffline({ customerId: -1, amount: 10, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
    cloud.answer({ status: 500, body: '<html>Server down</html>', contentType: 'text/html' });
    await expect(syncEngine.pushPending()).rejects.toEqual({ status: 500, message: 'Server Error' });
    expect(sent()).toEqual(['POST /api/transactions/sync/upload']);
    expect(statuses).toEqual(['syncing', 'error']);

    cloud.requests.length = 0;
    cloud.answer({ body: { success: false, message: 'no' } });
    cloud.answer({ status: 422, body: { message: 'The customer id is invalid.', errors: { customer_id: ['invalid'] } } });
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 1, txSynced: 0, txFailed: 1 });
    expect(sent()).toEqual(['POST /api/transactions/sync/upload', 'POST /api/customers/deposits']);
    expect(logged('error')).toContain(`[Sync] Failed to push customer deposit for ${(await one<{ local_uuid: string }>('SELECT local_uuid FROM customer_deposits')).local_uuid}:`);
    expect(counts).toEqual([2, 2]);
  });

  it('a customer accepted without a cloud id counts as synced but stays pending', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    cloud.answer(uploadAnswer([{ local_uuid: uuid, type: 'customer', status: 'synced' }]));
    expect(await syncEngine.pushPending()).toMatchObject({ customersSynced: 1 });
    expect(await one('SELECT id, sync_status FROM customers')).toEqual({ id: -1, sync_status: 0 });
  });

  it('a failed customer update only counts; the run goes on', async () => {
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (44, 'Bayo', '0802', 0)");
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (45, 'Chi', '0803', 0)");
    cloud.answer({ status: 404, body: { message: 'Customer not found' } });
    cloud.answer({ body: { success: false } });
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 2, txSynced: 0, txFailed: 0 });
    expect(sent()).toEqual(['PUT /api/customers/44', 'PUT /api/customers/45']);
    expect(logged('error')).toContain('[Sync] Failed to push customer update for null:');
    expect(await countOf('customers', 'sync_status = 0')).toBe(2);
  });
});

describe('engine life', () => {
  it('subscribes to the network once: two initialize calls, one "online" event, one upload', async () => {
    await syncEngine.initialize();
    await syncEngine.initialize();
    const push = vi.spyOn(SyncService, 'pushPending').mockResolvedValue(null);
    window.dispatchEvent(new Event('online'));
    expect(logged('log').filter((l) => l === '[Sync] Terminal came online. Auto pushing queue...')).toHaveLength(1);
    expect(push).toHaveBeenCalledTimes(1);
    expect(logged('log').filter((l) => l === '[Sync] Initializing Sync Engine...')).toHaveLength(2);
    window.dispatchEvent(new Event('offline'));
    expect(statuses.at(-1)).toBe('offline');
    expect(logged('log')).toContain('[Sync] Terminal went offline.');
  });

  it('reports offline when the engine starts without a network, and counts every queued entry', async () => {
    await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await CustomerService.saveDepositOffline({ customerId: -1, amount: 10, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    online = false;
    await syncEngine.initialize();
    expect(statuses).toEqual(['offline']);
    expect(counts).toEqual([3]);
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    expect(await syncEngine.pushPending()).toBeNull();
    expect(counts).toEqual([3]);
  });

  it('uploads every 30 seconds while online and something is queued, without waiting; stop ends it', async () => {
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const push = vi.spyOn(SyncService, 'pushPending').mockRejectedValue(new Error('cloud down'));
    syncEngine.startPeriodicSync();
    syncEngine.startPeriodicSync();
    vi.advanceTimersByTime(29999);
    expect(push).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    await until(() => push.mock.calls.length === 1);
    online = false;
    vi.advanceTimersByTime(30000);
    online = true;
    vi.advanceTimersByTime(30000);
    await until(() => push.mock.calls.length === 2);
    syncEngine.stopPeriodicSync();
    vi.advanceTimersByTime(90000);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(push).toHaveBeenCalledTimes(2);
    expect(SyncService.syncInterval).toBeNull();
  });

  it('a tick with nothing queued changes no status, sends nothing and reports only a changed count', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const push = vi.spyOn(SyncService, 'pushPending');
    const heard = listen();
    syncEngine.startPeriodicSync();
    vi.advanceTimersByTime(30000);
    // The first count of the session is news; the same count again is not.
    await until(() => counts.length === 1);
    vi.advanceTimersByTime(60000);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(heard).toEqual([{ type: 'pending', count: 0 }]);
    expect(counts).toEqual([0]);
    expect(statuses).toEqual([]);
    expect(push).not.toHaveBeenCalled();
    expect(cloud.requests).toEqual([]);

    // Something queued: the next tick uploads it, and only then does the status move.
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    cloud.answer(uploadAnswer([synced(sale, 'sale', 9)]));
    vi.advanceTimersByTime(30000);
    await until(() => statuses.length === 2);
    expect(statuses).toEqual(['syncing', 'idle']);
    expect(push).toHaveBeenCalledTimes(1);
    expect(sent()).toEqual(['POST /api/transactions/sync/upload']);
    syncEngine.stopPeriodicSync();
  });

  it('status callback is called at once with the current status', () => {
    const seen: string[] = [];
    SyncService.updateStatus('error');
    syncEngine.setStatusCallback((s) => seen.push(s));
    expect(seen).toEqual(['error']);
    expect(syncEngine.getLastSyncTime()).toBe('Never');
  });
});

const download = (data: unknown) => ({ body: { success: true, data } });

describe('download run', () => {
  it('skips a branch already downloaded, 3 and "3" being one branch; force downloads again', async () => {
    cloud.answer(download({ branches: [{ id: 3, name: 'Main' }] }));
    expect(await syncEngine.initialSync(3)).toEqual({ products: 0, customers: 0, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 });
    statuses.length = 0;
    expect(await syncEngine.initialSync('3')).toBeNull();
    expect(logged('log')).toContain('[Sync] Skipping initial sync pull: already performed for branch 3 this session.');
    expect(statuses).toEqual([]);
    cloud.answer(download({ products: [{ id: 1, name: 'A', type: 'single' }], customers: [{ id: 4, name: 'C' }], transactions: { sales: [], credit_payments: [] } }));
    expect(await syncEngine.initialSync('3', true)).toMatchObject({ products: 1, customers: 1 });
    expect(sent()).toEqual([
      'GET /api/transactions/sync/download?active_branch_id=3',
      'GET /api/transactions/sync/download?active_branch_id=3',
    ]);
  });

  it('switching 1 → 2 → 1 downloads branch 1 again; with no branch at all the request has no query', async () => {
    for (let i = 0; i < 4; i++) cloud.answer(download({}));
    await syncEngine.initialSync(1);
    await syncEngine.initialSync(2);
    await syncEngine.initialSync(1);
    await syncEngine.initialSync('');
    expect(sent()).toEqual([
      'GET /api/transactions/sync/download?active_branch_id=1',
      'GET /api/transactions/sync/download?active_branch_id=2',
      'GET /api/transactions/sync/download?active_branch_id=1',
      'GET /api/transactions/sync/download',
    ]);
  });

  it('takes the stored branch when none is given, stores settings and the active branch, merges in order', async () => {
    localStorage.setItem('tillwise_active_branch_id', '3');
    cloud.answer(download({
      cashier_settings: { can_give_discount: false },
      insights: [{ title: 'Busy Monday' }],
      notifications: { low_stock: 2 },
      user: { id: 1, referral: { code: 'AB12' } },
      branches: [{ id: 3, name: 'Main' }, { id: 4, name: 'Annex' }],
      active_branch: { id: 4 },
      products: [{ id: 12, name: 'Rice', type: 'single', inventories: [{ id: 123, branch_id: 3, product_id: 12, quantity: 7 }] }],
      customers: [{ id: 9, name: 'Ngozi' }],
      expenses: { categories: [{ id: 1, name: 'Fuel' }], records: [{ id: 2, expense_category_id: 1, amount: 5 }] },
      transactions: { sales: [{ id: 5, branch_id: 3, total_amount: 10, items: [] }] },
    }));
    expect(await syncEngine.initialSync(0)).toEqual({ products: 1, customers: 1, sales: 1, returns: 0, estimates: 0, payments: 0, expenses: 1 });
    expect(sent()).toEqual(['GET /api/transactions/sync/download?active_branch_id=3']);
    expect(JSON.parse(localStorage.getItem('tillwise_cashier_settings')!)).toEqual({ can_give_discount: false });
    expect(JSON.parse(localStorage.getItem('tillwise_dashboard_insights')!)).toEqual([{ title: 'Busy Monday' }]);
    expect(JSON.parse(localStorage.getItem('tillwise_dashboard_notifications')!)).toEqual({ low_stock: 2 });
    expect(JSON.parse(localStorage.getItem('tillwise_dashboard_referral')!)).toEqual({ code: 'AB12' });
    expect(JSON.parse(localStorage.getItem('tillwise_cached_branches')!)).toHaveLength(2);
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe('4');
    expect(await one('SELECT quantity FROM branch_inventories WHERE id = 123')).toEqual({ quantity: 7 });
    expect(await countOf('customers', 'id = 9')).toBe(1);
    expect(await countOf('expense_records')).toBe(1);
    expect(await countOf('sales', 'remote_id = 5')).toBe(1);
    expect(logged('log').filter((l) => String(l).startsWith('[Sync] ') && !String(l).includes('Initializing'))).toEqual([
      '[Sync] Starting initial sync download...',
      '[Sync] Syncing 1 products...',
      '[Sync] Syncing 1 customers...',
      '[Sync] Syncing expenses...',
      '[Sync] Syncing transaction histories...',
      '[Sync] Initial sync completed successfully.',
    ]);
    expect(statuses).toEqual(['syncing', 'idle']);
    expect(SyncService.lastSyncedBranchId).toBe('3');
  });

  it('an answer with only the branch list stores it and merges nothing', async () => {
    cloud.answer(download({ branches: [{ id: 7, name: 'Seven' }], active_branch: { id: 7 } }));
    expect(await syncEngine.initialSync(7)).toEqual({ products: 0, customers: 0, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 });
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe('7');
    expect(await countOf('products')).toBe(1);
  });

  it.each([
    ['refused with a message', { body: { success: false, message: 'Token expired' } }, 'Token expired'],
    ['success without data', { body: { success: true } }, 'Invalid response from server'],
    ['not JSON', { body: 'oops', contentType: 'text/plain' }, 'Invalid response from server'],
  ])('an invalid answer (%s) stores nothing and fails', async (_case, answer, message) => {
    cloud.answer(answer);
    await expect(syncEngine.initialSync(3)).rejects.toThrow(message);
    expect(statuses).toEqual(['syncing', 'error']);
    expect(logged('warn')).toContain('[Sync] Initial sync failed: Invalid response');
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    expect(SyncService.lastSyncedBranchId).toBeNull();
  });

  it('offline: null and "offline"; a failed request passes its ApiError on', async () => {
    online = false;
    expect(await syncEngine.initialSync(3)).toBeNull();
    expect(statuses).toEqual(['offline']);
    online = true;
    cloud.answer({ status: 401, body: { message: 'Unauthenticated.' } });
    await expect(syncEngine.initialSync(3)).rejects.toEqual({ status: 401, message: 'Unauthenticated.' });
    expect(logged('error')).toContain('[Sync] Initial sync failed:');
  });

  it('a write that fails mid-download keeps earlier groups, leaves none of the failing group, and the next download repairs it', async () => {
    const products = (bad: boolean) => Array.from({ length: 100 }, (_, i) => ({ id: 1000 + i, name: bad && i === 55 ? null : `P${i}`, type: 'single' }));
    cloud.answer(download({ products: products(true), customers: [{ id: 9, name: 'Ngozi' }] }));
    await expect(syncEngine.initialSync(3)).rejects.toMatch(/NOT NULL/);
    expect(statuses).toEqual(['syncing', 'error']);
    expect(await countOf('products', 'id >= 1000')).toBe(40);
    expect(await countOf('customers')).toBe(0);
    expect(localStorage.getItem('tillwise_last_sync_timestamp')).toBeNull();
    cloud.answer(download({ products: products(false), customers: [{ id: 9, name: 'Ngozi' }] }));
    expect(await syncEngine.initialSync(3)).toMatchObject({ products: 100, customers: 1 });
    expect(await countOf('products', 'id >= 1000')).toBe(100);
    expect(await countOf('customers')).toBe(1);
  });
});

describe('listeners, download progress and refused records', () => {
  it('any number of listeners hear status and count; an unsubscribed one hears nothing more', async () => {
    const heard: Record<string, unknown[]> = { a: [], b: [] };
    const note = (list: unknown[]) => (event: SyncEvent) => {
      if (event.type === 'status') list.push(event.status);
      if (event.type === 'pending') list.push(event.count);
    };
    const stopA = syncEngine.subscribe(note(heard.a));
    syncEngine.subscribe(note(heard.b));
    expect(heard).toEqual({ a: ['idle'], b: ['idle'] });
    await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    const [entry] = await getPendingSync();
    cloud.answer(uploadAnswer([synced(entry.local_uuid, 'sale', 7)]));
    await syncEngine.pushPending();
    stopA();
    stopA();
    syncEngine.stopPeriodicSync();
    SyncService.updateStatus('error');
    SyncService.updateStatus('error');
    expect(heard.a).toEqual(['idle', 'syncing', 'idle', 0]);
    expect(heard.b).toEqual(['idle', 'syncing', 'idle', 0, 'error']);
    // The single callbacks keep working beside the listeners, and hear only real changes too.
    expect(statuses).toEqual(['syncing', 'idle', 'error']);
    expect(counts).toEqual([0]);
  });

  it('a listener that throws is logged and the others still hear the event', async () => {
    syncEngine.subscribe(() => {
      throw new Error('broken page');
    });
    const heard = listen();
    SyncService.updateStatus('offline');
    expect(heard).toEqual([{ type: 'status', status: 'offline' }]);
    expect(logged('error')).toContain('[Sync] A listener failed on');
  });

  it('reports each write block of a download: records merged of records received, per kind', async () => {
    const progress: unknown[] = [];
    syncEngine.subscribe((event) => {
      if (event.type === 'progress') progress.push(event.progress);
    });
    const products = Array.from({ length: 45 }, (_, i) => ({ id: 100 + i, name: `P${i}`, type: 'single' }));
    const sales = Array.from({ length: 2 }, (_, i) => ({ id: 200 + i, branch_id: 3, total_amount: 10, items: [] }));
    cloud.answer(download({ products, customers: [{ id: 9, name: 'Ngozi' }], transactions: { sales } }));
    await syncEngine.initialSync(3, true);
    expect(progress).toEqual([
      { kind: 'products', done: 40, total: 45 },
      { kind: 'products', done: 45, total: 45 },
      { kind: 'customers', done: 1, total: 1 },
      { kind: 'sales', done: 2, total: 2 },
    ]);
  });

  it('lists what the cloud refused, keeps it queued and in storage, and drops it once accepted', async () => {
    const refusedLists: unknown[] = [];
    const noteRefused = (event: SyncEvent) => {
      if (event.type === 'refused') refusedLists.push(event.entries.map((e) => e.localKey));
    };
    syncEngine.subscribe(noteRefused);
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2, 150)] }));
    await CustomerService.saveDepositOffline({ customerId: 44, amount: 700, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
    cloud.answer({ status: 422, body: { message: 'The customer id is invalid.' } });
    cloud.answer(uploadAnswer([{ local_uuid: sale, type: 'sale', status: 'failed', message: 'The branch id field is required.' }]));
    expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 2 });
    const deposit = (await getPendingSync()).find((e) => e.type === 'customer_deposit')!.local_uuid;
    expect(syncEngine.getRefusedEntries()).toEqual([
      { kind: 'customer_deposit', localKey: deposit, time: expect.stringMatching(/Z$/), amount: 700, reason: 'The customer id is invalid.' },
      { kind: 'sale', localKey: sale, time: expect.stringMatching(/Z$/), amount: 300, reason: 'The branch id field is required.' },
    ]);
    expect(JSON.parse(localStorage.getItem('tillwise_sync_refusals')!)).toEqual(syncEngine.getRefusedEntries());
    expect(await countOf('sales', 'sync_status = 0')).toBe(1);

    // A restart keeps the list (it is read back from storage).
    resetSyncEngineForTests();
    expect(syncEngine.getRefusedEntries().map((e) => e.kind)).toEqual(['customer_deposit', 'sale']);

    syncEngine.subscribe(noteRefused);
    cloud.answer({ body: { success: true, data: { id: 71 } } });
    cloud.answer(uploadAnswer([synced(sale, 'sale', 5)]));
    await syncEngine.pushPending();
    expect(syncEngine.getRefusedEntries()).toEqual([]);
    expect(JSON.parse(localStorage.getItem('tillwise_sync_refusals')!)).toEqual([]);
    // A new listener hears the list at once (empty, then the two kept over the restart).
    expect(refusedLists).toEqual([[], [deposit], [deposit, sale], [deposit, sale], [sale], []]);
  });

  it('a failed request without an answer is not a refusal', async () => {
    await CustomerService.saveDepositOffline({ customerId: 44, amount: 700, paymentMethod: 'cash', userId: 1, branchId: 3, businessId: 1 });
    cloud.answer({ status: 500, body: { message: 'Server Error' } });
    await syncEngine.pushPending();
    expect(syncEngine.getRefusedEntries()).toEqual([]);
  });
});
