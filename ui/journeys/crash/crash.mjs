// Crash safety of the till's books: the real program sells in a loop through
// the POS page (scan, CASH, submit, receipt window) and its whole process
// group (WebKitWebDriver, the program and its web processes) is killed with
// SIGKILL at a random moment, then started again, CRASH_KILLS times (50 by
// default). Uploads are refused by the cloud while the till sells, so every
// sale of a round waits on the till. After every restart:
//
//   - PRAGMA integrity_check answers "ok";
//   - every sale has its sale_items and sale_payments, and no line or payment
//     is left without its sale;
//   - the stock of every unit sold moved by exactly the quantities of the
//     sales present (no stock movement without its whole sale);
//   - every sale whose receipt window was shown before the kill is present
//     (and at most one more sale per round, the one in flight);
//   - the next upload (the header's sync button, uploads allowed again) sends
//     each sale once: the cloud's sales, sale lines and payments grow by
//     exactly the till's new ones and hold no duplicate local_uuid.
//
// Run (outside the default test command; 50 kills take about half an hour on
// a busy two-core machine, each round printing its times), from ui/:
//   TILLWISE_BUILD_DIR=../build xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/crash/crash.mjs
// CRASH_KILLS and CRASH_SEED change the number of kills and the random
// moments. Prints the counts; the exit status is non-zero on a failed check.
import assert from 'node:assert/strict';
import { createHarness, sleep } from '../harness.mjs';
import { cloudCounts } from '../lib/cloud.mjs';
import { SEARCH, channel, receiptShown, scan } from '../lib/sell.mjs';

const KILLS = Number(process.env.CRASH_KILLS || 50);
let seed = Number(process.env.CRASH_SEED || Date.now() % 100000);
const firstSeed = seed;
/** A small repeatable generator (mulberry32). */
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const h = await createHarness('crash');
const UPLOAD = ['/transactions/sync/upload'];
async function faults(body) {
  const answer = await fetch(`${h.cloud.url}/__test/faults`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(answer.status, 200);
}
const idle = (d) => d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 120000, 'the sync never ended');

const seconds = (from, to) => ((to - from) / 1000).toFixed(1);
const totals = {
  kills: 0,
  receiptsShown: 0,
  salesKept: 0,
  inFlightKept: 0,
  inFlightLost: 0,
  uploadedOnce: 0,
  integrityOk: 0,
  wholeChecks: 0,
  stockChecks: 0,
  uploadChecks: 0,
  duplicates: 0,
};

/** Opens the POS page of a freshly started program that landed signed in. */
async function openPos() {
  const d = h.till.driver;
  await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 90000, 'the till did not land signed in');
  if ((await d.findElements(h.by.css(SEARCH))).length === 0) await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 30000);
}

