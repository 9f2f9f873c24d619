// Page speed in the real window on the large shop: 20,000 sellable units and
// 100,000 sales in the till's branch, with a directory of customers one of
// whom has 200 credit sales. Prints p50/p95 in milliseconds of
//   - opening the Dashboard page (no load: the page draws the figures it holds);
//   - "Update" with the cloud out of reach, so the local figures are computed
//     and drawn, beside DashboardService.getDashboardData's own time;
//   - opening the Customers page until its fresh directory page is drawn,
//     beside CustomerService.searchPaginated's own time (the Part's other
//     loaders, products and recent transactions, run beside it);
//   - paging the directory (Next / Previous), beside searchPaginated;
//   - opening the profile of the customer with 200 sales, beside
//     CustomerService.getCustomerProfileDetails;
//   - paging the Inventory page, beside ProductService.listCatalogue.
// Each service leaves its own time in the page's performance timeline; "the
// page adds" is the drawn time less the service's, per sample. The local
// figures, the profile and the Inventory page are each printed beside their
// floor: one statement giving the same answer, run BENCH_RUNS times by the
// sqlite3 shell on the till's own file (wall time per run from `.timer`, in
// whole milliseconds, and CPU time), with the service's p95 over the floor's.
// The session's first Inventory page, which reads the catalogue into memory,
// is printed on its own. The load average is printed beside the figures.
//
// The customers are booked in the cloud through its upload route before the
// till signs in (one batch of customers, then one of their sales), as another
// till's queue would be, and reach the till with the branch's download. The
// cloud seeds 2,000 sales per branch (BENCH_CLOUD_SALES); the till's branch is
// then brought to BENCH_SALES sales in its own database (topUpSales), since a
// download of 100,000 sales does not finish within the 15-second time-out.
//
// Run by hand (not part of the journeys):
//   cd ui/journeys && TILLWISE_BUILD_DIR=/path/to/build xvfb-run -a dbus-run-session -- node pages.bench.mjs
// BENCH_RUNS (default 30) sets the samples per figure; BENCH_SALES (default
// 100000) the sales of the till's branch; BENCH_CUSTOMERS (default 500).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { buildDir, createHarness, sleep } from './harness.mjs';
import { cloudRows } from './lib/cloud.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 30);
const SALES = Number(process.env.BENCH_SALES || 100000);
const CUSTOMERS = Number(process.env.BENCH_CUSTOMERS || 500);
const UNITS = 20000;
const BUSY_CUSTOMER = 'Zainab Two-Hundred';
// The cloud's history per branch: the till's download of a branch does not
// finish within the cloud client's 15-second request time-out once the branch
// holds 100,000 sales, so the rest of the history is written into the till's
// own database through its bridge (see topUpSales).
const CLOUD_SALES = Math.min(SALES, Number(process.env.BENCH_CLOUD_SALES || 2000));

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(', ');

function stats(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return 'no figures';
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms (n=${sorted.length})`;
}

/** Prints one figure: drawn, the service and what the page adds, per sample. */
function report(title, samples) {
  console.log(`${title}: ${stats(samples.map((s) => s.drawn))}`);
  if (samples.some((s) => Number.isFinite(s.service))) {
    console.log(`  the service alone: ${stats(samples.map((s) => s.service))}`);
    console.log(`  what the page adds (drawn - service): ${stats(samples.map((s) => s.drawn - s.service))}`);
  }
  if (samples.some((s) => Number.isFinite(s.after))) console.log(`  after the service's answer until drawn: ${stats(samples.map((s) => s.after))}`);
}

/** Replaces the harness's demo shop with the large one (SALES sales in each branch), keeping its address and password. */
async function seedLargeShop(h) {
  await h.cloud.stop();
  const db = path.join(h.home, 'cloud.db');
  for (const f of [db, `${db}-wal`, `${db}-shm`]) fs.rmSync(f, { force: true });
  const port = new URL(h.cloud.url).port;
  const child = spawn(
    path.join(buildDir, 'cloud', 'tillwise-cloud'),
    ['--host', '127.0.0.1', '--port', port, '--db', db, '--demo-password', h.cloud.password, '--seed-large', `${UNITS},${CLOUD_SALES * 2}`],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (c) => /listening on/.test(String(c)) && resolve());
    child.on('exit', (code) => reject(new Error(`seeding the large shop ended with ${code}`)));
  });
  child.removeAllListeners('exit');
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  // The seeded shop is committed before the server listens; one that does not end on SIGTERM is killed.
  if ((await Promise.race([gone.then(() => 'gone'), sleep(5000)])) !== 'gone') {
    child.kill('SIGKILL');
    await gone;
  }
  await h.cloud.start(false);
}

