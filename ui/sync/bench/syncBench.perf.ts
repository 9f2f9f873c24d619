/**
 * Sync benchmarks, run by hand (they print figures and assert nothing about
 * speed):
 *
 *   cd ui && TILLWISE_BUILD_DIR=<build> npx vitest run --config sync/bench/vitest.bench.config.ts
 *
 * 1. Download and merge of a generated shop (BENCH_UNITS sellable units,
 *    BENCH_SALES sales of history; 20,000 and 100,000 by default) into an
 *    empty till: median wall time of the merge (the whole answer parsed at
 *    once, as the merges take it in tests), of the whole download run (the
 *    engine's run, which merges the answer as it streams in), the bridge
 *    calls made (each call carries up to eight write blocks of 40 records),
 *    the longest call (what a checkout waits for, at most twice over), and
 *    the same rows written by one direct SQLite transaction (sqliteFloor.py)
 *    as the floor.
 * 2. Upload of 1,000 queued sales: median wall time and bridge calls.
 *
 * Everything runs against the real SQL plug-in (stdio runner) and the real
 * reference cloud server on loopback.
 */
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { it } from 'vitest';
import { installInvoke } from '../../data/bridge';
import { TransactionService } from '../../services/transactionService';
import { startCloudServer } from '../../test-support/cloudServer';
import { startSqlRunner } from '../../test-support/sqlRunner';
import { cashSale, emptyTill, line, rows } from '../../test-support/till';
import { ApiService, configureApiTransportForTests } from '../apiService';
import { mergeCustomers } from '../merge/customers';
import { mergeExpenses } from '../merge/expenses';
import { mergeProducts } from '../merge/products';
import { mergeTransactions } from '../merge/transactions';
import type { DownloadData } from '../protocol';
import { resetSyncEngineForTests, syncEngine } from '../syncService';

