/**
 * The Sync Center's handlers and the branch switch against the real
 * reference cloud (seeded demo shop) and the real SQL plug-in: what they
 * download, what they record, what they reload, and the progress reports of
 * a running download.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService, configureApiTransportForTests } from '../../sync/apiService';
import { resetSyncEngineForTests, syncEngine } from '../../sync/syncService';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { useRealSqlBridge } from '../../test-support/sqlRunner';
import { subscribeToEngine } from '../engineEvents';
import { resetStoreForTests, store, useStore } from '..';
import type { CatalogueItem } from '../../services/productService';
import type { SyncProgress } from '../types';
import { manualSyncAll, manualSyncPull, manualSyncPush } from './sync';

let cloud: CloudServer;
let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;
let token: string;
let branchOfUser: number;
let online = true;

beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
  [cloud, bridge] = await Promise.all([startCloudServer({ seed: true }), useRealSqlBridge()]);
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  const answer = (await ApiService.login('admin@mamankechi.ng', cloud.demoPassword)) as any;
  token = answer.data.tokens.accessToken;
  branchOfUser = Number(answer.data.user.branch_id);
});
afterAll(async () => {
  online = true;
  configureApiTransportForTests({});
  await Promise.all([cloud?.close(), bridge?.close()]);
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  online = true;
  localStorage.clear();
  resetSyncEngineForTests();
  resetStoreForTests();
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(token);
  syncEngine.setStatusCallback((status) => store().setSyncStatus(status));
  syncEngine.setPendingCountCallback((count) => store().setPendingCount(count));
});

const events = () => store().activityLog.map((e) => e.event).reverse();

describe('manual pull', () => {
  it('downloads the active branch, records the pull, reloads the lists and the storage figures', async () => {
    await store().fetchDashboard();
    expect(store().branches.length).toBeGreaterThan(1);
    await manualSyncPull();
    const summary = store().lastSyncSummary!;
    expect(summary.push).toBeNull();
    expect(summary.pull!.products).toBeGreaterThan(0);
    expect(summary.timestamp).not.toBe('');
    expect(store().productsCached).toBeGreaterThan(0);
    expect(store().catalogue.length).toBeGreaterThan(0);
    expect(Object.keys(store().branchStats)).toEqual(store().branches.map((b) => String(b.id)));
    const log = events();
    expect(log.indexOf('Manual sync pull triggered...')).toBeLessThan(log.indexOf('Manual sync pull finished successfully'));
    expect(log).toContain('Manual sync pull finished successfully');
    expect(log).toContain(`Loaded branch database stats for ${store().branches.length} branches`);
    expect(syncEngine.getLastSyncTime()).toMatch(/^\d{4}-\d\d-\d\dT/);
  });

  it('a failing download logs and notifies "Sync pull failed: …" and keeps the summary', async () => {
    store().setLastSyncSummary({ pull: null, push: null, timestamp: 'before' });
    await cloud.faults({ mode: 'status500', count: 1, paths: ['/transactions/sync/download'] });
    await manualSyncPull();
    await cloud.faults({ mode: 'off' });
    expect(store().lastSyncSummary!.timestamp).toBe('before');
    const failure = events().find((e) => e.startsWith('Sync pull failed: '));
    expect(failure).toBeDefined();
    expect(store().notifications.map((n) => [n.message, n.type])).toContainEqual([failure, 'error']);
  });
});

describe('manual push and sync all', () => {
  it('push with an empty queue records a summary of zeros; sync all records both and notifies success', async () => {
    await manualSyncPush();
    expect(store().lastSyncSummary).toMatchObject({ pull: null, push: { customersSynced: 0, txSynced: 0 } });
    expect(events()).toContain('Manual sync push finished');

    await manualSyncAll();
    const summary = store().lastSyncSummary!;
    expect(summary.push).not.toBeNull();
    expect(summary.pull!.products).toBeGreaterThan(0);
    expect(events()).toContain('Manual sync all completed successfully');
    expect(store().notifications.map((n) => n.message)).toContain('Terminal catalog and transaction synchronization complete.');
  });

  it('sync all while offline only warns', async () => {
    online = false;
    await manualSyncAll();
    expect(store().notifications.map((n) => [n.message, n.type])).toEqual([['Cannot sync: Terminal is offline.', 'warning']]);
    expect(events()).not.toContain('Header manual sync all triggered...');
  });

  it('a click while a sync runs does nothing', async () => {
    useStore.setState({ syncStatus: 'syncing' });
    await manualSyncPull();
    await manualSyncPush();
    await manualSyncAll();
    expect(store().activityLog).toEqual([]);
  });
});

describe('download progress', () => {
  it('reports merged-of-received per kind while the download runs, ending at the totals', async () => {
    const seen: SyncProgress[] = [];
    const unsubscribeStore = useStore.subscribe((state, before) => {
      if (state.syncProgress && state.syncProgress !== before.syncProgress) seen.push(state.syncProgress);
    });
    const unsubscribeEngine = subscribeToEngine();
    const pull = await syncEngine.initialSync(branchOfUser, true);
    unsubscribeEngine();
    unsubscribeStore();

    expect(seen.length).toBeGreaterThan(0);
    const products = seen.filter((p) => p.kind === 'products');
    expect(products.at(-1)).toEqual({ kind: 'products', done: pull!.products, total: pull!.products });
    for (let i = 1; i < products.length; i += 1) expect(products[i].done).toBeGreaterThan(products[i - 1].done);
    for (const entry of store().syncProgressKinds) expect(entry.done).toBe(entry.total);
    expect(store().syncProgressKinds.map((p) => p.kind)).toContain('customers');
    // The run has ended: nothing is "running" any more, the last download's list stays on show.
    expect(store().syncProgress).toBeNull();
  });
});

describe('branch switch', () => {
  it('empties the cart, makes the branch active and stored, downloads it and reloads every list', async () => {
    await store().fetchDashboard(branchOfUser);
    const other = store().branches.find((b) => String(b.id) !== String(branchOfUser))!;
    expect(other).toBeDefined();
    store().setCart([{ product: { id: 1 } as unknown as CatalogueItem, quantity: 2, discount: 0 }]);
    store().setSearchText('rice');

    await store().switchBranch(other.id);

    expect(store().cart).toEqual([]);
    expect(store().searchText).toBe('');
    expect(store().activeBranch).toBe(other.id);
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe(String(other.id));
    const pull = store().lastSyncSummary!.pull!;
    expect(pull.products).toBeGreaterThan(0);
    const log = events();
    expect(log).toContain(`Switching branch to ${other.id} & pulling latest cloud catalog...`);
    expect(log).toContain(`Downloaded ${pull.products} products, ${pull.customers} customers for branch ${other.id}`);
    expect(store().catalogue.length).toBeGreaterThan(0);
    expect(store().branchStats[String(other.id)]).toBeDefined();
  });

  it('offline: no download, the offline line, the lists still reload', async () => {
    online = false;
    store().setCart([{ product: { id: 1 } as unknown as CatalogueItem, quantity: 1, discount: 0 }]);
    await store().switchBranch(branchOfUser);
    expect(store().cart).toEqual([]);
    expect(store().lastSyncSummary).toBeNull();
    expect(events()).toContain(`Switched branch to ${branchOfUser} (Offline Mode).`);
  });
});
