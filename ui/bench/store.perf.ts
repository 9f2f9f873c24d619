/**
 * Store benchmark: the record services on a shop-sized database through the
 * real SQL plug-in, each beside the very same statements sent straight to the
 * runner (no service code) and run by the sqlite3 shell on the same file.
 *
 * Run by hand (not part of `npx vitest run`):
 *   cd ui && TILLWISE_BUILD_DIR=<build> npx vitest run --config bench/vitest.config.ts
 * Prints medians and 95th percentiles in milliseconds.
 */
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { installInvoke } from '../data/bridge';
import { DB_PATH, getDatabase, runSerialized } from '../data/connection';
import { DashboardService } from '../services/dashboardService';
import { ProductService } from '../services/productService';
import { TransactionService, type SaleInput } from '../services/transactionService';
import { startSqlRunner, type SqlRunner } from '../test-support/sqlRunner';
import { fillShop, seeded, type FillSummary } from './fill';
import { DashboardBefore } from './dashboardBefore';
import { DirectoryBefore, ProfileBefore } from './pageReadsBefore';
import { CustomerService } from '../services/customerService';
import { SearchBefore } from '../test-support/searchBefore';
import { figures, ms, ratio, type Figures } from './stats';

/** The paths (a.b.c) at which two figure sets differ. */
function differingLeaves(a: unknown, b: unknown, at = ''): string[] {
  if (typeof a === 'object' && a !== null && typeof b === 'object' && b !== null) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    return [...keys].flatMap((k) => differingLeaves((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k], at ? `${at}.${k}` : k));
  }
  return Object.is(a, b) ? [] : [`${at} (${String(a)} vs ${String(b)})`];
}

interface Call {
  command: string;
  args: Record<string, unknown>;
}

let runner: SqlRunner;
let recording: Call[] | null = null;

