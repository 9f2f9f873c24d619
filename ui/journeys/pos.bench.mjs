// POS speed in the real window on the large shop (20,000 sellable units).
// Prints p50/p95 in milliseconds of
//   - keystroke to suggestions drawn: an input event in the search box until
//     the suggestion box shows the answer and the next frame has been drawn,
//     beside ProductService.search's own time for the same keystroke (the
//     screen leaves it in the page's performance timeline) and the
//     difference, which is what the screen adds; and beside the joined
//     statement the search ran before, sent alone through the bridge;
//   - "SUBMIT COMPLETED SALE" to receipt window drawn, for a 10-line cash
//     sale, beside the save (saveSale) and the receipt's
//     loadTransactionDetails, both timed by the checkout the same way.
// The load average is printed before and after.
//
// Run by hand (not part of the journeys):
//   cd ui/journeys && TILLWISE_BUILD_DIR=/path/to/build xvfb-run -a dbus-run-session -- node pos.bench.mjs
// BENCH_KEYS (default 200) and BENCH_SALES (default 30) set the sample sizes;
// BENCH_CLOUD_DOWN=1 stops the cloud before the sales.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, createHarness, sleep } from './harness.mjs';

const KEYS = Number(process.env.BENCH_KEYS || 200);
const SALES = Number(process.env.BENCH_SALES || 30);

// The joined statement the catalogue search ran before, for comparison.
const JOINED_SEARCH_SQL =
  'SELECT p.id, p.name, p.type, ' +
  'COALESCE(bi.selling_price, (SELECT bi2.selling_price FROM branch_inventories bi2 WHERE bi2.product_id = p.id ' +
  'AND (bi2.product_variant_id = pv.id OR (bi2.product_variant_id IS NULL AND pv.id IS NULL)) ' +
  'AND (bi2.product_package_id = pp.id OR (bi2.product_package_id IS NULL AND pp.id IS NULL)) ' +
  'AND bi2.selling_price IS NOT NULL LIMIT 1), 0) as price, COALESCE(bi.quantity, 0) as stock, ' +
  'pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name FROM products p ' +
  "LEFT JOIN product_variants pv ON p.type = 'variable' AND p.id = pv.product_id " +
  "LEFT JOIN product_packages pp ON p.type = 'packaged' AND p.id = pp.product_id " +
  'LEFT JOIN (SELECT * FROM branch_inventories WHERE branch_id = ?) bi ON p.id = bi.product_id ' +
  'AND (bi.product_variant_id = pv.id OR (bi.product_variant_id IS NULL AND pv.id IS NULL)) ' +
  'AND (bi.product_package_id = pp.id OR (bi.product_package_id IS NULL AND pp.id IS NULL)) ' +
  "WHERE (LOWER(p.name) LIKE ? OR p.sku LIKE ? OR LOWER(COALESCE(pv.name, '')) LIKE ? OR " +
  "LOWER(COALESCE(pp.package_name, '')) LIKE ? OR pv.sku LIKE ?) AND COALESCE(bi.status, 'active') = 'active' LIMIT 50";

