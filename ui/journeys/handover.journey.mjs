// The next person at the till. What one person leaves behind (the cart, the
// chosen customer, the page, the rights their download brought) must not
// reach the next: the cashier leaves a line in the cart and a customer
// chosen; the administrator finds an empty cart, the walk-in customer and
// every page of the sidebar, asks for a sync and leaves while the cloud
// still holds back its download; a cashier without the Customers right then
// signs in and, without pulling anything by hand, gets their own rights
// (the stock list, no customers), their own branch, and never a glimpse of
// the directory. Last, "Log Out Terminal" pressed twice at once ends on the
// welcome screen, and the next sign-in stays signed in.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { cloudRows } from './lib/cloud.mjs';
import { syncByHeader, syncIdle } from './lib/customers.mjs';
import { SEARCH, scan, stockedUnits } from './lib/sell.mjs';

const ADMIN_ENTRIES = ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Stock Inventory', 'Customer Directory', 'SQLite Sync Center', 'Client Settings', 'Audit Log'];
// A cashier given every right still has no Audit Log: it is the administrators' page.
const CASHIER_ENTRIES = ADMIN_ENTRIES.filter((entry) => entry !== 'Audit Log');
// Aisha Bello (second branch) may see the stock list but not the customers.
const AISHA_SETTINGS = {
  can_access_inventory: true,
  can_access_customers: false,
  show_cash_balance: true,
  show_pos_balance: true,
  show_transfer_balance: true,
  show_gross_sales: true,
  show_net_sales: true,
  show_gross_profit: false,
  show_total_credit: true,
  show_sales_breakdown: true,
  show_charts: true,
  show_insights: true,
  show_referrals: false,
};
const AISHA_ENTRIES = ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Stock Inventory', 'SQLite Sync Center', 'Client Settings'];
const ADMIN_DOWNLOAD_HELD_MS = 12000;