async function cloudCall(h, token, method, route, body) {
  const answer = await fetch(`${h.cloud.url}${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await answer.json();
  if (!answer.ok) throw new Error(`${route} answered ${answer.status}: ${JSON.stringify(json).slice(0, 300)}`);
  return json;
}

/** The upload's per-entry answers, wherever the server puts the list. */
function results(answer) {
  const list = answer?.data?.results ?? answer?.results ?? answer?.data ?? [];
  return Array.isArray(list) ? list : [];
}

/** Books CUSTOMERS customers in the cloud, and 200 credit sales of a few lines for one of them. */
async function bookCustomers(h) {
  const login = await cloudCall(h, null, 'POST', '/login', { identifier: 'admin@mamankechi.ng', password: h.cloud.password });
  const token = login.data.tokens.accessToken;
  const branch = login.data.user.branch_id;
  const entries = [];
  for (let i = 0; i < CUSTOMERS; i++) {
    const name = i === 0 ? BUSY_CUSTOMER : `Bench Customer ${String(i).padStart(4, '0')}`;
    entries.push({
      type: 'customer',
      local_uuid: randomUUID(),
      data: { name, phone: `0809${String(1000000 + i)}`, credit_limit: i % 3 === 0 ? 500000 : 0, previous_credit_balance: 0 },
    });
  }
  const booked = results(await cloudCall(h, token, 'POST', '/transactions/sync/upload', { transactions: entries }));
  const busy = booked.find((r) => r.local_uuid === entries[0].local_uuid)?.remote_id;
  if (!busy) throw new Error(`the customers were not booked: ${JSON.stringify(booked.slice(0, 2))}`);
  const plain = cloudRows(
    h,
    `SELECT bi.product_id AS id, bi.selling_price AS price FROM branch_inventories bi JOIN products p ON p.id = bi.product_id
     WHERE p.type = 'standard' AND bi.branch_id = ${Number(branch)} ORDER BY bi.product_id LIMIT 5`,
  );
  if (plain.length === 0) throw new Error('no plain units to sell to the customer');
  const sales = [];
  for (let s = 0; s < 200; s++) {
    const lines = plain.slice(0, 1 + (s % plain.length)).map((u) => ({ product_id: u.id, quantity: 1, unit_price: Number(u.price) || 100, discount: 0 }));
    const total = lines.reduce((sum, l) => sum + l.unit_price, 0);
    const at = new Date(Date.now() - (200 - s) * 3600_000).toISOString();
    sales.push({
      type: 'sale',
      local_uuid: randomUUID(),
      data: {
        branch_id: branch,
        customer_id: busy,
        payment_method: 'credit',
        status: 'credit',
        credit_status: 'not_paid',
        total_amount: total,
        amount_due: total,
        created_at: at,
        items: lines,
        payments: [{ payment_method: 'credit', amount: total }],
      },
    });
  }
  const sold = results(await cloudCall(h, token, 'POST', '/transactions/sync/upload', { transactions: sales }));
  const failed = sold.filter((r) => r.status !== 'synced');
  if (failed.length) throw new Error(`sales refused: ${JSON.stringify(failed[0])}`);
}

/** Runs one statement on the till's database through the page's bridge. */
function tillExecute(h, query, values = []) {
  return h.till.driver
    .executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__TILLWISE_IPC__.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: arguments[0], values: arguments[1] }).then(() => done(null), (e) => done(String(e)));`,
      query,
      values,
    )
    .then((error) => {
      if (error) throw new Error(error);
    });
}

/**
 * Writes the large shop's catalogue and customers into the till's own
 * database, for when the download does not bring them: UNITS sellable units
 * (plain products, variable ones with 4 variants, packaged ones with 4
 * packages) stocked in the till's branch and one other, CUSTOMERS customers,
 * and 200 credit sales of 1 to 5 lines for the busy one.
 */