const load = () => os.loadavg().map((v) => v.toFixed(2)).join(', ');

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms (n=${values.length})`;
}

/** Replaces the harness's demo shop with the large one, keeping its address and password. */
async function seedLargeShop(h) {
  await h.cloud.stop();
  const db = path.join(h.home, 'cloud.db');
  for (const f of [db, `${db}-wal`, `${db}-shm`]) fs.rmSync(f, { force: true });
  const port = new URL(h.cloud.url).port;
  const child = spawn(
    path.join(buildDir, 'cloud', 'tillwise-cloud'),
    ['--host', '127.0.0.1', '--port', port, '--db', db, '--demo-password', h.cloud.password, '--seed-large', '20000,2000'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (c) => /listening on/.test(String(c)) && resolve());
    child.on('exit', (code) => reject(new Error(`seeding the large shop ended with ${code}`)));
  });
  child.removeAllListeners('exit');
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await gone;
  await h.cloud.start(false);
}

const h = await createHarness('pos-bench');
try {
  await seedLargeShop(h);
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  await d.manage().setTimeouts({ script: 600000 });
  const started = Date.now();
  await d.wait(async () => {
    const [row] = await h.sql('SELECT COUNT(*) AS n FROM branch_inventories').catch(() => [{ n: 0 }]);
    return row.n >= 20000;
  }, 900000, 'the large shop never arrived');
  await sleep(3000);
  h.log(`large shop downloaded in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css('input[aria-label="Search products"]')), 10000);

  // Texts typed one key at a time: the first letters of product names, then cleared.
  const names = (await h.sql("SELECT name FROM products WHERE type = 'standard' ORDER BY id LIMIT 60")).map((r) => r.name.toLowerCase());
  const texts = [];
  for (const name of names) {
    for (let i = 1; i <= Math.min(6, name.length) && texts.length < KEYS; i++) texts.push(name.slice(0, i));
    if (texts.length >= KEYS) break;
  }
  const branch = await d.executeScript('return Number(localStorage.getItem("tillwise_active_branch_id")) || 1');
  const loadBefore = load();
  // Each keystroke is followed by the joined statement for the same text,
  // alone through the bridge, so both see the same load on the machine.
  const screen = await d.executeAsyncScript(
    `const [texts, sql, branch, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
     const ipc = window.__TILLWISE_IPC__;
     const input = document.querySelector('input[aria-label="Search products"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const answered = () => {
       const box = document.querySelector('.suggestion-box');
       return box && !box.textContent.includes('Searching catalog...');
     };
     (async () => {
       const times = [];
       for (const text of texts) {
         if (text.length === 1) { setValue.call(input, ''); input.dispatchEvent(new Event('input', { bubbles: true })); await frame(); }
         const t0 = performance.now();
         setValue.call(input, text);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         await new Promise((resolve) => {
           const check = () => { if (answered()) { observer.disconnect(); resolve(); } };
           const observer = new MutationObserver(check);
           observer.observe(document.body, { childList: true, subtree: true, characterData: true });
           check();
         });
         await new Promise((r) => requestAnimationFrame(r));
         const drawn = performance.now() - t0;
         const own = performance.getEntriesByName('ProductService.search', 'measure').at(-1);
         await frame();
         const p = '%' + text.trim().toLowerCase() + '%';
         const t1 = performance.now();
         await ipc.invoke('plugin:sql|select', { db: 'sqlite:tillwise.db', query: sql, values: [branch, p, p, p, p, p] });
         times.push([drawn, own && own.startTime >= t0 ? own.duration : NaN, performance.now() - t1]);
       }
       setValue.call(input, ''); input.dispatchEvent(new Event('input', { bubbles: true }));
       done(times);
     })();`,
    texts,
    JOINED_SEARCH_SQL,
    branch,
  );
  const service = screen.map(([, , joined]) => joined);
  const drawn = screen.map(([d]) => d);
  const own = screen.map(([, o]) => o).filter((o) => Number.isFinite(o));
  const added = screen.filter(([, o]) => Number.isFinite(o)).map(([d, o]) => d - o);
  console.log(`load average before the keystrokes: ${loadBefore}; after: ${load()}`);
  console.log(`keystroke to suggestions drawn: ${stats(drawn)}`);
  console.log(`ProductService.search, the same keystrokes: ${own.length ? stats(own) : 'no figures (no user timing in the page)'}`);
  if (added.length) console.log(`what the screen adds (drawn - search, per keystroke): ${stats(added)}`);
  console.log(`the joined statement searched before, alone through the bridge after each keystroke: ${stats(service)}`);

  // Sale to receipt window: 10 lines scanned in, then the submit click. With
  // BENCH_CLOUD_DOWN=1 the cloud is stopped first, so no upload competes for
  // the write lock (the uploads fail at once).
  if (process.env.BENCH_CLOUD_DOWN) await h.cloud.stop();
  const skus = (await h.sql("SELECT p.sku FROM products p WHERE p.type = 'standard' AND p.sku IS NOT NULL ORDER BY p.id LIMIT 10")).map((r) => r.sku);
  const sale = [];
  for (let i = 0; i < SALES; i++) {
    const ms = await d.executeAsyncScript(
      `const [skus, done] = [arguments[0], arguments[arguments.length - 1]];
       const input = document.querySelector('input[aria-label="Search products"]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       const lines = () => document.querySelectorAll('.cart-table tbody tr').length;
       const click = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label).click();
       (async () => {
         for (const sku of skus) {
           setValue.call(input, sku); input.dispatchEvent(new Event('input', { bubbles: true }));
           input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
         }
         while (lines() < skus.length) await new Promise((r) => setTimeout(r, 5));
         click('CASH');
         await new Promise((r) => setTimeout(r, 50));
         const t0 = performance.now();
         click('SUBMIT COMPLETED SALE');
         while (!document.querySelector('.receipt-window')) await new Promise((r) => requestAnimationFrame(r));
         await new Promise((r) => requestAnimationFrame(r));
         const ms = performance.now() - t0;
         const part = (name) => {
           const e = performance.getEntriesByName(name, 'measure').at(-1);
           return e && e.startTime >= t0 ? e.duration : NaN;
         };
         const parts = [part('checkout.record'), part('checkout.loadTransactionDetails')];
         document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
         while (document.querySelector('.receipt-window') || document.querySelector('.submit-button:disabled')) await new Promise((r) => setTimeout(r, 5));
         done([ms, ...parts]);
       })();`,
      skus,
    );
    sale.push(ms);
  }
  const finite = (values) => values.filter((v) => Number.isFinite(v));
  console.log(`load average after the sales: ${load()}`);
  console.log(`submit to receipt window drawn (10-line cash sale${process.env.BENCH_CLOUD_DOWN ? ', cloud stopped' : ''}): ${stats(sale.map(([m]) => m))}`);
  const saved = finite(sale.map(([, r]) => r));
  const loaded = finite(sale.map(([, , l]) => l));
  if (saved.length) console.log(`  of which the save (saveSale): ${stats(saved)}`);
  if (loaded.length) console.log(`  of which the receipt's loadTransactionDetails: ${stats(loaded)}`);
  const rest = sale.filter(([, r, l]) => Number.isFinite(r) && Number.isFinite(l)).map(([m, r, l]) => m - r - l);
  if (rest.length) console.log(`  the rest (checks, drawing the receipt): ${stats(rest)}`);
} finally {
  await h.close();
}
