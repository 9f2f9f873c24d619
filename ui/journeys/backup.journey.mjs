// Backups in the real window: sales, "Back up now", more sales and an
// upload; the database deleted; after the restart the restore list (at
// 1366×768 and at 800×600, where it must come into view with its buttons
// reachable), the confirmation, the restore and the workspace after the
// reload; then an upload and download after which the till holds every sale
// once and the cloud each once. The full-size count (50 sales, 5 deposits,
// 10 more) runs outside the window in ui/shell/store/slices/backup.cloud.test.ts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { cloudCounts } from './lib/cloud.mjs';
import { channel, scan, submitSale } from './lib/sell.mjs';

/** Closes the notifications (they sit over the header and the sidebar for 4 s). */
const closeToasts = (d) => d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
const idle = (d) => d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');
const RESTORE_BUTTONS = "//table[contains(@class,'backup-list')]//tr[@data-kind='manual']//button";

async function sell(h, sku, n) {
  const d = h.till.driver;
  await closeToasts(d);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css('input[aria-label="Search products"]')), 10000);
  for (let i = 0; i < n; i += 1) {
    await scan(h, sku);
    await channel(h, 'CASH');
    await submitSale(h);
  }
}

async function openTill(h, signIn = true) {
  await h.startTill({ width: 1366, height: 768 });
  if (!signIn) return; // a restart lands signed in: the sign-in is kept in the key ring
  await h.useCloud();
  await h.signIn('admin@mamankechi.ng');
}

const saleKeys = async (h) => (await h.sql('SELECT local_uuid FROM sales ORDER BY local_uuid')).map((r) => r.local_uuid);

/**
 * True when the element lies wholly inside the window and is what a click at
 * its middle would reach (nothing over it, not cut off by the page's edges).
 */
async function reachable(d, element) {
  return d.executeScript(
    `const el = arguments[0];
     const r = el.getBoundingClientRect();
     if (r.width === 0 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return false;
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return !!hit && (hit === el || el.contains(hit));`,
    element,
  );
}

/** The whole X screen, dialogs included (WebDriver's screenshot holds the page only). */
function screenGrab(h, name) {
  const file = path.join(h.out, `${name}.png`);
  try {
    execFileSync('import', ['-window', 'root', file], { timeout: 20000 });
    return file;
  } catch (error) {
    h.log(`no screen grab of ${name}: ${error.message}`);
    return null;
  }
}