afterAll(async () => {
  installInvoke(null);
  await runner?.close();
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
let fresh = 0;

/** The calls with every generated uuid replaced by a new one, so writes can be repeated. */
function withFreshKeys(calls: Call[]): Call[] {
  const map = new Map<string, string>();
  const remap = (v: unknown) => {
    if (typeof v !== 'string' || !UUID.test(v)) return v;
    if (!map.has(v)) map.set(v, `replay-${++fresh}-${v.slice(9)}`);
    return map.get(v);
  };
  const rekey = (args: Record<string, unknown>): Record<string, unknown> =>
    Array.isArray(args.values) ? { ...args, values: (args.values as unknown[]).map(remap) } : args;
  return calls.map((c) => ({
    command: c.command,
    args: Array.isArray(c.args.statements)
      ? { ...rekey(c.args), statements: (c.args.statements as Array<Record<string, unknown>>).map(rekey) }
      : rekey(c.args),
  }));
}

/** The statements a call ran: its own query, or each of a batch's. */
function statementsOf(call: Call): Call[] {
  if (typeof call.args.query === 'string') return [call];
  if (!Array.isArray(call.args.statements)) return [];
  return (call.args.statements as Array<Record<string, unknown>>).map((args) => ({ command: call.command, args }));
}

function literal(v: unknown): string {
  if (v === null || v === undefined) return 'NULL';
  if (typeof v === 'number') return Number.isInteger(v) ? String(v) : v.toPrecision(17);
  if (typeof v === 'string') return `'${v.replaceAll("'", "''")}'`;
  return `'${JSON.stringify(v).replaceAll("'", "''")}'`;
}

/** The statement with its values written in, for the sqlite3 shell. */
function inline(call: Call): string {
  const parts = String(call.args.query).split('?');
  const values = (call.args.values as unknown[]) ?? [];
  let sql = parts[0];
  for (let i = 1; i < parts.length; i++) sql += literal(values[i - 1]) + parts[i];
  return sql.trim().replace(/;$/, '') + ';';
}

interface Kind {
  label: string;
  service: Figures;
  direct: Figures;
  shell: Figures;
  shellWallMean: number;
  /** Bridge calls per op (mean). */
  calls: number;
}

/**
 * Times `ops` through the services, each followed by its recorded statements
 * straight through the runner, then all of them in the sqlite3 shell.
 */
async function measure(label: string, ops: Array<() => Promise<unknown>>, writes: boolean, dbFile: string): Promise<Kind> {
  // Warm-up: the first few ops, untimed.
  for (const op of ops.slice(0, 3)) await op();

  // Paired: each op through the service, then its recorded statements
  // straight to the runner, so both see the same database size, the same
  // WAL checkpoints and the same load on the machine.
  const serviceMs: number[] = [];
  const directMs: number[] = [];
  const recorded: Call[][] = [];
  for (const op of ops) {
    recording = [];
    const t0 = performance.now();
    await op();
    serviceMs.push(performance.now() - t0);
    const calls = recording;
    recorded.push(calls);
    recording = null;
    const replay = writes ? withFreshKeys(calls) : calls;
    const t1 = performance.now();
    for (const c of replay) await runner.invoke(c.command, c.args);
    directMs.push(performance.now() - t1);
  }

  // The shell: one process, every statement timed by `.timer on`; an op's
  // time is the CPU time (user + sys) of its statements, as the shell's wall
  // clock only shows whole milliseconds.
  const statementsPerOp = recorded.map((calls) => calls.flatMap(statementsOf).length);
  const script = [
    '.timeout 15000',
    'PRAGMA foreign_keys = ON;',
    '.output /dev/null',
    '.timer on',
    ...recorded.flatMap((calls) => (writes ? withFreshKeys(calls) : calls).flatMap(statementsOf).map(inline)),
  ].join('\n');
  const scriptFile = path.join(path.dirname(dbFile), `bench-${label.replace(/\W+/g, '-')}.sql`);
  writeFileSync(scriptFile, script + '\n');
  const empty = path.join(path.dirname(dbFile), 'empty.sql');
  writeFileSync(empty, '.timeout 15000\n');
  const t0 = performance.now();
  spawnSync('sqlite3', [dbFile, `.read ${empty}`]);
  const startup = performance.now() - t0;
  const t1 = performance.now();
  const run = spawnSync('sqlite3', [dbFile, `.read ${scriptFile}`], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  const wall = performance.now() - t1 - startup;
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const times = [...run.stdout.matchAll(/Run Time: real [\d.]+ user ([\d.]+) sys ([\d.]+)/g)].map(
    (m) => (Number(m[1]) + Number(m[2])) * 1000,
  );
  expect(times.length).toBe(statementsPerOp.reduce((a, b) => a + b, 0));
  const shellMs: number[] = [];
  let at = 0;
  for (const n of statementsPerOp) {
    shellMs.push(times.slice(at, at + n).reduce((a, b) => a + b, 0));
    at += n;
  }
  const calls = recorded.reduce((a, c) => a + c.length, 0) / Math.max(recorded.length, 1);
  return { label, service: figures(serviceMs), direct: figures(directMs), shell: figures(shellMs), shellWallMean: wall / ops.length, calls };
}

function keystrokeTerms(words: string[], rnd: () => number): string[] {
  const typed = ['semovita', 'indomie', 'peak', 'tomato paste', 'sku-0123', 'golden', 'detergent', 'zzzz', 'oil', 'carton', 'red', 'milo 500g'];
  for (let i = 0; i < 4; i++) typed.push(words[Math.floor(rnd() * words.length)].toLowerCase());
  const terms: string[] = [];
  for (const word of typed) for (let n = 1; n <= word.length; n++) terms.push(word.slice(0, n));
  return terms;
}

it('store benchmark', async () => {
  runner = await startSqlRunner();
  installInvoke((command, args = {}) => {
    recording?.push({ command, args });
    return runner.invoke(command, args);
  });
  const quiet = console.log;
  console.log = () => {};
  const db = await getDatabase();
  console.log = quiet;
  const dbFile = path.join(runner.configDir, DB_PATH.slice('sqlite:'.length));

  const fillStart = performance.now();
  let shop!: FillSummary;
  await runSerialized(async () => {
    shop = await fillShop(db);
  });
  const fillMs = performance.now() - fillStart;
  // Keep a copy of the filled shop for query-plan work when asked to.
  const keep = process.env.TILLWISE_BENCH_KEEP_DB;
  // The sqlite3 shell makes the copy: the plug-in refuses VACUUM INTO.
  if (keep) spawnSync('sqlite3', [dbFile, `VACUUM INTO '${keep.replace(/'/g, "''")}'`]);
  if (process.env.TILLWISE_BENCH_FILL_ONLY) return;
  // What-if run: the till creates no index besides the primary keys; this
  // adds candidate ones after the fill to show what they would change.
  const candidateIndexes = process.env.TILLWISE_BENCH_INDEXES === '1';
  if (candidateIndexes) {
    await runSerialized(async () => {
      await db.execute('CREATE INDEX bench_bi_unit ON branch_inventories(product_id, branch_id)');
      await db.execute('CREATE INDEX bench_pv_product ON product_variants(product_id)');
      await db.execute('CREATE INDEX bench_pp_product ON product_packages(product_id)');
      await db.execute('CREATE INDEX bench_si_sale ON sale_items(sale_local_uuid)');
      await db.execute('CREATE INDEX bench_sp_sale ON sale_payments(sale_local_uuid)');
    });
  }

  const rnd = seeded(7);
  const terms = keystrokeTerms(shop.words, rnd);
  const codes = Array.from({ length: 200 }, (_, i) => (i % 10 === 9 ? `NOPE-${i}` : shop.skus[Math.floor(rnd() * shop.skus.length)]));
  // The row the catalogue search hands along with each unit of branch 1 (the cart keeps it).
  const rowOfUnit = new Map(
    (await db.select<{ id: number; product_id: number; product_variant_id: number | null; product_package_id: number | null }>(
      'SELECT id, product_id, product_variant_id, product_package_id FROM branch_inventories WHERE branch_id = 1',
    )).map((r) => [`${r.product_id}|${r.product_variant_id}|${r.product_package_id}`, r.id]),
  );
  const saleOf5 = (): SaleInput => {
    const items = Array.from({ length: 5 }, () => {
      const u = shop.units1[Math.floor(rnd() * shop.units1.length)];
      const inventory_id = rowOfUnit.get(`${u.product_id}|${u.variant_id}|${u.package_id}`) ?? null;
      return { product_id: u.product_id, variant_id: u.variant_id, package_id: u.package_id, inventory_id, quantity: 1 + Math.floor(rnd() * 3), unit_price: u.price, discount: 0, margin: 0 };
    });
    const total = items.reduce((a, l) => a + l.quantity * l.unit_price, 0);
    return {
      business_id: 1, user_id: 1, branch_id: 1, customer_id: null, status: 'paid', credit_status: 'paid',
      total_amount: total, amount_due: 0, total_margin: 0, total_discount: 0, note: '', payment_method: 'cash',
      paid_amount: total, partial_payment_method: null, multiple_payments: null, items,
    };
  };
  const today = new Date().toISOString().slice(0, 10);

  const results: Kind[] = [];
  results.push(await measure('search (per keystroke)', terms.map((t) => () => ProductService.search(t, 1)), false, dbFile));
  results.push(await measure('  the same, joined statement', terms.map((t) => () => SearchBefore.search(t, 1)), false, dbFile));
  results.push(await measure('findBySku', codes.map((c) => () => ProductService.findBySku(c, 1)), false, dbFile));
  results.push(await measure('  the same, joined statement', codes.map((c) => () => SearchBefore.findBySku(c, 1)), false, dbFile));
  results.push(await measure('saveSale (5 lines)', Array.from({ length: 200 }, () => { const s = saleOf5(); return () => TransactionService.saveSale(s); }), true, dbFile));
  results.push(await measure('getRecent(4)', Array.from({ length: 200 }, (_, i) => () => TransactionService.getRecent(4, 1 + (i % 2))), false, dbFile));
  results.push(await measure('getDashboardData (one day)', Array.from({ length: 20 }, (_, i) => () => DashboardService.getDashboardData(1 + (i % 2), 'single', today, today)), false, dbFile));
  results.push(await measure('  the same, old queries', Array.from({ length: 20 }, (_, i) => () => DashboardBefore.getDashboardData(1 + (i % 2), 'single', today, today)), false, dbFile));
  // The stock directory: pages of the whole catalogue, from memory (each page's rows read again by key) and by the joined statement.
  const pages = Array.from({ length: 60 }, () => 1 + Math.floor(rnd() * 400));
  results.push(await measure('listCatalogue (a page)', pages.map((page, i) => () => ProductService.listCatalogue(1 + (i % 2), { page, pageSize: 50 })), false, dbFile));
  results.push(await measure('  the same, joined statement', pages.map((page, i) => () => DirectoryBefore.listCatalogue(1 + (i % 2), { page, pageSize: 50 })), false, dbFile));
  // The profile of the customers with the most sales, read with one pass over the sales and with the separate reads.
  const busiest = (await db.select<{ id: number }>('SELECT customer_id AS id FROM sales WHERE customer_id IS NOT NULL GROUP BY customer_id ORDER BY COUNT(*) DESC LIMIT 20')).map((r) => r.id);
  results.push(await measure('getCustomerProfileDetails', busiest.map((id) => () => CustomerService.getCustomerProfileDetails(id)), false, dbFile));
  results.push(await measure('  the same, separate reads', busiest.map((id) => () => ProfileBefore.getCustomerProfileDetails(id)), false, dbFile));

  // The figures of the one-pass queries against the old one-query-per-figure ones.
  const monthAgo = new Date(Date.now() - 30 * 86_400_000).toISOString().slice(0, 10);
  const compared: string[] = [];
  for (const [branch, type, start, end] of [[1, 'single', today, today], [2, 'single', today, today], [1, 'range', monthAgo, today], [2, 'range', monthAgo, today]] as const) {
    const now = await DashboardService.getDashboardData(branch, type, start, end);
    const before = await DashboardBefore.getDashboardData(branch, type, start, end);
    const differences = differingLeaves(now, before);
    compared.push(`branch ${branch}, ${type} ${start}..${end}: ${differences.length === 0 ? 'identical' : `DIFFERENT in ${differences.join(', ')}`}`);
  }

  // The search and the code lookup against the joined statement, every
  // keystroke and code in both branches and without one, compared exactly.
  const searchCompared: string[] = [];
  for (const branch of [1, 2, null]) {
    let differing = 0;
    let cases = 0;
    for (const term of [...new Set([...terms, '', '***', '%', '_', 'a_c'])]) {
      cases++;
      if (differingLeaves(await ProductService.search(term, branch), await SearchBefore.search(term, branch)).length > 0) differing++;
    }
    for (const code of codes) {
      cases++;
      if (differingLeaves(await ProductService.findBySku(code, branch), await SearchBefore.findBySku(code, branch)).length > 0) differing++;
    }
    searchCompared.push(`branch ${branch ?? 'none'}: ${cases} terms and codes, ${differing === 0 ? 'identical' : `${differing} DIFFERENT`}`);
  }

  // The directory and the profile against the reads they replaced, compared exactly.
  const pageCompared: string[] = [];
  for (const branch of [1, 2]) {
    let differing = 0;
    for (const page of [1, 2, 200, 400, 401]) {
      if (differingLeaves(await ProductService.listCatalogue(branch, { page }), await DirectoryBefore.listCatalogue(branch, { page })).length > 0) differing++;
    }
    pageCompared.push(`directory, branch ${branch}, 5 pages: ${differing === 0 ? 'identical' : `${differing} DIFFERENT`}`);
  }
  let profilesDiffering = 0;
  for (const id of busiest) {
    if (differingLeaves(await CustomerService.getCustomerProfileDetails(id), await ProfileBefore.getCustomerProfileDetails(id)).length > 0) profilesDiffering++;
  }
  pageCompared.push(`profiles of the ${busiest.length} busiest customers: ${profilesDiffering === 0 ? 'identical' : `${profilesDiffering} DIFFERENT`}`);

  const lines = [
    '',
    `Store benchmark — ${shop.units} sellable units (${shop.products} products, ${shop.inventoryRows} inventory rows, 2 branches), ` +
      `${shop.sales} sales (${shop.saleItems} lines), ${shop.customers} customers; fill ${(fillMs / 1000).toFixed(1)} s` +
      (candidateIndexes ? '; WITH CANDIDATE INDEXES (what-if)' : '') +
      `; load average ${os.loadavg().map((v) => v.toFixed(2)).join(', ')}`,
    'times in ms: service = through the record service; runner = the same statements straight to the plug-in runner;',
    'shell = the same statements in the sqlite3 shell (CPU time per op; wall mean per op in brackets)',
    '',
    'operation                   |     n | calls | service p50 |  p95 | runner p50 |  p95 | shell p50 |  p95 (wall mean) | svc/runner p95 | svc/shell p95',
  ];
  for (const r of results) {
    lines.push(
      `${r.label.padEnd(27)} | ${String(r.service.n).padStart(5)} | ${r.calls.toFixed(1).padStart(5)} | ${ms(r.service.p50).padStart(11)} | ${ms(r.service.p95).padStart(7)} | ` +
        `${ms(r.direct.p50).padStart(10)} | ${ms(r.direct.p95).padStart(7)} | ${ms(r.shell.p50).padStart(9)} | ${ms(r.shell.p95).padStart(7)} (${ms(r.shellWallMean)}) | ` +
        `${ratio(r.service.p95, r.direct.p95).padStart(14)} | ${ratio(r.service.p95, r.shell.p95).padStart(12)}`,
    );
  }
  lines.push('', 'dashboard figures, one-pass queries against the old ones (every member compared exactly):', ...compared.map((c) => `  ${c}`));
  lines.push('', 'stock directory and profile against the reads they replaced (every member compared exactly):', ...pageCompared.map((c) => `  ${c}`));
  lines.push('', 'search and code lookup against the joined statement (every unit and member compared exactly):', ...searchCompared.map((c) => `  ${c}`), '');
  quiet(lines.join('\n'));
  expect(results).toHaveLength(12);
}, 900_000);
