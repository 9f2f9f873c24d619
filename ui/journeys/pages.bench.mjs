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
// page adds" is the drawn time less the service's, per sample. The load
// average is printed beside the figures.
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
import { spawn } from 'node:child_process';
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
  const run = (query, values) =>
    h.till.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__TILLWISE_IPC__.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: arguments[0], values: arguments[1] }).then(() => done(null), (e) => done(String(e)));`,
      query,
      values,
    ).then((error) => {
      if (error) throw new Error(error);
    });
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
  await d.wait(async () => {
    const [row] = await h.sql('SELECT (SELECT COUNT(*) FROM sales) AS sales, (SELECT COUNT(*) FROM customers) AS customers').catch(() => [{ sales: 0 }]);
    return row.sales >= CLOUD_SALES + 200 && row.customers >= CUSTOMERS;
  }, 1800000, 'the large shop never arrived');
  await sleep(5000);
  await topUpSales(h);
  const [counts] = await h.sql(
    `SELECT (SELECT COUNT(*) FROM sales) AS sales, (SELECT COUNT(*) FROM sale_items) AS lines, (SELECT COUNT(*) FROM branch_inventories) AS units,
            (SELECT COUNT(*) FROM customers) AS customers, (SELECT COUNT(*) FROM sales s JOIN customers c ON c.id = s.customer_id WHERE c.name = ?) AS busy`,
    [BUSY_CUSTOMER],
  );
  h.log(`large shop downloaded in ${((Date.now() - started) / 1000).toFixed(0)} s: ${JSON.stringify(counts)}`);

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
    await sleep(50);
  }
  const loadLocal = load();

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
  // The same opens with the two indexes the profile's reads would use, made here by the benchmark only.
  await h.till.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const ipc = window.__TILLWISE_IPC__;
     ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'CREATE INDEX IF NOT EXISTS bench_sales_customer ON sales(customer_id)', values: [] })
       .then(() => ipc.invoke('plugin:sql|execute', { db: 'sqlite:tillwise.db', query: 'CREATE INDEX IF NOT EXISTS bench_sale_items_sale ON sale_items(sale_local_uuid)', values: [] }))
       .then(() => done(null), (e) => done(String(e)));`,
  );
  const profileIndexed = await openProfiles();
  const loadIndexed = load();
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

  console.log(`till: ${JSON.stringify(counts)}; the busy customer's sales hold ${profileLines} lines`);
  report(`opening the Dashboard page (load ${loadOpen})`, dashboardOpen);
  report(`"Update" with the cloud away, local figures drawn (load ${loadLocal})`, dashboardLocal);
  report(`opening the Customers page until its page of rows is drawn (load ${loadCustomers})`, customersOpen);
  report(`paging the customer directory (load ${loadPaging})`, directoryPaging);
  report(`opening the profile of a customer with 200 sales (load ${loadProfile})`, profileOpen);
  report(`  the same with indexes on sales(customer_id) and sale_items(sale_local_uuid) (load ${loadIndexed})`, profileIndexed);
  report(`paging the Inventory page (load ${loadInventory})`, inventoryPaging);
  report('floor: a timer and the next frame, nothing drawn', floor);
} finally {
  await h.close();
}
