/**
 * A day of offline trading uploaded through a failing network, against the
 * real reference cloud and the real SQL plug-in: nothing may be lost and
 * nothing doubled.
 *
 * The till downloads the demo shop, goes offline, registers two customers and
 * records 200 sales (cash, credit and deposit-paid), returns, repayments,
 * deposits and previous-credit payments. Back online, the engine uploads
 * while the server fails requests at random (HTTP 500, answers too slow for
 * the client, malformed JSON, and work committed but the answer dropped).
 * After the faults stop and the engine runs again, the server must hold
 * every record exactly once with the same balances and stock the till
 * computed, every local row must be in step with its cloud id, and a
 * download must leave the till equal to the server.
 */
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { CustomerService } from '../services/customerService';
import { allocateRepayment, type OpenSale } from '../services/repaymentAllocation';
import { TransactionService } from '../services/transactionService';
import { ApiService, configureApiTransportForTests } from './apiService';
import { cashReturn, cashSale, countOf, creditSale, line, one, rows, useTill } from '../test-support/till';
import { getPendingSync } from './uploadQueue';
import { resetSyncEngineForTests, syncEngine } from './syncService';

const CLIENT_TIMEOUT_MS = 1200;
const SERVER_DELAY_MS = 1800;

let cloud: CloudServer;
let online = true;
let branch: number;

useTill({ emptyEachTest: false });
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  cloud = await startCloudServer({ seed: true, testHooks: true });
  localStorage.clear();
  ApiService.setBaseUrl(cloud.baseUrl);
  const signIn = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
  expect(signIn.success).toBe(true);
  ApiService.setAuthToken(signIn.data.tokens.accessToken);
  branch = Number(signIn.data.user.branch_id);
  resetSyncEngineForTests();
}, 60000);

afterAll(async () => {
  configureApiTransportForTests({});
  await cloud?.close();
  vi.restoreAllMocks();
});

type Unit = { product_id: number; quantity: number; selling_price: number };

async function serverBooks(): Promise<any> {
  return (await cloud.counts()).data;
}