async function faults(h, body) {
  const answer = await fetch(`${h.cloud.url}/__test/faults`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(answer.status, 200);
}

/** The user's sign-in tokens in the cloud that are not revoked. */
const liveTokens = (h, email) =>
  cloudRows(h, `SELECT COUNT(*) AS n FROM auth_tokens t JOIN users u ON u.id = t.user_id WHERE u.email = '${email}' AND t.revoked_at IS NULL`)[0].n;

export default async function handover(h) {
  execFileSync('sqlite3', [path.join(h.home, 'cloud.db'), `UPDATE users SET cashier_settings = '${JSON.stringify(AISHA_SETTINGS)}' WHERE email = 'aisha@mamankechi.ng'`]);

  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;
  const [unit] = await stockedUnits(h, 1);
  await syncIdle(h);
  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const sidebar = () => d.executeScript("return [...document.querySelectorAll('.sidebar-entry')].map(e => e.innerText.trim())");
  const customerBox = () => d.executeScript("return document.querySelector('.customer-box').innerText");
  const cartLines = () => d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length");
  const signedInAs = () => d.executeScript("const n = document.querySelector('.dashboard-layout .sidebar-user-name'); return n ? n.innerText : null");
  const pageText = () => d.executeScript('return document.body.innerText');
  const logOut = async () => {
    await d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
    await d.findElement(By.css('button[aria-label="Log Out Terminal"]')).click();
    await h.waitText('Sign In to Business', 30000);
    await d.wait(async () => (await d.findElements(By.css('.dashboard-layout'))).length === 0, 10000, 'the workspace stayed after the log-out');
  };
  const syncing = () => d.executeScript('return !!document.querySelector(".header-sync.is-syncing")');
  const ownDownloadEnded = () => d.executeScript('return !!localStorage.getItem("tillwise_last_sync_timestamp") && !document.querySelector(".header-sync.is-syncing")');

  h.log('the cashier fills a cart and chooses a customer');
  await d.wait(async () => (await sidebar()).includes('Customer Directory'), 30000, 'the cashier\'s own rights never arrived');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await scan(h, unit.sku);
  await d.wait(async () => (await cartLines()) === 1, 10000, 'the unit never reached the cart');
  await d.findElement(By.css('.customer-box')).click();
  await h.waitText('Select Customer Profile');
  const entries = await d.wait(async () => {
    const found = await d.findElements(By.css('.picker-entry'));
    return found.length >= 2 ? found : null;
  }, 10000, 'the picker lists no customer');
  const chosen = (await entries[1].findElement(By.css('b')).getText()).trim();
  await entries[1].click();
  await d.wait(async () => (await customerBox()).includes(chosen), 10000, 'the customer was not chosen');
  await shot('cashier-cart-and-customer');

  h.log('the cashier leaves; the administrator comes and asks for a sync the cloud holds back');
  await logOut();
  await h.signIn('admin@mamankechi.ng');
  assert.equal(await signedInAs(), 'Nkechi Okafor');
  let entriesShown = [];
  await d.wait(
    async () => {
      entriesShown = await sidebar();
      return JSON.stringify(entriesShown) === JSON.stringify(ADMIN_ENTRIES);
    },
    10000,
    () => `the administrator's sidebar: ${JSON.stringify(entriesShown)}`,
  );
  // From here every download is held back (whichever run asks: the workspace's own or the one pressed for).
  await faults(h, { mode: 'delay', delay_ms: ADMIN_DOWNLOAD_HELD_MS, count: 5, paths: ['/transactions/sync/download'] });
  const heldFrom = Date.now();
  await syncIdle(h, 30000);
  await d.executeScript('document.querySelector(".header-sync").click()');
  await d.wait(() => syncing(), 10000, 'the administrator\'s sync never started');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  assert.equal(await cartLines(), 0, 'the cashier\'s cart reached the administrator');
  const box = await customerBox();
  assert.ok(box.includes('Walk-in Customer') && !box.includes(chosen), `the administrator's sale is for the walk-in customer, the box shows: ${box}`);
  assert.equal((await d.findElements(By.css('button[aria-label="Clear customer"]'))).length, 0, 'a customer is chosen for the administrator');
  assert.equal(await d.findElement(By.css(SEARCH)).getAttribute('value'), '', 'the search box is empty');
  await shot('administrator-pos-after-cashier');
  // The administrator leaves the till on the customer directory.
  await h.click('Customer Directory');
  await h.waitText('Customer Account Directory');
  // The administrator leaves while the cloud still holds the download back.
  assert.equal(await syncing(), true, 'the administrator\'s download had ended before the administrator left');
  h.log(`the administrator leaves ${Date.now() - heldFrom} ms into the held download`);
  const leftAt = Date.now();
  await logOut();

  h.log('a cashier without the Customers right signs in');
  await h.signIn('aisha@mamankechi.ng');
  assert.equal(await signedInAs(), 'Aisha Bello');
  // Watch the sidebar and the page until her own download (held back as well) has brought her rights
  // and every download the administrator started has had its answer.
  const seen = new Set();
  let directoryShown = false;
  const look = async () => {
    for (const entry of await sidebar()) seen.add(entry);
    if ((await pageText()).includes('Customer Account Directory')) directoryShown = true;
  };
  await d.wait(
    async () => {
      await look();
      entriesShown = await sidebar();
      return (await ownDownloadEnded()) && seen.has('Stock Inventory') && Date.now() - leftAt > ADMIN_DOWNLOAD_HELD_MS + 3000;
    },
    90000,
    () => `the cashier's own rights never arrived without a pull by hand (sidebar ${JSON.stringify(entriesShown)})`,
  );
  await syncIdle(h);
  await look();
  assert.equal(directoryShown, false, 'the cashier without the Customers right was shown the customer directory');
  assert.equal(seen.has('Customer Directory'), false, 'the sidebar offered the Customers page to a cashier without the right');
  assert.deepEqual(await sidebar(), AISHA_ENTRIES, 'the cashier\'s sidebar follows the cashier\'s own rights');
  assert.equal(
    await d.executeScript('return document.querySelector(\'.header-widget[title="Current Active Branch"]\').innerText.trim()'),
    'Ikeja Kiosk',
    'the cashier works in the cashier\'s own branch',
  );
  assert.equal(await d.executeScript('return localStorage.getItem("tillwise_active_branch_id")'), '2');
  await h.click('Dashboard Overview');
  await h.waitText('Shop Intelligence Dashboard', 30000);
  assert.equal((await pageText()).includes('Gross Profit'), false, 'a cashier sees no gross profit');
  await shot('cashier-without-customers');
  await faults(h, { mode: 'off' });

  h.log('"Log Out Terminal" pressed twice at once');
  await d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
  await d.executeScript("const b = document.querySelector('button[aria-label=\"Log Out Terminal\"]'); b.click(); b.click();");
  await h.waitText('Sign In to Business', 30000);
  await d.wait(async () => (await d.findElements(By.css('.dashboard-layout'))).length === 0, 10000, 'the workspace stayed after the double log-out');
  await d.wait(() => liveTokens(h, 'aisha@mamankechi.ng') === 0, 30000, 'the cloud never revoked the cashier\'s sign-in');
  await shot('welcome-after-double-log-out');

  h.log('the next sign-in stays signed in');
  await h.signIn('cashier@mamankechi.ng');
  await d.wait(() => ownDownloadEnded(), 60000, 'the first download after the sign-in never ended');
  await d.wait(async () => (await sidebar()).includes('Customer Directory'), 30000, 'the cashier\'s own rights never came back');
  // One more round trip to the cloud with the new sign-in.
  await syncByHeader(h);
  assert.equal(await signedInAs(), 'Tunde Bakare', 'the sign-in after a double log-out was signed out');
  assert.ok((await pageText()).includes('Tunde Bakare'));
  assert.equal(await d.executeScript("return document.body.innerText.includes('Sign In to Business')"), false, 'the welcome screen came back');
  assert.ok(liveTokens(h, 'cashier@mamankechi.ng') >= 1, 'the cloud revoked the new sign-in');
  assert.deepEqual(await sidebar(), CASHIER_ENTRIES, 'the cashier with every right sees every page but the administrators\' Audit Log');
  await d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
  await shot('signed-in-after-double-log-out');
}