const UNITS = Number(process.env.BENCH_UNITS ?? 20000);
const SALES = Number(process.env.BENCH_SALES ?? 100000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const UPLOAD_SALES = 1000;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;
const here = path.dirname(fileURLToPath(import.meta.url));

it('download merge and upload figures', async () => {
  const quiet = console.log;
  console.log = () => undefined;
  const print = (line: string) => process.stdout.write(`[bench] ${line}\n`);

  const runner = await startSqlRunner();
  let calls = 0;
  let statements = 0;
  let longestBlockMs = 0;
  // A write block goes out as one batch call (BEGIN ... COMMIT): its time is
  // how long a checkout queued behind it can wait at most.
  // A merge's call of several blocks (each BEGIN ... COMMIT of its own): its
  // time is an upper bound of one block's, and a checkout queued behind the
  // merge waits for at most the call under way and the one sent ahead.
  installInvoke(async (command, args) => {
    calls++;
    const batch = (args as { statements?: unknown[] }).statements;
    const blocks = (args as { blocks?: unknown[][] }).blocks;
    statements += Array.isArray(batch) ? batch.length : Array.isArray(blocks) ? blocks.reduce((n, b) => n + b.length + 2, 0) : 1;
    const started = performance.now();
    try {
      return await runner.invoke(command, args);
    } finally {
      if (Array.isArray(batch) || Array.isArray(blocks)) longestBlockMs = Math.max(longestBlockMs, performance.now() - started);
    }
  });
  const seedStarted = performance.now();
  const cloud = await startCloudServer({ seed: false, testHooks: false, extraArgs: ['--seed-large', `${UNITS},${SALES}`], startTimeoutMs: 1200000 });
  print(`cloud seeded with ${UNITS} units and ${SALES} sales in ${ms(performance.now() - seedStarted)}`);
  try {
    ApiService.setBaseUrl(cloud.baseUrl);
    // Node's HTTP transport (the test DOM's XMLHttpRequest is far slower than a web view on
    // tens of megabytes), and room for the whole-shop download beyond the 15-second time-out.
    configureApiTransportForTests({ adapter: 'http', timeoutMs: 600000 });
    // gzip only: the server's Brotli at its highest quality takes minutes on a shop this size.
    ApiService.client.defaults.headers.common['Accept-Encoding'] = 'gzip';
    const signIn = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
    ApiService.setAuthToken(signIn.data.tokens.accessToken);
    const branch = Number(signIn.data.user.branch_id);

    const requestStarted = performance.now();
    const answer = (await ApiService.syncDownload({ last_sync: null, active_branch_id: branch })) as { data: DownloadData };
    const requestMs = performance.now() - requestStarted;
    const data = answer.data;
    const tx = data.transactions ?? {};
    print(
      `download answer: ${data.products?.length ?? 0} products, ${data.customers?.length ?? 0} customers, ` +
        `${tx.sales?.length ?? 0} sales, ${tx.returns?.length ?? 0} returns, ${tx.credit_payments?.length ?? 0} repayments, ` +
        `${data.expenses?.records?.length ?? 0} expenses; request + parse ${ms(requestMs)}`,
    );

    const mergeTimes: number[] = [];
    let mergeCalls = 0;
    let mergeStatements = 0;
    const mergeLongestBlockMs: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      await emptyTill();
      calls = 0;
      statements = 0;
      longestBlockMs = 0;
      const started = performance.now();
      await mergeProducts(data.products);
      await mergeCustomers(data.customers);
      await mergeExpenses(data.expenses);
      await mergeTransactions(data.transactions);
      mergeTimes.push(performance.now() - started);
      mergeCalls = calls;
      mergeStatements = statements;
      mergeLongestBlockMs.push(longestBlockMs);
    }
    const written = await rows<{ n: number }>(
      'SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM product_variants) + (SELECT COUNT(*) FROM product_packages) + ' +
        '(SELECT COUNT(*) FROM branch_inventories) + (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM sales) + ' +
        '(SELECT COUNT(*) FROM sale_items) + (SELECT COUNT(*) FROM sale_payments) + (SELECT COUNT(*) FROM sale_returns) + ' +
        '(SELECT COUNT(*) FROM sale_return_items) + (SELECT COUNT(*) FROM credit_payments) + (SELECT COUNT(*) FROM credit_payment_sales) + ' +
        '(SELECT COUNT(*) FROM expense_records) + (SELECT COUNT(*) FROM customer_deposits) as n',
    );
    const floor = JSON.parse(
      execFileSync('python3', [path.join(here, 'sqliteFloor.py'), path.join(runner.configDir, 'tillwise.db'), String(RUNS)], { encoding: 'utf8' }),
    ) as { rows: number; median_ms: number };
    const mergeMedian = median(mergeTimes);
    print(
      `merge into an empty till: median ${ms(mergeMedian)} of ${mergeTimes.map(ms).join(', ')}; ${mergeCalls} bridge calls ` +
        `carrying ${mergeStatements} statements; ${written[0].n} rows`,
    );
    print(`longest write call (a checkout waits for at most two): median over runs ${ms(median(mergeLongestBlockMs))}`);
    print(`floor (same ${floor.rows} rows, one direct SQLite transaction): median ${ms(floor.median_ms)}`);
    print(`merge / floor = ${(mergeMedian / floor.median_ms).toFixed(2)}x (target: within 5x)`);

    const runTimes: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      await emptyTill();
      resetSyncEngineForTests();
      calls = 0;
      const started = performance.now();
      await syncEngine.initialSync(branch, true);
      runTimes.push(performance.now() - started);
    }
    print(`whole download run (request, parse, merge, recount): median ${ms(median(runTimes))}; ${calls} bridge calls`);

    const units = await rows<{ product_id: number; selling_price: number }>(
      'SELECT product_id, selling_price FROM branch_inventories WHERE branch_id = ? AND product_variant_id IS NULL AND product_package_id IS NULL LIMIT 10',
      [branch],
    );
    const uploadTimes: number[] = [];
    let uploadCalls = 0;
    for (let run = 0; run < RUNS; run++) {
      for (let i = 0; i < UPLOAD_SALES; i++) {
        const unit = units[i % units.length];
        await TransactionService.saveSale(cashSale({ branch, items: [line(unit.product_id, 1, unit.selling_price), line(units[(i + 1) % units.length].product_id, 2, 50)] }));
      }
      calls = 0;
      const started = performance.now();
      const summary = await syncEngine.pushPending();
      uploadTimes.push(performance.now() - started);
      uploadCalls = calls;
      if (!summary || summary.txSynced !== UPLOAD_SALES) throw new Error(`upload run ${run} stored ${summary?.txSynced}`);
    }
    print(`upload of ${UPLOAD_SALES} queued sales: median ${ms(median(uploadTimes))} of ${uploadTimes.map(ms).join(', ')}; ${uploadCalls} bridge calls`);
  } finally {
    console.log = quiet;
    configureApiTransportForTests({});
    delete ApiService.client.defaults.headers.common['Accept-Encoding'];
    installInvoke(null);
    await cloud.close();
    await runner.close();
  }
});
