// A shift's drawer across kills: an administrator opens a shift with a
// float of ₦5,000 in the real window, then sells cash sales in a loop
// through the POS page while the till's whole process group (WebKitWebDriver,
// the program and its web processes) is killed with SIGKILL at a random
// moment, SHIFT_KILLS times (5 by default). Uploads are refused by the cloud
// throughout, so every sale waits on the till. After every restart:
//
//   - PRAGMA integrity_check answers "ok" for the till's database and for
//     its side file;
//   - the same shift is still the one open shift of the person, with its
//     float;
//   - every sale whose receipt window was shown before the kill is present
//     (and at most one more per round, the one in flight);
//   - the open shift's expected cash, as its X report prints it, equals the
//     float plus exactly the cash the database holds for the shift's sales
//     (each sale counted once, whatever moment the kill hit).
//
// At the end the shift is closed with a count of that amount: the Z report
// is balanced and its expected cash is the same sum.
//
// Run by hand (a few minutes on a busy two-core machine), from ui/:
//   TILLWISE_BUILD_DIR=../build xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/crash/shift-crash.mjs
// SHIFT_KILLS and SHIFT_SEED change the number of kills and the random
// moments. Exit status non-zero on a failed check.
import assert from 'node:assert/strict';
import { createHarness, sleep } from '../harness.mjs';
import { SEARCH, channel, receiptShown, scan } from '../lib/sell.mjs';
import { amountAfter, declinePinOffer, fillLabelled, openShiftWithAmount, openShiftsPage, sideSql, signInQuietly, xReportText } from '../lib/shifts.mjs';

const KILLS = Number(process.env.SHIFT_KILLS || 5);
let seed = Number(process.env.SHIFT_SEED || Date.now() % 100000);
const firstSeed = seed;
/** A small repeatable generator (mulberry32). */
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const FLOAT = 5000;
const h = await createHarness('shift-crash');
const totals = { kills: 0, receiptsShown: 0, inFlightKept: 0, inFlightLost: 0, checks: 0 };

async function holdUploads() {
  const answer = await fetch(`${h.cloud.url}/__test/faults`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ mode: 'status500', count: 1000000, paths: ['/transactions/sync/upload'] }),
  });
  assert.equal(answer.status, 200);
}

/** The cash the till's database holds for the shift: cash payments of the person's sales made here (all queued) from the opening on. */
async function cashInDatabase(shift) {
  const [row] = await h.sql(
    "SELECT COALESCE(SUM(sp.amount), 0) AS cash, COUNT(DISTINCT s.local_uuid) AS sales FROM sales s JOIN sale_payments sp ON sp.sale_local_uuid = s.local_uuid " +
      "WHERE CAST(s.user_id AS TEXT) = CAST(? AS TEXT) AND s.created_at >= ? AND s.sync_status = 0 AND sp.payment_method = 'cash'",
    [shift.user_id, shift.opened_at],
  );
  return row;
}

async function openPos() {
  const d = h.till.driver;
  if ((await d.findElements(h.by.css(SEARCH))).length === 0) await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 30000);
}

