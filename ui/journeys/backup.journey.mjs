// Backups in the real window: sales, "Back up now", more sales and an
// upload; the database deleted; restore from the backup; after the next
// upload and download the till holds every sale and the cloud each once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { channel, cloudCounts, scan, submitSale } from './offline.journey.mjs';

/** Closes the notifications (they sit over the header and the sidebar for 4 s). */
const closeToasts = (d) => d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
const idle = (d) => d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');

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
  const before = await cloudCounts(h);

  h.log('5 sales, then Back up now');
  await sell(h, units[0].sku, 5);
  const backedUp = (await h.sql('SELECT local_uuid FROM sales ORDER BY local_uuid')).map((r) => r.local_uuid);
  await closeToasts(d);
  await h.click('Settings');
  await h.waitText('Back up now');
  await h.click('Back up now');
  await d.wait(async () => (await d.executeScript("const e = document.querySelector('[data-testid=last-backup]'); return e ? e.innerText : ''")).includes('-manual.db'), 30000, 'no backup shown');
  await h.screenshot('settings-backup');

  h.log('3 more sales and an upload');
  await sell(h, units[0].sku, 3);
  await closeToasts(d);
  await h.click('Sync Products');
  await idle(d);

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
  await d2.wait(h.until.elementLocated(h.by.css('table.backup-list tbody tr')), 15000);
  await h.screenshot('restore-list');
  const rows = await d2.findElements(h.by.xpath("//table[contains(@class,'backup-list')]//tr[td[2][normalize-space(.)='manual']]//button"));
  assert.ok(rows.length > 0, 'the manual backup is listed');
  await rows[0].click();
  await d2.wait(h.until.alertIsPresent(), 10000);
  await (await d2.switchTo().alert()).accept();
  await d2.wait(async () => {
    const have = (await h.sql('SELECT local_uuid FROM sales').catch(() => [])).map((r) => r.local_uuid);
    return backedUp.every((u) => have.includes(u));
  }, 60000, 'the backed-up sales never came back');
  await h.screenshot('after-restore');

  h.log('upload and download: each sale once on the cloud');
  await closeToasts(d2);
  await h.click('Sync Products');
  await idle(d2);
  const after = await cloudCounts(h);
  h.log(`cloud sales before ${before.counts.sales}, after ${after.counts.sales}`);
  assert.equal(after.duplicate_local_uuids.sales, 0, 'no sale doubled on the cloud');
  const all = await h.sql('SELECT COUNT(*) AS n FROM sales');
  assert.ok(all[0].n >= 8, `the till holds every sale: ${all[0].n}`);
}
