// The session and the till's own records: a sale and a new customer made
// while uploads fail stay queued through a sign-out and a sign-in, and
// through a restart of the program, which lands signed in; once the cloud
// takes uploads again the queue goes up once.
import assert from 'node:assert/strict';
import { cloudCounts } from './lib/cloud.mjs';
import { channel, scan, submitSale } from './lib/sell.mjs';

const idle = (d) => d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');
const badge = (d) => d.executeScript("const b = document.querySelector('.header-sync .sync-badge'); return b ? b.innerText : ''");

async function faults(h, body) {
  const answer = await fetch(`${h.cloud.url}/__test/faults`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(answer.status, 200);
}

export default async function session(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  let d = h.till.driver;
  const By = h.by;
  let units = [];
  await d.wait(async () => {
    units = await h.sql(
      "SELECT p.sku FROM products p JOIN branch_inventories bi ON bi.product_id = p.id WHERE p.type = 'standard' AND p.sku IS NOT NULL " +
        'AND bi.quantity > 20 AND bi.selling_price > 0 GROUP BY p.id ORDER BY p.id LIMIT 2',
    ).catch(() => []);
    return units.length === 2;
  }, 60000, 'the catalogue never arrived');
  await idle(d);
  const before = await cloudCounts(h);

  h.log('uploads fail: a sale and a new customer stay on the till');
  await faults(h, { mode: 'status500', count: 1000, paths: ['/transactions/sync/upload'] });
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css('input[aria-label="Search products"]')), 10000);
  await scan(h, units[0].sku);
  await scan(h, units[1].sku);
  await d.wait(async () => (await d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length")) === 2, 10000);
  await channel(h, 'CASH');
  await submitSale(h);
  await h.click('New Customer');
  await h.waitText('Register New Customer Profile');
  await d.findElement(By.xpath("//label[span[starts-with(normalize-space(.), 'Customer Name')]]//input")).sendKeys('Session Journey Customer');
  await d.findElement(By.xpath("//label[span[starts-with(normalize-space(.), 'Phone Number')]]//input")).sendKeys('08035550303');
  await h.click('Register Customer');
  await h.waitText('Customer profile created successfully!');

  const mine = async () =>
    (await h.sql(
      "SELECT (SELECT group_concat(local_uuid) FROM sales WHERE sync_status = 0) AS sales, (SELECT COUNT(*) FROM sale_items WHERE sale_local_uuid IN (SELECT local_uuid FROM sales WHERE sync_status = 0)) AS items, " +
        "(SELECT local_uuid FROM customers WHERE name = 'Session Journey Customer' AND sync_status = 0) AS customer",
    ))[0];
  const made = await mine();
  assert.ok(made.sales && !made.sales.includes(',') && made.items === 2 && made.customer, `queued: ${JSON.stringify(made)}`);
  await h.click('Sync Products');
  await idle(d);
  await d.wait(async () => (await badge(d)) === '2', 15000, 'the header never counted two queued records');

  h.log('sign out and sign in again');
  await d.findElement(By.css('.sidebar-logout')).click();
  await h.waitText('Sign In to Business');
  await h.screenshot('signed-out');
  assert.deepEqual(await mine(), made, 'the records stay through a sign-out');
  await h.signIn('cashier@mamankechi.ng');
  await idle(d);
  assert.deepEqual(await mine(), made, 'and through a sign-in');
  await d.wait(async () => (await badge(d)) === '2', 15000, 'the queue count was lost');
  await h.sleep(1200);
  await h.screenshot('signed-in-again-queue-kept');

  h.log('restart the program');
  await h.startTill({ width: 1366, height: 768 });
  d = h.till.driver;
  await d.wait(h.until.elementLocated(By.css('.dashboard-layout')), 30000, 'after a restart the till did not land signed in');
  await idle(d);
  assert.deepEqual(await mine(), made, 'the records stay through a restart');
  assert.match(await d.executeScript('return document.querySelector(".sidebar-user-name").innerText'), /Tunde Bakare/);
  await d.wait(async () => (await badge(d)) === '2', 15000, 'the queue count was lost in the restart');
  await h.sleep(1200);
  await h.screenshot('restarted-signed-in');

  h.log('the cloud takes uploads again');
  await faults(h, { mode: 'off' });
  await h.click('Sync Products');
  await d.wait(async () => (await badge(d)) === '', 60000, 'the queue never emptied');
  await idle(d);
  const after = await cloudCounts(h);
  assert.equal(after.counts.sales - before.counts.sales, 1);
  assert.equal(after.counts.sale_items - before.counts.sale_items, 2);
  assert.equal(after.counts.customers - before.counts.customers, 1);
  for (const [table, n] of Object.entries(after.duplicate_local_uuids)) assert.equal(n, 0, `duplicate ${table}`);
  const [sale] = await h.sql('SELECT sync_status FROM sales WHERE local_uuid = ?', [made.sales]);
  assert.equal(sale.sync_status, 1);
}
