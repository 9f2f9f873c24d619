/**
 * The download read as it arrives against the download read whole: a
 * generated shop of the real reference cloud (units, sales with lines and
 * payments, returns, estimates, repayments, deposits, expenses) downloaded by
 * the engine's run, which merges the answer as it streams in, must leave the
 * till exactly as the whole answer, parsed at once and handed to the same
 * merges, does. Real SQL plug-in, real cloud on loopback.
 */
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { TABLES } from '../data/schema';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { emptyTill, rows, useTill } from '../test-support/till';
import { ApiService, configureApiTransportForTests } from './apiService';
import { mergeCustomers } from './merge/customers';
import { mergeExpenses } from './merge/expenses';
import { mergeProducts } from './merge/products';
import { mergeTransactions } from './merge/transactions';
import type { DownloadData } from './protocol';
import { readDownloadAsItArrivesForTests } from './downloadRun';
import { resetSyncEngineForTests, syncEngine } from './syncService';

let cloud: CloudServer;
let branch: number;

useTill({ emptyEachTest: false, quiet: true });
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => true });
  cloud = await startCloudServer({ seed: false, testHooks: false, extraArgs: ['--seed-large', '1500,3000'], startTimeoutMs: 120000 });
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  const signIn = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as { data: { tokens: { accessToken: string }; user: { branch_id: number } } };
  ApiService.setAuthToken(signIn.data.tokens.accessToken);
  branch = Number(signIn.data.user.branch_id);
}, 180000);
afterAll(async () => {
  configureApiTransportForTests({});
  await cloud?.close();
});

/**
 * Every row of every table, as sorted JSON texts per table. A key the merge
 * made for a record that came without one differs from run to run, so each
 * key is written as the cloud id of the row it names where that row has one,
 * and as "made" otherwise.
 */
async function tillContents(): Promise<Record<string, string[]>> {
  const cloudIds = new Map<string, string>();
  for (const [table] of TABLES) {
    const columns = await rows<{ name: string }>(`SELECT name FROM pragma_table_info('${table}')`);
    if (!columns.some((c) => c.name === 'remote_id') || !columns.some((c) => c.name === 'local_uuid')) continue;
    for (const row of await rows<{ local_uuid: string; remote_id: unknown }>(`SELECT local_uuid, remote_id FROM ${table} WHERE remote_id IS NOT NULL`)) {
      cloudIds.set(row.local_uuid, `${table}#${String(row.remote_id)}`);
    }
  }
  const contents: Record<string, string[]> = {};
  for (const [table] of TABLES) {
    const all = await rows<Record<string, unknown>>(`SELECT * FROM ${table}`);
    contents[table] = all
      .map((row) => {
        const shown: Record<string, unknown> = {};
        for (const [column, value] of Object.entries(row)) {
          const isKey = column === 'local_uuid' || column.endsWith('_local_uuid');
          shown[column] = isKey && typeof value === 'string' ? (cloudIds.get(value) ?? (value.startsWith('remote-') ? value : 'made')) : value;
        }
        return JSON.stringify(shown);
      })
      .sort();
  }
  return contents;
}

it('a download merged as it arrives leaves the till as the whole answer merged at once', { timeout: 300000 }, async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  await emptyTill();
  resetSyncEngineForTests();
  readDownloadAsItArrivesForTests(true);
  const summary = await syncEngine.initialSync(branch, true).finally(() => readDownloadAsItArrivesForTests(false));
  const streamed = await tillContents();

  await emptyTill();
  const answer = (await ApiService.syncDownload({ last_sync: null, active_branch_id: branch })) as { success: boolean; data: DownloadData };
  expect(answer.success).toBe(true);
  await mergeProducts(answer.data.products);
  await mergeCustomers(answer.data.customers);
  await mergeExpenses(answer.data.expenses);
  await mergeTransactions(answer.data.transactions);
  const whole = await tillContents();

  // Not an empty comparison: the shop's history is on the till, as the summary counted it.
  const tx = answer.data.transactions ?? {};
  expect(summary).toEqual({
    products: answer.data.products?.length,
    customers: answer.data.customers?.length,
    sales: tx.sales?.length,
    returns: tx.returns?.length,
    estimates: tx.estimates?.length,
    payments: tx.credit_payments?.length,
    expenses: answer.data.expenses?.records?.length,
  });
  expect(streamed.sales.length).toBe(tx.sales?.length);
  for (const table of ['products', 'branch_inventories', 'customers', 'sales', 'sale_items', 'sale_payments', 'sale_returns', 'estimates', 'credit_payments', 'credit_payment_sales', 'customer_deposits', 'expense_records']) {
    expect(streamed[table].length, table).toBeGreaterThan(0);
  }
  for (const [table] of TABLES) expect(streamed[table], table).toEqual(whole[table]);
});