describe('upload through a failing network', () => {
  it('stores every record exactly once and leaves till and cloud with equal books', { timeout: 150000 }, async () => {
    await syncEngine.initialSync(branch);
    const units = await rows<Unit>(
      'SELECT product_id, quantity, selling_price FROM branch_inventories WHERE branch_id = ? AND product_variant_id IS NULL AND product_package_id IS NULL AND selling_price > 0 ORDER BY id LIMIT 4',
      [branch],
    );
    expect(units).toHaveLength(4);
    const before = await serverBooks();

    // A day offline.
    const salePaymentsBefore = await countOf('sale_payments');
    online = false;
    const customerKeys = [
      await CustomerService.saveCustomerOffline({ name: 'Amaka Obi', phone: '08030000001', credit_limit: 500000 }),
      await CustomerService.saveCustomerOffline({ name: 'Emeka Eze', phone: '08030000002', previous_credit_balance: 20000 }),
    ];
    // The customer as the screens would pick it: its id now (negative until the cloud accepts it).
    const customerRow = (i: number) =>
      one<{ id: number; credit_balance: number; deposit_balance: number }>('SELECT id, credit_balance, deposit_balance FROM customers WHERE local_uuid = ?', [customerKeys[i % 2]]);
    let returns = 0, repayments = 0, deposits = 0, previousCredit = 0;
    const recordDay = async (from: number, to: number) => {
      for (let i = from; i < to; i++) {
        const unit = units[i % units.length];
        const customer = await customerRow(i);
        const items = [line(unit.product_id, 1 + (i % 3), unit.selling_price)];
        const total = (1 + (i % 3)) * unit.selling_price;
        if (i % 4 === 0) {
          await TransactionService.saveSale(creditSale({ branch, customer: customer.id, items, downPayment: i % 8 === 0 ? unit.selling_price / 2 : 0 }));
        } else if (i % 4 === 1 && customer.deposit_balance >= total) {
          await TransactionService.saveSale(cashSale({ branch, customer: customer.id, items, method: 'deposit' }));
        } else {
          await TransactionService.saveSale(cashSale({ branch, customer: i % 3 === 1 ? customer.id : null, items, method: i % 3 === 0 ? 'transfer' : 'cash' }));
        }
        if (i % 7 === 0) {
          await TransactionService.saveReturn(cashReturn({ branch, customer: i % 2 ? customer.id : null, items: [line(unit.product_id, 1, unit.selling_price)], method: i % 2 ? 'credit' : 'cash' }));
          returns++;
        }
        const now = await customerRow(Math.floor(i / 6));
        if (i % 6 === 3 && now.credit_balance > 0) {
          const open = (await CustomerService.getOpenSales(now.id)) as unknown as OpenSale[];
          const amount = Math.min(unit.selling_price * 1.5, now.credit_balance);
          const method = i % 12 === 3 && now.deposit_balance >= amount ? 'deposit_balance' : 'cash';
          await CustomerService.recordRepayment({ customerId: now.id, totalPayment: amount, paymentMethod: method, appliedSales: allocateRepayment(open, amount), userId: 1, branchId: branch, businessId: 1 });
          repayments++;
        }
        if (i % 5 === 2) {
          await CustomerService.saveDepositOffline({ customerId: now.id, amount: unit.selling_price * 4, paymentMethod: 'cash', description: `Deposit ${i}`, userId: 1, branchId: branch, businessId: 1 });
          deposits++;
        }
        if (i % 25 === 10) {
          const emeka = await customerRow(1);
          await CustomerService.savePreviousCreditPaymentOffline({ customerId: emeka.id, amount: 1000, paymentMethod: 'cash', description: 'Old debt', userId: 1, branchId: branch, businessId: 1 });
          previousCredit++;
        }
      }
    };
    const outcomes: string[] = [];
    let injected = 0;
    const runUnder = async (fault: Parameters<CloudServer['faults']>[0], runs: number) => {
      await cloud.faults(fault);
      for (let run = 0; run < runs; run++) {
        try {
          const summary = await syncEngine.pushPending();
          outcomes.push(`${fault.mode}: ` + (summary ? `ok ${summary.customersSynced}/${summary.txSynced} failed ${summary.customersFailed}/${summary.txFailed}` : 'refused'));
        } catch (error) {
          outcomes.push(`${fault.mode}: error: ${(error as { message?: string }).message}`);
        }
      }
      injected += (await serverBooks()).faults.injected;
    };
    configureApiTransportForTests({ timeoutMs: CLIENT_TIMEOUT_MS });

    // Morning offline, then a flaky network that fails requests at random.
    await recordDay(0, 80);
    online = true;
    await runUnder({ mode: 'random', probability: 0.5, seed: 7, delay_ms: SERVER_DELAY_MS }, 4);

    // Through the afternoon, each kind of fault on the bulk upload and on the one-by-one posts,
    // each after twenty more records taken offline.
    const afternoon: Array<Parameters<CloudServer['faults']>[0]> = [
      { mode: 'drop_after_commit', count: 1, paths: ['/transactions/sync/upload'] },
      { mode: 'drop_after_commit', count: 3, paths: ['/customers/deposits', '/customers/previous-credit-payments'] },
      { mode: 'malformed', count: 2, paths: ['/transactions/sync/upload', '/customers/deposits'] },
      { mode: 'delay', count: 1, delay_ms: SERVER_DELAY_MS, paths: ['/transactions/sync/upload'] },
      { mode: 'status500', count: 2, paths: ['/customers/deposits', '/transactions/sync/upload'] },
      { mode: 'random', probability: 0.4, seed: 11, delay_ms: SERVER_DELAY_MS },
    ];
    for (const [k, fault] of afternoon.entries()) {
      online = false;
      await recordDay(80 + k * 20, 100 + k * 20);
      online = true;
      await runUnder(fault, 1);
    }

    const tillCustomers = await rows<{ local_uuid: string; credit_balance: number; deposit_balance: number }>(
      'SELECT local_uuid, credit_balance, deposit_balance FROM customers WHERE local_uuid IS NOT NULL ORDER BY name',
    );
    const tillStock = await rows<{ id: number; quantity: number }>('SELECT id, quantity FROM branch_inventories WHERE branch_id = ? ORDER BY id', [branch]);
    const tillSalePayments = (await countOf('sale_payments')) - salePaymentsBefore;

    // The network heals; slow requests still on the server finish first.
    await cloud.faults({ mode: 'off' });
    await new Promise((resolve) => setTimeout(resolve, SERVER_DELAY_MS + 500));
    configureApiTransportForTests({});
    for (let run = 0; run < 3 && (await getPendingSync()).length > 0; run++) {
      await syncEngine.pushPending();
    }
    const left = await getPendingSync();
    if (left.length > 0) {
      const errors = vi.mocked(console.error).mock.calls.slice(-5).map((c) => c.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join(' '));
      process.stdout.write(`[reliability] still queued: ${JSON.stringify(left.map((e) => [e.type, (e.data as any).customer_id]).slice(0, 10))}\n${errors.join('\n')}\n${JSON.stringify(await rows('SELECT id, local_uuid, sync_status FROM customers WHERE sync_status = 0 OR id < 0'))}\n`);
    }
    expect(left).toEqual([]);

    // Every local row is in step with its cloud id, and no two share one.
    for (const table of ['sales', 'sale_returns', 'credit_payments', 'customer_deposits', 'customer_previous_credit_payments']) {
      expect(await countOf(table, 'sync_status = 0 OR remote_id IS NULL'), table).toBe(0);
      expect((await one<{ n: number }>(`SELECT COUNT(DISTINCT remote_id) as n FROM ${table}`)).n, table).toBe(await countOf(table));
    }
    expect(await countOf('sale_payments', 'sync_status = 0')).toBe(0);
    expect(await countOf('customers', 'id < 0 OR sync_status = 0')).toBe(0);

    // The server holds each record exactly once.
    const after = await serverBooks();
    const added = (table: string) => after.counts[table] - before.counts[table];
    const printed = {
      injectedFaults: injected,
      runs: outcomes,
      added: Object.fromEntries(Object.keys(after.counts).map((t) => [t, added(t)]).filter(([, n]) => n !== 0)),
      duplicates: after.duplicate_local_uuids,
    };
    process.stdout.write(`[reliability] ${JSON.stringify(printed, null, 1)}\n`);
    expect(injected).toBeGreaterThan(0);
    expect(added('customers')).toBe(2);
    expect(added('sales')).toBe(200);
    expect(added('sale_returns')).toBe(returns);
    expect(added('credit_payments')).toBe(repayments);
    expect(added('customer_deposits')).toBe(deposits);
    expect(added('customer_previous_credit_payments')).toBe(previousCredit);
    expect(added('sale_payments')).toBe(tillSalePayments);
    for (const [table, n] of Object.entries(after.duplicate_local_uuids)) expect(n, table).toBe(0);

    // The cloud's books are the ones the till kept offline.
    for (const mine of tillCustomers) {
      const theirs = after.customers.find((c: any) => c.local_uuid === mine.local_uuid);
      expect(theirs, mine.local_uuid).toBeDefined();
      expect(theirs.credit_balance).toBeCloseTo(mine.credit_balance, 6);
      expect(theirs.deposit_balance).toBeCloseTo(mine.deposit_balance, 6);
    }
    const cloudStock = new Map<number, number>(after.inventories.map((r: any) => [r.id, r.quantity]));
    for (const row of tillStock) expect(cloudStock.get(row.id), `inventory ${row.id}`).toBeCloseTo(row.quantity, 6);

    // A download leaves the till equal to the server.
    await syncEngine.initialSync(branch, true);
    const downloaded = await rows<{ id: number; credit_balance: number; deposit_balance: number }>(
      'SELECT id, credit_balance, deposit_balance FROM customers ORDER BY id',
    );
    for (const c of after.customers.filter((x: any) => !x.deleted_at)) {
      const local = downloaded.find((d) => d.id === c.id);
      expect(local, `customer ${c.id}`).toBeDefined();
      expect(local!.credit_balance).toBeCloseTo(c.credit_balance, 6);
      expect(local!.deposit_balance).toBeCloseTo(c.deposit_balance, 6);
    }
    const localStock = await rows<{ id: number; quantity: number }>('SELECT id, quantity FROM branch_inventories WHERE branch_id = ?', [branch]);
    for (const row of localStock) expect(row.quantity, `inventory ${row.id}`).toBeCloseTo(cloudStock.get(row.id)!, 6);
    expect(await countOf('sales', 'sync_status = 0')).toBe(0);
  });
});