try {
  await h.startTill({ group: true });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  let d = h.till.driver;
  let units = [];
  await d.wait(async () => {
    units = await h.sql(
      "SELECT p.id, p.sku, bi.id AS inventory_id FROM products p JOIN branch_inventories bi ON bi.product_id = p.id AND bi.branch_id = 1 " +
        "WHERE p.type = 'standard' AND p.sku IS NOT NULL AND bi.selling_price > 0 AND bi.quantity > 20 " +
        'AND (SELECT COUNT(*) FROM branch_inventories b2 WHERE b2.product_id = p.id AND b2.branch_id = 1) = 1 ORDER BY bi.quantity DESC LIMIT 6',
    ).catch(() => []);
    return units.length === 6;
  }, 90000, 'the catalogue never arrived');
  await idle(d);
  const quantity = async () => Object.fromEntries((await h.sql(`SELECT product_id, quantity FROM branch_inventories WHERE branch_id = 1 AND product_id IN (${units.map((u) => u.id).join(',')})`)).map((r) => [r.product_id, r.quantity]));
  const startStock = await quantity();
  const startSales = new Set((await h.sql('SELECT local_uuid FROM sales')).map((r) => r.local_uuid));
  const before = [...startSales].map((u) => `'${u}'`).join(',') || "''";
  const cloudStart = (await cloudCounts(h)).counts;
  const shown = new Set();
  console.log(`crash: ${KILLS} kills, seed ${firstSeed}, units ${units.map((u) => u.sku).join(' ')}`);

  await h.click('POS / Transactions');
  await openPos();
  for (let round = 1; round <= KILLS; round++) {
    await faults({ mode: 'status500', count: 1000000, paths: UPLOAD });
    const roundStarted = Date.now();
    const salesBefore = (await h.sql('SELECT COUNT(*) AS n FROM sales'))[0].n;
    d = h.till.driver;
    let killed = false;
    let shownThisRound = 0;
    const killAfter = 2000 + Math.floor(random() * (Number(process.env.CRASH_SPAN_MS) || 12000));
    const killer = sleep(killAfter).then(async () => {
      killed = true;
      await h.killTill();
    });
    // Sell until the kill lands; any WebDriver call may then fail.
    try {
      while (!killed) {
        const lines = 1 + Math.floor(random() * 3);
        for (let i = 0; i < lines; i++) await scan(h, units[Math.floor(random() * units.length)].sku);
        await channel(h, 'CASH');
        await h.click('SUBMIT COMPLETED SALE');
        await d.wait(() => receiptShown(h), 30000);
        shownThisRound += 1;
        totals.receiptsShown += 1;
        const [last] = await h.sql('SELECT local_uuid FROM sales ORDER BY rowid DESC LIMIT 1');
        shown.add(last.local_uuid);
        await d.actions().sendKeys('\uE00C').perform(); // Escape closes the receipt window
        await d.wait(async () => !(await receiptShown(h)), 10000);
      }
    } catch (error) {
      if (!killed) throw error;
    }
    await killer;
    const killedAt = Date.now();
    totals.kills += 1;

    await h.startTill({ group: true });
    await openPos();
    d = h.till.driver;
    const [{ integrity_check: integrity }] = await h.sql('PRAGMA integrity_check');
    assert.equal(integrity, 'ok', `round ${round}: integrity ${integrity}`);
    totals.integrityOk += 1;
    const [whole] = await h.sql(
      'SELECT (SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_local_uuid = s.local_uuid)) AS no_items, ' +
        // A downloaded credit sale without a down payment has no payment; every cash sale made here has one.
        `(SELECT COUNT(*) FROM sales s WHERE s.local_uuid NOT IN (${before}) AND NOT EXISTS (SELECT 1 FROM sale_payments p WHERE p.sale_local_uuid = s.local_uuid)) AS no_payments, ` +
        '(SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.local_uuid = i.sale_local_uuid)) AS lost_items, ' +
        '(SELECT COUNT(*) FROM sale_payments p WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.local_uuid = p.sale_local_uuid)) AS lost_payments',
    );
    assert.deepEqual(whole, { no_items: 0, no_payments: 0, lost_items: 0, lost_payments: 0 }, `round ${round}: a sale is not whole`);
    totals.wholeChecks += 1;
    const present = new Set((await h.sql('SELECT local_uuid FROM sales')).map((r) => r.local_uuid));
    for (const uuid of shown) assert.ok(present.has(uuid), `round ${round}: the sale ${uuid} whose receipt was shown is gone`);
    const salesAfter = present.size;
    const added = salesAfter - salesBefore;
    assert.ok(added >= shownThisRound && added <= shownThisRound + 1, `round ${round}: ${added} new sales for ${shownThisRound} receipts`);
    if (added > shownThisRound) totals.inFlightKept += 1;
    else totals.inFlightLost += 1;

    // Stock moved by exactly the quantities of the sales present.
    const mine = [...present].filter((u) => !startSales.has(u));
    const sold = Object.fromEntries(units.map((u) => [u.id, 0]));
    for (const row of await h.sql(
      `SELECT i.product_id, SUM(i.quantity) AS q FROM sale_items i JOIN sales s ON s.local_uuid = i.sale_local_uuid WHERE s.local_uuid NOT IN (${before}) GROUP BY i.product_id`,
    )) {
      sold[row.product_id] = row.q;
    }
    const now = await quantity();
    for (const u of units) assert.equal(startStock[u.id] - now[u.id], sold[u.id], `round ${round}: stock of ${u.sku} moved ${startStock[u.id] - now[u.id]} for ${sold[u.id]} sold`);
    totals.stockChecks += 1;

    const checkedAt = Date.now();
    // The next upload sends each sale once.
    await faults({ mode: 'off' });
    await idle(d);
    await h.click('Sync Products');
    await d.wait(async () => (await h.sql('SELECT COUNT(*) AS n FROM sales WHERE sync_status = 0'))[0].n === 0, 120000, `round ${round}: the upload never ended`);
    await idle(d);
    const uploadedAt = Date.now();
    const cloud = await cloudCounts(h);
    const [lines] = await h.sql(
      `SELECT (SELECT COUNT(*) FROM sale_items WHERE sale_local_uuid NOT IN (${before})) AS items, ` +
        `(SELECT COUNT(*) FROM sale_payments WHERE sale_local_uuid NOT IN (${before})) AS payments`,
    );
    const grew = (table) => cloud.counts[table] - cloudStart[table];
    assert.deepEqual(
      { sales: grew('sales'), sale_items: grew('sale_items'), sale_payments: grew('sale_payments') },
      { sales: mine.length, sale_items: lines.items, sale_payments: lines.payments },
      `round ${round}: the cloud's new records differ from the till's`,
    );
    const duplicates = ['sales', 'sale_items', 'sale_payments'].reduce((n, table) => n + cloud.duplicate_local_uuids[table], 0);
    totals.duplicates += duplicates;
    assert.equal(duplicates, 0, `round ${round}: the cloud holds ${JSON.stringify(cloud.duplicate_local_uuids)} twice`);
    totals.uploadChecks += 1;
    totals.uploadedOnce = mine.length;
    totals.salesKept = mine.length;
    console.log(
      `round ${round}: killed after ${killAfter} ms, ${shownThisRound} receipts shown, ${added} sales kept, ${mine.length} on till and cloud ` +
        `(${seconds(roundStarted, Date.now())} s: selling ${seconds(roundStarted, killedAt)}, restart and checks ${seconds(killedAt, checkedAt)}, upload ${seconds(checkedAt, uploadedAt)})`,
    );
  }
  console.log(
    `crash: ${totals.kills} kills; ${totals.receiptsShown} receipts shown, all present; ${totals.salesKept} sales on the till, ` +
      `${totals.uploadedOnce} on the cloud once each; sale in flight kept ${totals.inFlightKept}×, not written ${totals.inFlightLost}×; ` +
      `integrity ok ${totals.integrityOk}/${totals.kills}; sales whole (items and payments) ${totals.wholeChecks}/${totals.kills}; ` +
      `stock checks ${totals.stockChecks}/${totals.kills}; uploads checked ${totals.uploadChecks}/${totals.kills}, duplicates ${totals.duplicates}`,
  );
} catch (error) {
  console.log(`FAIL crash: ${error?.stack || error}`);
  console.log(`counts so far: ${JSON.stringify(totals)}`);
  try {
    if (h.till) await h.screenshot('failure');
  } catch {
    // The window may be gone.
  }
  process.exitCode = 1;
} finally {
  await h.close();
}