try {
  await h.startTill({ group: true });
  await h.useCloud();
  await holdUploads();
  await signInQuietly(h, 'admin@mamankechi.ng');
  let d = h.till.driver;
  let units = [];
  await d.wait(async () => {
    units = await h.sql(
      "SELECT p.id, p.sku FROM products p JOIN branch_inventories bi ON bi.product_id = p.id AND bi.branch_id = 1 " +
        "WHERE p.type = 'standard' AND p.sku IS NOT NULL AND bi.selling_price > 0 AND bi.quantity > 50 " +
        'AND (SELECT COUNT(*) FROM branch_inventories b2 WHERE b2.product_id = p.id AND b2.branch_id = 1) = 1 ORDER BY bi.quantity DESC LIMIT 4',
    ).catch(() => []);
    return units.length === 4;
  }, 90000, 'the catalogue never arrived');

  await openShiftsPage(h);
  await openShiftWithAmount(h, FLOAT);
  const [shift] = await sideSql(h, "SELECT local_uuid, user_id, opened_at, opening_float FROM shifts WHERE status = 'open'");
  assert.equal(shift.opening_float, FLOAT);
  const shown = new Set();
  console.log(`shift-crash: ${KILLS} kills, seed ${firstSeed}, shift ${shift.local_uuid} opened ${shift.opened_at}`);

  for (let round = 1; round <= KILLS; round++) {
    await openPos();
    d = h.till.driver;
    const before = (await cashInDatabase(shift)).sales;
    let killed = false;
    let shownThisRound = 0;
    const killAfter = 1500 + Math.floor(random() * 8000);
    const killer = sleep(killAfter).then(async () => {
      killed = true;
      await h.killTill();
    });
    try {
      while (!killed) {
        const lines = 1 + Math.floor(random() * 2);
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
    totals.kills += 1;

    await h.startTill({ group: true });
    d = h.till.driver;
    await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 90000, 'the till did not land signed in');
    await declinePinOffer(h);
    for (const [name, rows] of [['database', await h.sql('PRAGMA integrity_check')], ['side file', await sideSql(h, 'PRAGMA integrity_check')]]) {
      assert.equal(rows[0].integrity_check, 'ok', `round ${round}: the ${name} answers ${JSON.stringify(rows)}`);
    }
    const open = await sideSql(h, "SELECT local_uuid, opening_float FROM shifts WHERE status = 'open' AND user_id = ?", [shift.user_id]);
    assert.deepEqual(open, [{ local_uuid: shift.local_uuid, opening_float: FLOAT }], `round ${round}: the open shift changed`);

    const present = new Set((await h.sql('SELECT local_uuid FROM sales')).map((r) => r.local_uuid));
    for (const uuid of shown) assert.ok(present.has(uuid), `round ${round}: the sale ${uuid} whose receipt was shown is gone`);
    const held = await cashInDatabase(shift);
    const added = held.sales - before;
    assert.ok(added >= shownThisRound && added <= shownThisRound + 1, `round ${round}: ${added} new sales for ${shownThisRound} receipts`);
    if (added > shownThisRound) totals.inFlightKept += 1;
    else totals.inFlightLost += 1;

    await openShiftsPage(h);
    await h.waitText('Your shift is open');
    const expected = amountAfter(await xReportText(h), 'Expected cash');
    assert.equal(expected, FLOAT + held.cash, `round ${round}: the X report expects ${expected}, the database holds ${FLOAT} + ${held.cash}`);
    totals.checks += 1;
    console.log(`round ${round}: killed after ${killAfter} ms, ${shownThisRound} receipts shown, ${added} sales kept; ${held.sales} sales, expected cash ${expected} = ${FLOAT} + ${held.cash}`);
  }

  // The close: a count of exactly what the database holds balances the drawer.
  const held = await cashInDatabase(shift);
  await h.click('Close Shift');
  await h.waitText('Close Shift · Blind Count');
  await h.till.driver.findElement(h.by.xpath("//div[@aria-label='Closing count: how to count']/button[normalize-space(.)='One amount']")).click();
  await fillLabelled(h, 'Closing count: amount counted', String(FLOAT + held.cash));
  await h.click('Submit Count & Close Shift');
  await h.waitText('Shift closed · Z report No.');
  const [z] = await sideSql(h, 'SELECT expected_cash, counted_cash, over_short FROM z_reports WHERE shift_local_uuid = ?', [shift.local_uuid]);
  assert.deepEqual(z, { expected_cash: FLOAT + held.cash, counted_cash: FLOAT + held.cash, over_short: 0 });
  console.log(
    `shift-crash: ${totals.kills} kills; ${totals.receiptsShown} receipts shown, all present; sale in flight kept ${totals.inFlightKept}×, ` +
      `not written ${totals.inFlightLost}×; expected cash matched the database ${totals.checks}/${totals.kills}; Z report balanced at ${z.expected_cash}`,
  );
} catch (error) {
  console.log(`FAIL shift-crash: ${error?.stack || error}`);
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