async function fillTill(h) {
  const branch = Number(await h.till.driver.executeScript("return localStorage.getItem('tillwise_active_branch_id')")) || 1;
  const numbers = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ';
  const plain = 12000;
  const kinds = 1000;
  const products = plain + 2 * kinds;
  const names = "CASE i % 5 WHEN 0 THEN 'Golden Penny' WHEN 1 THEN 'Dangote' WHEN 2 THEN 'Honeywell' WHEN 3 THEN 'Peak' ELSE 'Indomie' END || ' ' || " +
    "CASE i % 7 WHEN 0 THEN 'Rice' WHEN 1 THEN 'Sugar' WHEN 2 THEN 'Flour' WHEN 3 THEN 'Milk' WHEN 4 THEN 'Oil' WHEN 5 THEN 'Noodles' ELSE 'Tea' END || ' ' || i";
  await tillExecute(h,
    numbers + "INSERT INTO products (id, business_id, name, sku, type, updated_at) SELECT i, 1, " + names + ", 'SKU-' || printf('%06d', i), " +
      `CASE WHEN i <= ${plain} THEN 'standard' WHEN i <= ${plain + kinds} THEN 'variable' ELSE 'packaged' END, '2026-01-01T00:00:00.000Z' FROM n`,
    [products]);
  const four = '(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4)';
  await tillExecute(h,
    numbers + `INSERT INTO product_variants (id, product_id, name, sku) SELECT (i - 1) * 4 + k, ${plain} + i, ` +
      "CASE k WHEN 1 THEN 'Red' WHEN 2 THEN 'Blue' WHEN 3 THEN 'Green' ELSE 'Black' END, 'SKU-' || printf('%06d', " + plain + " + i) || '-' || k FROM n, " + four,
    [kinds]);
  await tillExecute(h,
    numbers + `INSERT INTO product_packages (id, product_id, package_name, quantity_in_parent) SELECT (i - 1) * 4 + k, ${plain + kinds} + i, ` +
      "CASE k WHEN 1 THEN 'Carton' WHEN 2 THEN 'Pack' WHEN 3 THEN 'Dozen' ELSE 'Single' END, 1 FROM n, " + four,
    [kinds]);
  for (const b of [branch, branch + 1]) {
    const row = `1, ${b}, %P, %V, %K, (i * 37) % 200 - 10, 80 * (1 + i % 97), 100 * (1 + i % 97), CASE WHEN i % 50 = 0 THEN 'inactive' ELSE 'active' END, '2026-01-01T00:00:00.000Z'`;
    const cols = 'INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id, quantity, buying_price, selling_price, status, updated_at) ';
    await tillExecute(h, numbers + cols + `SELECT ${row.replace('%P', 'i').replace('%V', 'NULL').replace('%K', 'NULL')} FROM n`, [plain]);
    await tillExecute(h, cols + `SELECT ${row.replace('%P', 'product_id').replace('%V', 'id').replace('%K', 'NULL').replaceAll('i ', 'id ').replaceAll('i)', 'id)')} FROM product_variants`);
    await tillExecute(h, cols + `SELECT ${row.replace('%P', 'product_id').replace('%V', 'NULL').replace('%K', 'id').replaceAll('i ', 'id ').replaceAll('i)', 'id)')} FROM product_packages`);
  }
  await tillExecute(h,
    numbers + "INSERT INTO customers (id, name, phone, deposit_balance, credit_limit, credit_balance, sync_status) SELECT i, " +
      "CASE WHEN i = 1 THEN ? ELSE 'Bench Customer ' || printf('%04d', i) END, '0809' || (1000000 + i), 0, CASE WHEN i % 3 = 0 THEN 500000 ELSE 0 END, 0, 1 FROM n",
    [CUSTOMERS, BUSY_CUSTOMER]);
  const at = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (201 - i) || ' hours')";
  await tillExecute(h,
    numbers + 'INSERT INTO sales (local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, ' +
      'total_margin, total_discount, note, payment_method, created_at, updated_at, sync_status) ' +
      `SELECT 'busy-sale-' || i, 100000 + i, 1, 1, ?, 1, 'credit', 'not_paid', 100 * (1 + (i - 1) % 5), 100 * (1 + (i - 1) % 5), 0, 0, NULL, 'credit', ${at}, ${at}, 1 FROM n`,
    [200, branch]);
  await tillExecute(h,
    numbers + 'INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, quantity, unit_price, margin, discount) ' +
      "SELECT 'busy-item-' || i || '-' || k, 'busy-sale-' || i, k, 1, 100, 20, 0 FROM n, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) WHERE k <= 1 + (i - 1) % 5",
    [200]);
}

/**
 * Brings the till's branch to SALES sales: paid sales of three lines over the
 * last 90 days, each with its payment, written as already synced rows through
 * the page's bridge, as a till that has sold for years would hold them.
 */
async function topUpSales(h) {
  const [{ n, branch }] = await h.sql('SELECT COUNT(*) AS n, MAX(branch_id) AS branch FROM sales');
  const missing = SALES + 200 - n;
  if (missing <= 0) return;
  const [unit] = await h.sql("SELECT bi.product_id AS id, bi.selling_price AS price FROM branch_inventories bi JOIN products p ON p.id = bi.product_id WHERE p.type = 'standard' AND bi.branch_id = ? LIMIT 1", [branch]);
  const run = (query, values) => tillExecute(h, query, values);
  const numbers = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ';
  const stamp = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i % 129600) || ' minutes')";
  await run(
    numbers +
      'INSERT INTO sales (local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, ' +
      'total_margin, total_discount, note, payment_method, created_at, updated_at, sync_status) ' +
      `SELECT 'bench-sale-' || i, NULL, 1, 1, ?, NULL, 'paid', 'paid', 3 * ?, 0, 0.6 * ?, 0, NULL, ` +
      `CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'pos' ELSE 'transfer' END, ${stamp}, ${stamp}, 1 FROM n`,
    [missing, branch, unit.price, unit.price],
  );
  await run(
    numbers +
      'INSERT INTO sale_items (local_uuid, sale_local_uuid, product_id, product_variant_id, product_package_id, quantity, unit_price, margin, discount) ' +
      "SELECT 'bench-item-' || i || '-' || k, 'bench-sale-' || i, ?, NULL, NULL, 1, ?, 0.2 * ?, 0 FROM n, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3)",
    [missing, unit.id, unit.price, unit.price],
  );
  await run(
    numbers +
      'INSERT INTO sale_payments (local_uuid, remote_id, sale_local_uuid, payment_method, amount, created_at, sync_status) ' +
      `SELECT 'bench-pay-' || i, NULL, 'bench-sale-' || i, CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'pos' ELSE 'transfer' END, 3 * ?, ${stamp}, 1 FROM n`,
    [missing, unit.price],
  );
}

