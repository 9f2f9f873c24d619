/**
 * A dead disk, end to end: the real record services and sync engine, the real
 * SQL plug-in and the host's real backup commands (through the host runner,
 * the window's bridge without the window) and the real reference cloud.
 *
 * A till downloads the demo shop, records 50 sales and 5 deposits, takes a
 * backup onto another disk ("the USB stick"), records 10 more sales and
 * uploads everything. Then the database file is lost; the till starts again
 * on an empty database and restores the backup. The 55 backed-up records are
 * back, still waiting to be uploaded; the next upload and download leave the
 * till holding all 65 and the cloud holding each of them once, with its
 * stock and the customer's deposit balance moved once.
 *
 * Each start of the page is a fresh module registry (`vi.resetModules`), so
 * nothing of one page life leaks into the next: the database handle, the
 * sync engine, the store and the remembered stock rows start empty, while
 * browser storage (the chosen backup folder, the server address) stays, as
 * it does in the window.
 */
import { mkdtemp, rm, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { hostRunnerPath, startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { cashSale, line } from '../../test-support/till';

let cloud: CloudServer;
let runner: SqlRunner;
let usbStick: string;
let token: string;
let branch: number;
/** Restoring is an administrator's: the owner signs in on the till for it. */
let owner: Record<string, unknown>;

/** One page life: fresh modules on the same host, signed in to the same cloud. */
async function startPage() {
  vi.resetModules();
  const { installInvoke } = await import('../../data/bridge');
  installInvoke(runner.invoke);
  const { getDatabase } = await import('../../data/connection');
  const { ApiService } = await import('../../sync/apiService');
  const { syncEngine } = await import('../../sync/syncService');
  const { getPendingSync } = await import('../../sync/uploadQueue');
  const { TransactionService } = await import('../../services/transactionService');
  const { CustomerService } = await import('../../services/customerService');
  const { store } = await import('..');
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(token);
  const db = await getDatabase();
  const select = <T>(query: string, values: unknown[] = []) => db.select<T>(query, values as never[]);
  return { select, syncEngine, getPendingSync, TransactionService, CustomerService, store };
}

/** The given keys that `table` holds, each with how many rows carry it. */
async function keysHeld(page: Awaited<ReturnType<typeof startPage>>, table: string, keys: string[]) {
  const found = await page.select<{ local_uuid: string; n: number; synced: number; remote: number }>(
    `SELECT local_uuid, COUNT(*) AS n, MIN(sync_status) AS synced, COUNT(DISTINCT remote_id) AS remote FROM ${table} ` +
      `WHERE local_uuid IN (${keys.map(() => '?').join(', ')}) GROUP BY local_uuid`,
    keys,
  );
  return new Map(found.map((r) => [r.local_uuid, r]));
}

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  localStorage.clear();
  cloud = await startCloudServer({ seed: true, testHooks: true });
  runner = await startSqlRunner({ executable: hostRunnerPath() });
  usbStick = await mkdtemp(path.join(tmpdir(), 'tillwise-usb-'));
  localStorage.setItem('tillwise_backup_folder', usbStick);
  const { ApiService } = await import('../../sync/apiService');
  ApiService.setBaseUrl(cloud.baseUrl);
  const signIn = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
  expect(signIn.success).toBe(true);
  token = signIn.data.tokens.accessToken;
  branch = Number(signIn.data.user.branch_id);
  const ownerSignIn = (await ApiService.login('admin@mamankechi.ng', cloud.demoPassword)) as any;
  expect(ownerSignIn.data.user.usertype).toBe('admin');
  owner = ownerSignIn.data.user;
}, 60000);

afterAll(async () => {
  await runner?.close();
  await cloud?.close();
  if (usbStick) await rm(usbStick, { recursive: true, force: true });
  vi.restoreAllMocks();
});

