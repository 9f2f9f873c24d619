// The administrator's day: the dashboard read for the main shop, a switch to
// the second branch from the dashboard's branch choice (the header, the
// stored branch and the downloaded stock follow), a sale deleted from the
// history card's menu; then a cashier whose account carries no settings
// signs in and sees neither Inventory nor Customers in the sidebar, and no
// Delete entry in the history menu.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { channel, scan, submitSale } from './lib/sell.mjs';

const idle = (d) => d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');
const sidebarEntries = (d) => d.executeScript("return [...document.querySelectorAll('.sidebar-entry')].map(e => e.innerText.trim())");
const headerBranch = (d) => d.executeScript('return document.querySelector(\'.header-widget[title="Current Active Branch"]\').innerText.trim()');

export default async function admin(h) {
  // The second cashier's account carries no cashier settings at all.
  execFileSync('sqlite3', [path.join(h.home, 'cloud.db'), "UPDATE users SET cashier_settings = '{}' WHERE email = 'aisha@mamankechi.ng'"]);

  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('admin@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;
  await h.waitText('Shop Intelligence Dashboard', 30000);
  const stocked = async (branch) => (await h.sql('SELECT COUNT(*) AS n FROM branch_inventories WHERE branch_id = ?', [branch]).catch(() => [{ n: 0 }]))[0].n > 0;
  await d.wait(() => stocked(1), 90000, 'the main shop never arrived');
  await idle(d);
  assert.deepEqual(await sidebarEntries(d), ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Stock Inventory', 'Customer Directory', 'SQLite Sync Center', 'Client Settings', 'Audit Log']);
  assert.equal(await headerBranch(d), 'Mushin Main Shop');
  await h.waitText('Gross Profit');
  await h.sleep(1500);
  await h.screenshot('dashboard-main-shop');

  h.log('switch to the second branch from the dashboard');
  const branchChoice = await d.findElement(By.xpath("//form[contains(@class,'db-filters')]//label[span[normalize-space(.)='Branch']]//select"));
  await branchChoice.findElement(By.xpath(".//option[normalize-space(.)='Ikeja Kiosk']")).click();
  await d.wait(async () => (await headerBranch(d)) === 'Ikeja Kiosk', 10000, 'the header never named the second branch');
  await d.wait(() => stocked(2), 60000, 'the second branch was never downloaded');
  await idle(d);
  assert.equal(await d.executeScript('return localStorage.getItem("tillwise_active_branch_id")'), '2');
  const dashText = await d.executeScript('return document.body.innerText');
  assert.match(dashText, /Gross Profit/, 'an administrator sees the gross profit');
  await h.sleep(1500);
  await h.screenshot('dashboard-second-branch');

  h.log('sell at the second branch, then delete the sale from the history card');
  // The sale stays on the till only (uploads refused), so the history card lists it as "(Local)".
  const refuse = await fetch(`${h.cloud.url}/__test/faults`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ mode: 'status500', count: 1000, paths: ['/transactions/sync/upload'] }) });
  assert.equal(refuse.status, 200);
  const [unit] = await h.sql(
    "SELECT p.sku, bi.quantity FROM products p JOIN branch_inventories bi ON bi.product_id = p.id AND bi.branch_id = 2 " +
      "WHERE p.type = 'standard' AND p.sku IS NOT NULL AND bi.quantity > 5 AND bi.selling_price > 0 ORDER BY p.id LIMIT 1",
  );
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css('input[aria-label="Search products"]')), 10000);
  await scan(h, unit.sku);
  await d.wait(async () => (await d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length")) === 1, 10000);
  await channel(h, 'CASH');
  await submitSale(h);
  const [sale] = await h.sql('SELECT local_uuid, branch_id FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1');
  assert.equal(sale.branch_id, 2, 'the sale belongs to the branch switched to');
  const [{ quantity: afterSale }] = await h.sql('SELECT quantity FROM branch_inventories bi JOIN products p ON p.id = bi.product_id WHERE p.sku = ? AND bi.branch_id = 2', [unit.sku]);
  // The history card marks the sale not yet known to the cloud "(Local)".
  const localRow = By.xpath("//table[contains(@class,'history-table')]//tr[.//*[contains(normalize-space(.),'(Local)')]]");
  const row = await d.wait(h.until.elementLocated(localRow), 30000, 'the sale is not in the history card');
  await row.findElement(By.css('button[aria-label="More Actions"]')).click();
  await h.sleep(600);
  await h.screenshot('history-menu-admin');
  await h.click('Delete Transaction');
  const question = await d.wait(h.until.alertIsPresent(), 5000);
  assert.match(await question.getText(), /delete this sale transaction locally/);
  await question.accept();
  await h.waitText('Transaction deleted successfully.');
  const left = await h.sql(
    'SELECT (SELECT COUNT(*) FROM sales WHERE local_uuid = ?1) AS sales, (SELECT COUNT(*) FROM sale_items WHERE sale_local_uuid = ?1) AS items, ' +
      '(SELECT COUNT(*) FROM sale_payments WHERE sale_local_uuid = ?1) AS payments',
    [sale.local_uuid],
  );
  assert.deepEqual(left[0], { sales: 0, items: 0, payments: 0 });
  const [{ quantity: afterDelete }] = await h.sql('SELECT quantity FROM branch_inventories bi JOIN products p ON p.id = bi.product_id WHERE p.sku = ? AND bi.branch_id = 2', [unit.sku]);
  assert.equal(afterDelete, afterSale, 'a local delete leaves the stock as it stands');
  await d.wait(async () => (await d.findElements(localRow)).length === 0, 10000, 'the deleted sale stayed in the history card');
  await h.sleep(1200);
  await h.screenshot('history-after-delete');

  await fetch(`${h.cloud.url}/__test/faults`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ mode: 'off' }) });

  h.log('a cashier without settings signs in');
  await d.findElement(By.css('.sidebar-logout')).click();
  await h.signIn('aisha@mamankechi.ng');
  await idle(d);
  // The till reopens the page it showed last (the POS); go to the dashboard.
  await h.click('Dashboard Overview');
  await h.waitText('Shop Intelligence Dashboard', 30000);
  const entries = await sidebarEntries(d);
  assert.deepEqual(entries, ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'SQLite Sync Center', 'Client Settings']);
  assert.equal(await d.executeScript('return document.body.innerText.includes("Gross Profit")'), false, 'no gross profit for a cashier');
  assert.equal((await d.findElements(By.xpath("//form[contains(@class,'db-filters')]//label[span[normalize-space(.)='Branch']]"))).length, 0, 'no branch choice for a cashier');
  await h.sleep(1500);
  await h.screenshot('cashier-without-settings');
  await h.click('POS / Transactions');
  const rows = await d.wait(async () => {
    const found = await d.findElements(By.css('table.history-table button[aria-label="More Actions"]'));
    return found.length ? found : null;
  }, 15000, 'the cashier sees no history');
  await rows[0].click();
  await h.sleep(400);
  assert.equal(await d.executeScript("return !!document.querySelector('.row-menu') && !document.querySelector('.row-menu').innerText.includes('Delete Transaction')"), true, 'a cashier cannot delete');
  await h.screenshot('history-menu-cashier');
}