// Browser-side helpers, sent with every timed script.
const PAGE_HELPERS = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (test) => { for (let i = 0; i < 20000; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 1)); } throw new Error('timed out'); };
  const entry = (name, type, after) => { const e = performance.getEntriesByName(name, type).at(-1); return e && e.startTime >= after ? e : null; };
  const button = (text) => [...document.querySelectorAll('button, a')].find((b) => b.textContent.trim() === text || b.getAttribute('aria-label') === text);
  const nav = (text) => [...document.querySelectorAll('.sidebar-nav button, .sidebar-nav a')].find((b) => b.textContent.includes(text));
`;

async function inPage(h, body, ...args) {
  return h.till.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const args = [...arguments].slice(0, -1); ${PAGE_HELPERS}
     (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    ...args,
  );
}

async function timed(h, title, body, ...args) {
  const answer = await inPage(h, body, ...args);
  if (answer && answer.error) throw new Error(`${title}: ${answer.error}`);
  return answer;
}


/** The till's database file under the harness's home. */
function tillDatabase(h) {
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        const found = walk(full);
        if (found) return found;
      } else if (entry.name === 'tillwise.db') return full;
    }
    return null;
  };
  const found = walk(path.join(h.home, 'config'));
  if (!found) throw new Error('the till database was not found');
  return found;
}

/**
 * Times a group of statements in the sqlite3 shell on the till's own file,
 * RUNS times in one process: per run the wall time of its statements (the
 * shell's `.timer`, whole milliseconds) and their CPU time.
 */
function shellRuns(dbFile, statements) {
  const script = ['.timeout 15000', '.output /dev/null', '.timer on'];
  for (let i = 0; i < RUNS; i++) script.push(...statements);
  const run = spawnSync('sqlite3', [dbFile], { input: script.join('\n') + '\n', encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const times = [...run.stdout.matchAll(/Run Time: real ([\d.]+) user ([\d.]+) sys ([\d.]+)/g)].map((m) => ({ wall: Number(m[1]) * 1000, cpu: (Number(m[2]) + Number(m[3])) * 1000 }));
  const per = statements.length;
  const samples = [];
  if (per === 0) return samples;
  for (let i = 0; i + per <= times.length; i += per) {
    const group = times.slice(i, i + per);
    samples.push({ drawn: group.reduce((a, t) => a + t.wall, 0), cpu: group.reduce((a, t) => a + t.cpu, 0) });
  }
  return samples;
}

const p95 = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))];
};

/** Prints a floor: the shell's wall and CPU time, and the service's p95 over the floor's. */
function reportFloor(title, samples, service) {
  console.log(`  ${title}: wall ${stats(samples.map((s) => s.drawn))}; CPU ${stats(samples.map((s) => s.cpu))}`);
  if (service) console.log(`    the service's p95 over this p95 (wall): ${(p95(service.map((s) => s.service)) / p95(samples.map((s) => s.drawn))).toFixed(2)}×`);
}