describe('restoring a till after its disk died', () => {
  it('brings the 55 backed-up records back; after the next upload and download the till holds all 65 and the cloud each once', { timeout: 180000 }, async () => {
    // The first page life: a day's trading, a backup in the middle, an upload at the end.
    const first = await startPage();
    await first.syncEngine.initialSync(branch);
    const [unit] = await first.select<{ id: number; product_id: number; quantity: number; selling_price: number }>(
      'SELECT id, product_id, quantity, selling_price FROM branch_inventories WHERE branch_id = ? AND product_variant_id IS NULL ' +
        'AND product_package_id IS NULL AND selling_price > 0 ORDER BY quantity DESC, id LIMIT 1',
      [branch],
    );
    expect(unit.quantity).toBeGreaterThanOrEqual(60);
    const [customer] = await first.select<{ id: number }>('SELECT id FROM customers WHERE id > 0 ORDER BY id LIMIT 1');
    const before = (await cloud.counts()).data;
    const cloudDeposit = (books: any) => books.customers.find((c: any) => c.id === customer.id).deposit_balance as number;
    const cloudStock = (books: any) => books.inventories.find((i: any) => i.id === unit.id).quantity as number;

    const methods = ['cash', 'transfer', 'pos'];
    const sell = async (from: number, to: number) => {
      const keys: string[] = [];
      for (let i = from; i < to; i++) {
        const sale = cashSale({ branch, items: [line(unit.product_id, 1, unit.selling_price)], customer: i % 5 === 0 ? customer.id : null, method: methods[i % 3] });
        keys.push(await first.TransactionService.saveSale(sale));
      }
      return keys;
    };
    const backedUpSales = await sell(0, 50);
    const deposits: string[] = [];
    for (let i = 0; i < 5; i++) {
      deposits.push(await first.CustomerService.saveDepositOffline({ customerId: customer.id, amount: 1000 * (i + 1), paymentMethod: 'cash', description: `Deposit ${i}`, userId: 1, branchId: branch, businessId: 1 }));
    }
    const salesHeld = (await first.select<{ n: number }>('SELECT COUNT(*) AS n FROM sales'))[0].n;
    const backup = await first.store().backUp('manual');
    expect(backup, first.store().backupError).not.toBeNull();
    expect(path.dirname(backup!.file)).toBe(usbStick);
    expect(backup!.sales).toBe(salesHeld);
    expect(backup!.unsynced).toBeGreaterThanOrEqual(55);

    const laterSales = await sell(50, 60);
    await first.syncEngine.pushPending();
    expect(await first.getPendingSync()).toEqual([]);
    const uploaded = (await cloud.counts()).data;
    expect(uploaded.counts.sales - before.counts.sales).toBe(60);
    expect(uploaded.counts.customer_deposits - before.counts.customer_deposits).toBe(5);

    // The disk dies: the database and its journals are gone; the backup is on the stick.
    await runner.invoke('plugin:sql|close', { db: 'sqlite:tillwise.db' });
    for (const name of await readdir(runner.configDir)) {
      if (name.startsWith('tillwise.db')) await rm(path.join(runner.configDir, name));
    }

    // The till starts again on an empty database and restores from the stick.
    const second = await startPage();
    expect((await second.select<{ n: number }>('SELECT COUNT(*) AS n FROM sales'))[0].n).toBe(0);
    await second.store().loadBackups();
    expect(second.store().backups.map((b) => b.file)).toContain(backup!.file);
    second.store().setUser(owner);
    expect(await second.store().restoreFromBackup(backup!.file)).toEqual({ ok: true, message: '' });

    // The page after the host's reload: the backed-up records, still to be uploaded.
    const third = await startPage();
    const restoredSales = await keysHeld(third, 'sales', [...backedUpSales, ...laterSales]);
    expect([...restoredSales.keys()].sort()).toEqual([...backedUpSales].sort());
    expect([...restoredSales.values()].every((r) => r.n === 1 && r.synced === 0)).toBe(true);
    const restoredDeposits = await keysHeld(third, 'customer_deposits', deposits);
    expect(restoredDeposits.size).toBe(5);
    expect((await third.getPendingSync()).length).toBe(55);

    // The next upload and download.
    await third.syncEngine.pushPending();
    await third.syncEngine.initialSync(branch, true);
    expect(await third.getPendingSync()).toEqual([]);
    const allSales = await keysHeld(third, 'sales', [...backedUpSales, ...laterSales]);
    expect(allSales.size).toBe(60);
    expect([...allSales.values()].every((r) => r.n === 1 && r.synced === 1 && r.remote === 1)).toBe(true);
    const allDeposits = await keysHeld(third, 'customer_deposits', deposits);
    expect(allDeposits.size).toBe(5);
    expect([...allDeposits.values()].every((r) => r.n === 1 && r.synced === 1 && r.remote === 1)).toBe(true);

    // The cloud, from its own database: each record once, stock and balance moved once.
    const after = (await cloud.counts()).data;
    expect(after.counts.sales - before.counts.sales).toBe(60);
    expect(after.counts.sale_items - before.counts.sale_items).toBe(60);
    expect(after.counts.sale_payments - before.counts.sale_payments).toBe(60);
    expect(after.counts.customer_deposits - before.counts.customer_deposits).toBe(5);
    for (const table of ['sales', 'sale_items', 'sale_payments', 'customer_deposits']) {
      expect(after.duplicate_local_uuids[table], table).toBe(0);
    }
    expect(cloudStock(after)).toBe(cloudStock(before) - 60);
    expect(cloudDeposit(after)).toBe(cloudDeposit(before) + 15000);
    const [local] = await third.select<{ deposit_balance: number }>('SELECT deposit_balance FROM customers WHERE id = ?', [customer.id]);
    expect(local.deposit_balance).toBe(cloudDeposit(after));
  });
});