export default async function backup(h) {
  await openTill(h);
  const d = h.till.driver;
  let units = [];
  await d.wait(async () => {
    units = await h.sql(
      "SELECT p.sku FROM products p JOIN branch_inventories bi ON bi.product_id = p.id WHERE p.type = 'standard' AND p.sku IS NOT NULL " +
        'AND bi.quantity > 40 AND bi.selling_price > 0 GROUP BY p.id ORDER BY p.id LIMIT 1',
    ).catch(() => []);
    return units.length === 1;
  }, 60000, 'the catalogue never arrived');
  await idle(d);
  const downloaded = new Set(await saleKeys(h));

  h.log('5 sales, then Back up now');
  await sell(h, units[0].sku, 5);
  const backedUp = (await saleKeys(h)).filter((k) => !downloaded.has(k));
  assert.equal(backedUp.length, 5);
  await closeToasts(d);
  await h.click('Settings');
  await h.waitText('Back up now');
  await h.click('Back up now');
  await d.wait(async () => (await d.executeScript("const e = document.querySelector('[data-testid=last-backup]'); return e ? e.innerText : ''")).includes('-manual.db'), 30000, 'no backup shown');
  await closeToasts(d);
  await h.screenshot('settings-backup');

  h.log('3 more sales and an upload');
  await sell(h, units[0].sku, 3);
  const ours = (await saleKeys(h)).filter((k) => !downloaded.has(k));
  assert.equal(ours.length, 8);
  await closeToasts(d);
  await h.click('Sync Products');
  await idle(d);
  const uploaded = await cloudCounts(h);

  h.log('the database deleted');
  await h.stopTill();
  const dir = path.join(h.home, 'config', 'com.norvalinks.tillwise');
  for (const f of fs.readdirSync(dir)) if (/^tillwise\.db/.test(f)) fs.rmSync(path.join(dir, f));
  await openTill(h, false);
  const d2 = h.till.driver;
  await h.waitText('Client Settings', 60000);
  await idle(d2);
  await closeToasts(d2);
  await h.click('Settings');
  await h.click('Restore from backup');
  await d2.wait(h.until.elementLocated(h.by.xpath(RESTORE_BUTTONS)), 15000);
  // The list scrolls into view smoothly, slower on a busy machine.
  await d2.wait(async () => reachable(d2, (await d2.findElements(h.by.xpath(RESTORE_BUTTONS)))[0]), 5000, 'the restore button is in view at 1366×768');
  await h.screenshot('restore-list');

  h.log('the restore list at 800×600');
  await d2.manage().window().setRect({ width: 800, height: 600, x: 0, y: 0 });
  await d2.wait(async () => (await d2.executeScript('return innerWidth')) <= 800, 10000, 'the window kept its size');
  await d2.executeScript("document.querySelector('.backup-restore').scrollIntoView({ block: 'nearest' })");
  await d2.sleep(1500); // the window repaints at its new size before the screenshot
  const small = await d2.findElements(h.by.xpath(RESTORE_BUTTONS));
  assert.ok(small.length > 0, 'the manual backup is listed');
  assert.ok(await reachable(d2, small[0]), 'the restore button is reachable at 800×600');
  assert.ok(await d2.executeScript("const t = document.querySelector('.backup-list'); return t.getBoundingClientRect().right <= innerWidth"), 'the list fits the window at 800×600');
  await h.screenshot('restore-list-800');

  h.log('restore, confirmed');
  await d2.executeScript('window.__pageBeforeRestore = true');
  await small[0].click();
  const question = await d2.wait(h.until.alertIsPresent(), 10000);
  const text = await question.getText();
  assert.match(text, /Restore the till's records from/);
  screenGrab(h, 'restore-confirmation');
  await question.accept();
  // The host swaps the file and reloads the page: wait for the new page's workspace.
  await d2.wait(async () => (await d2.executeScript('return window.__pageBeforeRestore !== true').catch(() => false)), 30000, 'the page never reloaded');
  await d2.wait(async () => d2.executeScript("return document.readyState === 'complete' && !!document.querySelector('.dashboard-layout')").catch(() => false), 60000, 'no workspace after the reload');
  await d2.wait(async () => {
    const have = await saleKeys(h).catch(() => []);
    return backedUp.every((u) => have.includes(u));
  }, 60000, 'the backed-up sales never came back');
  await idle(d2);
  await closeToasts(d2);
  // The reloaded workspace downloads the branch as it opens, so the later
  // sales may be back already; the exact count after a restore is checked
  // in ui/shell/store/slices/backup.cloud.test.ts.
  await h.screenshot('after-restore');

  h.log('upload and download: each sale once on the till and on the cloud');
  await d2.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
  await h.click('Sync Products');
  await d2.wait(async () => (await h.sql("SELECT COUNT(*) AS n FROM sales WHERE sync_status = 0"))[0].n === 0, 60000, 'the restored sales were never uploaded');
  await idle(d2);
  const after = await cloudCounts(h);
  h.log(`cloud sales after the upload ${uploaded.counts.sales}, after the restore and sync ${after.counts.sales}`);
  assert.equal(after.counts.sales, uploaded.counts.sales, 'no sale added to the cloud by the restore');
  assert.equal(after.duplicate_local_uuids.sales, 0, 'no sale doubled on the cloud');
  const held = await h.sql(`SELECT local_uuid, COUNT(*) AS n FROM sales WHERE local_uuid IN (${ours.map(() => '?').join(',')}) GROUP BY local_uuid`, ours);
  assert.equal(held.length, 8, 'the till holds all 8 sales again');
  assert.ok(held.every((r) => r.n === 1), 'each once');
  await h.screenshot('after-sync');
}