/** One statement for the whole local figure set of a branch's day, each table read once (the sales once for the day, the hours and the week). */
function dashboardFloorSql(branch, day) {
  const b = Number(branch);
  const d = `'${day}'`;
  const period = `date(created_at) = date(${d})`;
  const inP = (t = '') => `${t}branch_id = ${b} AND date(${t}created_at) = date(${d})`;
  const channels = ['cash', 'pos', 'transfer'];
  const per = (expr, col, name) => channels.map((c) => `COALESCE(SUM(CASE WHEN ${col} = '${c}' THEN ${expr} END), 0) AS ${name}_${c}`).join(', ');
  // Stamps written YYYY-MM-DD... outside a few days of the week and the day are passed over as text before date() parses them.
  const shift = (iso, days) => new Date(Date.parse(`${iso}T00:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
  const today = new Date().toISOString().slice(0, 10);
  const low = shift([shift(today, -8), day].sort()[0], -5);
  const high = shift([today, day].sort()[1], 2);
  const near = `(substr(created_at, 5, 1) <> '-' OR (created_at >= '${low}' AND created_at < '${high}'))`;
  return (
    `WITH picked AS MATERIALIZED (SELECT local_uuid, status, total_amount, total_discount, created_at, ${period} AS in_period FROM sales ` +
    `WHERE branch_id = ${b} AND ${near} AND (date(created_at) >= date('now', '-7 days') OR ${period})), ` +
    "s AS (SELECT COALESCE(SUM(total_amount + total_discount), 0) AS gross, COALESCE(SUM(total_discount), 0) AS discounts, " +
    "COALESCE(SUM(CASE WHEN status = 'credit' THEN total_amount END), 0) AS credit_sales, COUNT(*) AS sales_n FROM picked WHERE in_period), " +
    `pay AS (SELECT ${channels.map((c) => `COALESCE(SUM(CASE WHEN p.status = 'paid' AND sp.payment_method = '${c}' THEN sp.amount END), 0) AS paid_${c}`).join(', ')}, ` +
    "COALESCE(SUM(CASE WHEN sp.payment_method = 'deposit' THEN sp.amount END), 0) AS deposit_sales " +
    'FROM sale_payments sp CROSS JOIN picked p ON p.local_uuid = sp.sale_local_uuid WHERE p.in_period), ' +
    'profit AS (SELECT COALESCE(SUM(si.margin), 0) AS profit FROM sale_items si CROSS JOIN picked p ON p.local_uuid = si.sale_local_uuid WHERE p.in_period), ' +
    "days AS (SELECT json_group_object(day, amount) AS days FROM (SELECT date(created_at) AS day, SUM(total_amount) AS amount FROM picked WHERE date(created_at) >= date('now', '-7 days') GROUP BY day)), " +
    `hours AS (SELECT json_group_object(hour, amount) AS hours FROM (SELECT strftime('%H', created_at) AS hour, SUM(total_amount) AS amount FROM picked WHERE ${period} GROUP BY hour)), ` +
    `credit AS (SELECT COALESCE(SUM(amount_due), 0) AS total_credit FROM sales WHERE branch_id = ${b} AND status = 'credit' AND credit_status IN ('not_paid', 'partially_paid')), ` +
    `ret AS (SELECT COALESCE(SUM(total_refund), 0) AS returns, COUNT(*) AS returns_n FROM sale_returns WHERE ${inP()}), ` +
    `retpay AS (SELECT ${per('rp.amount', 'rp.payment_method', 'refunds')} FROM sale_return_payments rp JOIN sale_returns r ON rp.return_local_uuid = r.local_uuid WHERE ${inP('r.')}), ` +
    `exp AS (SELECT COALESCE(SUM(amount), 0) AS expenses, ${per('amount', 'payment_method', 'expenses')} FROM expense_records WHERE branch_id = ${b} AND date(date) = date(${d})), ` +
    `cp AS (SELECT COALESCE(SUM(total_payment), 0) AS repaid, ${per('total_payment', 'payment_method', 'repaid')}, ` +
    `COALESCE(SUM(CASE WHEN payment_method = 'deposit_balance' THEN total_payment END), 0) AS by_deposit FROM credit_payments WHERE ${inP()}), ` +
    `dep AS (SELECT COALESCE(SUM(amount), 0) AS deposits, ${per('amount', 'payment_method', 'deposits')} FROM customer_deposits WHERE ${inP()}), ` +
    `prev AS (SELECT ${per('amount', 'payment_method', 'previous')} FROM customer_previous_credit_payments WHERE ${inP()}), ` +
    `est AS (SELECT COALESCE(SUM(total_amount), 0) AS estimates, COUNT(*) AS estimates_n FROM estimates WHERE ${inP()}), ` +
    `bal AS (SELECT COALESCE(SUM(deposit_balance), 0) AS deposit_pool FROM customers WHERE id IN (SELECT customer_id FROM sales WHERE branch_id = ${b} ` +
    `UNION SELECT customer_id FROM sale_returns WHERE branch_id = ${b} UNION SELECT customer_id FROM estimates WHERE branch_id = ${b})), ` +
    `low AS (SELECT COUNT(*) AS low_stock FROM branch_inventories WHERE branch_id = ${b} AND quantity <= 5 AND status = 'active') ` +
    'SELECT * FROM s, pay, profit, days, hours, credit, ret, retpay, exp, cp, dep, prev, est, bal, low;'
  );
}

/** One statement answering the whole profile: the customer, its sales read once, their lines, its three ledgers. */
function profileFloorSql(id) {
  const pad = (n) => Array.from({ length: n }, () => 'NULL').join(', ');
  const ledger = (table, who) =>
    `SELECT 5 AS part, local_uuid, remote_id, customer_id, ${who}, branch_id, business_id, payment_method, ` +
    `${table === 'credit_payments' ? 'total_payment, note' : 'amount, description'}, created_at, updated_at, sync_status, ${pad(5)} FROM ${table} WHERE customer_id = ${id}`;
  return (
    `WITH cs AS MATERIALIZED (SELECT * FROM sales WHERE customer_id = ${id}) ` +
    `SELECT 1 AS part, id, name, phone, email, deposit_balance, credit_limit, credit_balance, updated_at, last_sync_at, local_uuid, sync_status, ${pad(6)} FROM customers WHERE id = ${id} ` +
    'UNION ALL SELECT 2, local_uuid, remote_id, business_id, user_id, branch_id, customer_id, status, credit_status, total_amount, amount_due, ' +
    'total_margin, total_discount, note, payment_method, created_at, updated_at, sync_status FROM cs ' +
    'UNION ALL SELECT 3, si.local_uuid, si.sale_local_uuid, si.product_id, si.product_variant_id, si.product_package_id, si.quantity, si.unit_price, ' +
    `si.margin, si.discount, p.name, pv.name, pp.package_name, ${pad(5)} FROM sale_items si ` +
    'JOIN products p ON si.product_id = p.id LEFT JOIN product_variants pv ON si.product_variant_id = pv.id ' +
    'LEFT JOIN product_packages pp ON si.product_package_id = pp.id WHERE si.sale_local_uuid IN (SELECT local_uuid FROM cs) ' +
    `UNION ALL ${ledger('credit_payments', 'user_id')} UNION ALL ${ledger('customer_deposits', 'staff_id')} ` +
    `UNION ALL ${ledger('customer_previous_credit_payments', 'staff_id')} ORDER BY 1, 16 DESC;`
  );
}

/** One statement answering a page of the stock directory with the number of all its rows. */
function inventoryFloorSql(branch, page) {
  return (
    'SELECT COALESCE(pv.sku, p.sku) as sku, p.id, p.name, p.type, ' +
    'COALESCE(bi.selling_price, (SELECT bi2.selling_price FROM branch_inventories bi2 WHERE bi2.product_id = p.id ' +
    'AND (bi2.product_variant_id = pv.id OR (bi2.product_variant_id IS NULL AND pv.id IS NULL)) ' +
    'AND (bi2.product_package_id = pp.id OR (bi2.product_package_id IS NULL AND pp.id IS NULL)) ' +
    'AND bi2.selling_price IS NOT NULL LIMIT 1), 0) as price, COALESCE(bi.quantity, 0) as stock, ' +
    'pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name, bi.id as inventory_id, COUNT(*) OVER () AS total ' +
    "FROM products p LEFT JOIN product_variants pv ON p.type = 'variable' AND p.id = pv.product_id " +
    "LEFT JOIN product_packages pp ON p.type = 'packaged' AND p.id = pp.product_id " +
    `LEFT JOIN (SELECT * FROM branch_inventories WHERE branch_id = ${Number(branch)}) bi ON p.id = bi.product_id ` +
    'AND (bi.product_variant_id = pv.id OR (bi.product_variant_id IS NULL AND pv.id IS NULL)) ' +
    'AND (bi.product_package_id = pp.id OR (bi.product_package_id IS NULL AND pp.id IS NULL)) ' +
    "WHERE COALESCE(bi.status, 'active') = 'active' " +
    "ORDER BY LOWER(p.name), LOWER(COALESCE(pv.name, pp.package_name, '')), p.id, pv.id, pp.id, bi.id " +
    `LIMIT 50 OFFSET ${(page - 1) * 50};`
  );
}

const h = await createHarness('pages-bench');
try {
  const seeded = Date.now();
  await seedLargeShop(h);
  await bookCustomers(h);
  h.log(`cloud seeded in ${((Date.now() - seeded) / 1000).toFixed(0)} s`);
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  h.log('signing in');
  await h.signIn('admin@mamankechi.ng');
  h.log('signed in; the download runs');
  const d = h.till.driver;
  await d.manage().setTimeouts({ script: 600000 });
  const started = Date.now();
  const arrived = await d
    .wait(async () => {
      const [row] = await h.sql('SELECT (SELECT COUNT(*) FROM sales) AS sales, (SELECT COUNT(*) FROM customers) AS customers').catch(() => [{ sales: 0 }]);
      return row.sales >= CLOUD_SALES + 200 && row.customers >= CUSTOMERS;
    }, Number(process.env.BENCH_DOWNLOAD_WAIT_MS || 120000))
    .then(() => true, () => false);
  if (!arrived) {
    // The download did not bring the shop: it is written into the till's own database instead.
    const [{ products }] = await h.sql('SELECT COUNT(*) AS products FROM products');
    if (products > 0) throw new Error('the download brought part of the shop and stopped');
    h.log('the download did not bring the shop in time; writing it into the till database');
    await fillTill(h);
  }
  await sleep(5000);
  await topUpSales(h);
  const [counts] = await h.sql(
    `SELECT (SELECT COUNT(*) FROM sales) AS sales, (SELECT COUNT(*) FROM sale_items) AS lines, (SELECT COUNT(*) FROM branch_inventories) AS units,
            (SELECT COUNT(*) FROM customers) AS customers, (SELECT COUNT(*) FROM sales s JOIN customers c ON c.id = s.customer_id WHERE c.name = ?) AS busy`,
    [BUSY_CUSTOMER],
  );
  h.log(`large shop downloaded in ${((Date.now() - started) / 1000).toFixed(0)} s: ${JSON.stringify(counts)}`);

  // The first Inventory page of the session: the stock directory reads the catalogue into memory.
  const firstInventory = await timed(h, 'first inventory', `const t0 = performance.now(); nav('Stock Inventory').click();
    const m = await until(() => entry('ProductService.listCatalogue', 'measure', t0)); await until(() => document.querySelector('.inv-table tbody tr')); await frame();
    const drawn = performance.now() - t0; return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`);
  const loadFirstInventory = load();

  // The Dashboard page: opened from the Inventory page, which has drawn itself first.
  const dashboardOpen = [];
  for (let i = 0; i < RUNS; i++) {
    await timed(h, 'to inventory', `nav('Stock Inventory').click(); await until(() => document.querySelector('.inv-table tbody tr')); await new Promise((r) => setTimeout(r, 150));`);
    dashboardOpen.push(
      await timed(h, 'dashboard open', `const t0 = performance.now(); nav('Dashboard Overview').click();
        await until(() => document.querySelector('.db-page')); await frame(); return { drawn: performance.now() - t0 };`),
    );
  }
  const loadOpen = load();

  // The local figures: the cloud is stopped, so "Update" computes them on the till.
  await h.cloud.stop();
  const dashboardLocal = [];
  for (let i = 0; i < RUNS; i++) {
    dashboardLocal.push(
      await timed(h, 'dashboard local', `const t0 = performance.now(); button('Update').click();
        await until(() => { const b = document.querySelector('.db-toolbar button[type=submit]'); return b && !b.disabled && entry('DashboardService.getDashboardData', 'measure', t0); });
        await frame(); const drawn = performance.now() - t0; const m = entry('DashboardService.getDashboardData', 'measure', t0);
        return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`),
    );
    // Each sample starts from a page at rest, as the other figures do: the
    // chart's bars move for 0.22 s after the figures are drawn, and a sample
    // taken 50 ms after the last one was counting that drawing too.
    await sleep(400);
  }
  const loadLocal = load();
  const dbFile = tillDatabase(h);
  const [{ branch: tillBranch }] = await h.sql('SELECT MAX(branch_id) AS branch FROM sales');
  const dashboardFloor = shellRuns(dbFile, [dashboardFloorSql(tillBranch, new Date().toISOString().slice(0, 10))]);

  // The Customers page, opened from the Dashboard page.
  const customersOpen = [];
  for (let i = 0; i < RUNS; i++) {
    await timed(h, 'to dashboard', `nav('Dashboard Overview').click(); await until(() => document.querySelector('.db-page')); await new Promise((r) => setTimeout(r, 150));`);
    customersOpen.push(
      await timed(h, 'customers open', `const t0 = performance.now(); nav('Customer Directory').click();
        const m = await until(() => entry('CustomerService.searchPaginated', 'measure', t0));
        await until(() => entry('CustomerDirectory.drawn', 'mark', m.startTime + m.duration)); await frame();
        const drawn = performance.now() - t0; return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`),
    );
  }
  const loadCustomers = load();

  // Paging the directory: Next, then Previous.
  const directoryPaging = [];
  for (let i = 0; i < RUNS; i++) {
    directoryPaging.push(
      await timed(h, 'directory paging', `const t0 = performance.now(); button(args[0]).click();
        const m = await until(() => entry('CustomerService.searchPaginated', 'measure', t0));
        await until(() => entry('CustomerDirectory.drawn', 'mark', m.startTime + m.duration)); await frame();
        const drawn = performance.now() - t0; return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`, i % 2 ? 'Previous' : 'Next'),
    );
  }
  const loadPaging = load();

  // The floor of these figures in the same window: a timer and the next frame, with nothing drawn.
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    floor.push(await timed(h, 'floor', `const t0 = performance.now(); await new Promise((r) => setTimeout(r, 0)); await frame(); return { drawn: performance.now() - t0 };`));
  }

  // The profile of the customer with 200 sales, found by a search, opened and left by "Back".
  const search = await d.findElement(h.by.css('input[aria-label="Search customers"]'));
  await search.sendKeys(BUSY_CUSTOMER);
  await d.wait(async () => d.executeScript('return document.querySelectorAll(".cu-table tbody tr").length === 1'), 20000);
  const openProfiles = async () => {
    const samples = [];
    for (let i = 0; i < RUNS; i++) {
      samples.push(
        await timed(h, 'profile open', `const t0 = performance.now(); button(args[0]).click();
          await until(() => document.querySelector('.cp-view') && entry('CustomerService.getCustomerProfileDetails', 'measure', t0)); await frame();
          const drawn = performance.now() - t0; const m = entry('CustomerService.getCustomerProfileDetails', 'measure', t0);
          return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`, BUSY_CUSTOMER),
      );
      await timed(h, 'back', `button('Back').click(); await until(() => document.querySelector('.cu-table')); await new Promise((r) => setTimeout(r, 150));`);
    }
    return samples;
  };
  const profileOpen = await openProfiles();
  const loadProfile = load();
  const [{ id: busyId }] = await h.sql('SELECT id FROM customers WHERE name = ?', [BUSY_CUSTOMER]);
  const profileSingle = shellRuns(dbFile, [profileFloorSql(busyId)]);
  // The same opens with the two indexes the profile's reads would use, made here by the benchmark only.
  await h.till.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const ipc = window.__TILLWISE_IPC__;
     ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'CREATE INDEX IF NOT EXISTS bench_sales_customer ON sales(customer_id)', values: [] })
       .then(() => ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'CREATE INDEX IF NOT EXISTS bench_sale_items_sale ON sale_items(sale_local_uuid)', values: [] }))
       .then(() => done(null), (e) => done(String(e)));`,
  );
  const profileIndexed = await openProfiles();
  const loadIndexed = load();
  await h.till.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const ipc = window.__TILLWISE_IPC__;
     ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'DROP INDEX IF EXISTS bench_sales_customer', values: [] })
       .then(() => ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'DROP INDEX IF EXISTS bench_sale_items_sale', values: [] }))
       .then(() => done(null), (e) => done(String(e)));`,
  );
  const [{ items: profileLines }] = await h.sql(
    'SELECT COUNT(*) AS items FROM sale_items WHERE sale_local_uuid IN (SELECT s.local_uuid FROM sales s JOIN customers c ON c.id = s.customer_id WHERE c.name = ?)',
    [BUSY_CUSTOMER],
  );

  // Paging the Inventory page: Next, then Previous, from page 1 of the whole catalogue.
  await timed(h, 'to inventory', `nav('Stock Inventory').click(); await until(() => document.querySelector('.inv-table tbody tr')); await new Promise((r) => setTimeout(r, 300));`);
  const inventoryPaging = [];
  for (let i = 0; i < RUNS; i++) {
    inventoryPaging.push(
      await timed(h, 'inventory paging', `const first = () => document.querySelector('.inv-table tbody tr')?.textContent;
        const before = first(); const t0 = performance.now(); button(args[0]).click();
        const m = await until(() => entry('ProductService.listCatalogue', 'measure', t0));
        await until(() => first() !== before); await frame();
        const drawn = performance.now() - t0; return { drawn, service: m.duration, after: drawn - (m.startTime + m.duration - t0) };`, i % 2 ? 'Previous' : 'Next'),
    );
  }
  const loadInventory = load();
  const inventorySingle = shellRuns(dbFile, [inventoryFloorSql(tillBranch, 2)]);

  console.log(`till: ${JSON.stringify(counts)}; the busy customer's sales hold ${profileLines} lines`);
  report(`opening the Dashboard page (load ${loadOpen})`, dashboardOpen);
  report(`"Update" with the cloud away, local figures drawn (load ${loadLocal})`, dashboardLocal);
  reportFloor('floor: one statement for all the figures in the sqlite3 shell on the same file', dashboardFloor, dashboardLocal);
  report(`opening the Customers page until its page of rows is drawn (load ${loadCustomers})`, customersOpen);
  report(`paging the customer directory (load ${loadPaging})`, directoryPaging);
  report(`opening the profile of a customer with 200 sales (load ${loadProfile})`, profileOpen);
  reportFloor('floor: one statement for the whole profile (sales read once) in the sqlite3 shell', profileSingle, profileOpen);
  report(`  the same with indexes on sales(customer_id) and sale_items(sale_local_uuid) (load ${loadIndexed})`, profileIndexed);
  report(`the session's first Inventory page, the catalogue read into memory (load ${loadFirstInventory})`, [firstInventory]);
  report(`paging the Inventory page (load ${loadInventory})`, inventoryPaging);
  reportFloor('floor: one statement for the page and its count (the joined catalogue) in the sqlite3 shell', inventorySingle, inventoryPaging);
  report('floor: a timer and the next frame, nothing drawn', floor);
} finally {
  await h.close();
}
