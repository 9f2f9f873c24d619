// Scans land anywhere on the POS page, in the real window. A scan is a code
// and Enter typed in one burst by WebDriver's key actions (as a scanner
// types); a person's keys go one at a time with a pause between them.
//
// - With the focus in a line's quantity field (Alt+Q), a digit typed by hand
//   stays there, and a scan adds its unit instead of landing in the field,
//   which keeps the quantity it had.
// - The same from the discount field, the note and a payment channel button
//   (whose Enter does not press it).
// - With the receipt window open (focus on its "Close"), a scan closes it and
//   starts the next sale with its unit; no second sale is recorded.
// - A scan typed right after F12, before the receipt opens, lands in the next
//   sale and not in the one being recorded.
// - "3*" and a scan add three.
import assert from 'node:assert/strict';
import { Key, chord, press, scanKeys } from './lib/keys.mjs';
import { syncIdle } from './lib/customers.mjs';
import { SEARCH, printedReceipts, receiptShown, stockedUnits } from './lib/sell.mjs';

const RECEIPT = 'TILLWISE POS RECEIPT';

export default async function scanner(h) {
  await h.startTill({ width: 800, height: 600 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;
  const units = await stockedUnits(h, 6);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);

  const cart = () =>
    d.executeScript(
      "return [...document.querySelectorAll('.cart-table tbody tr')].map(r => [r.querySelector('.cart-item-name').textContent.trim(), r.querySelector('.qty-control input').value, r.querySelector('.discount-input').value])",
    );
  const waitCart = (want, why) =>
    d.wait(async () => JSON.stringify(await cart()) === JSON.stringify(want), 15000, why).catch(async (error) => {
      h.log(`cart: ${JSON.stringify(await cart())}`);
      throw error;
    });
  const active = () => d.executeScript("return document.activeElement.getAttribute('aria-label') || document.activeElement.id || document.activeElement.textContent.trim()");
  /** A person: one key, then a pause. */
  const byHand = async (...keys) => {
    for (const key of keys) {
      await press(h, key);
      await h.sleep(180);
    }
  };
  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const [a, b, c, e, f] = units;
  // The sales recorded here: those made from now on (the downloaded history is older).
  await syncIdle(h);
  const since = new Date().toISOString();
  const newSales = () => h.sql('SELECT local_uuid, note FROM sales WHERE created_at > ? ORDER BY created_at', [since]);

  h.log('quantity field: a digit by hand stays, a scan goes to the lookup');
  await press(h, Key.F2);
  await scanKeys(h, a.sku);
  await waitCart([[a.name, '1', '']], 'the first scan was not added');
  await chord(h, Key.ALT, 'q');
  assert.equal(await active(), `Quantity of ${a.name}`);
  await byHand('5');
  await waitCart([[a.name, '5', '']], 'the hand-typed quantity did not stay');
  await h.sleep(300);
  await scanKeys(h, b.sku);
  await waitCart([[a.name, '5', ''], [b.name, '1', '']], 'the scan in the quantity field did not add its unit, or changed the field');
  assert.equal(await active(), 'Search products', 'the focus is back in the search after the scan');
  await shot('scan-from-quantity-800x600');

  h.log('discount field, note and a channel button');
  await chord(h, Key.ALT, 'q');
  await press(h, Key.TAB);
  assert.equal(await active(), `More ${b.name}`);
  await press(h, Key.TAB);
  assert.equal(await active(), `Discount on ${b.name}`);
  await byHand('5', '0');
  await h.sleep(300);
  await scanKeys(h, c.sku);
  await waitCart([[a.name, '5', ''], [b.name, '1', '50'], [c.name, '1', '']], 'the scan from the discount field');
  await chord(h, Key.ALT, 'n');
  assert.equal(await active(), 'checkout-note');
  await byHand('p', 'a', 'i', 'd');
  await h.sleep(300);
  await scanKeys(h, c.sku);
  await waitCart([[a.name, '5', ''], [b.name, '1', '50'], [c.name, '2', '']], 'the scan from the note');
  assert.equal(await d.executeScript("return document.getElementById('checkout-note').value"), 'paid');
  await press(h, Key.F3);
  await d.executeScript("document.querySelector('.channel-grid button').focus()");
  await scanKeys(h, e.sku);
  await waitCart([[a.name, '5', ''], [b.name, '1', '50'], [c.name, '2', ''], [e.name, '1', '']], 'the scan from a channel button');
  assert.equal((await newSales()).length, 0, 'the Enter of the scan pressed a button');

  h.log('the receipt window: a scan closes it and starts the next sale');
  const printedBefore = printedReceipts(h).length;
  await press(h, Key.F12);
  await h.waitText(RECEIPT, 30000);
  await d.wait(() => printedReceipts(h).length > printedBefore, 15000, 'the receipt never printed');
  assert.equal(await active(), 'Close');
  await shot('receipt-before-scan-800x600');
  await scanKeys(h, f.sku);
  await d.wait(async () => !(await receiptShown(h)), 10000, 'the scan did not close the receipt');
  await waitCart([[f.name, '1', '']], 'the scan over the receipt did not start the next sale');
  const sales = await newSales();
  assert.equal(sales.length, 1);
  assert.equal(sales[0].note, 'paid');
  const items = await h.sql('SELECT product_id, quantity, discount FROM sale_items WHERE sale_local_uuid = ? ORDER BY rowid', [sales[0].local_uuid]);
  assert.deepEqual(items.map((i) => [i.product_id, i.quantity, i.discount]), [[a.id, 5, 0], [b.id, 1, 50], [c.id, 2, 0], [e.id, 1, 0]]);

  h.log('a scan right after F12 lands in the next sale');
  await press(h, Key.F3);
  await h.sleep(200);
  await press(h, Key.F12);
  await scanKeys(h, a.sku);
  // The scan either ended before the receipt opened (the receipt stays: Escape closes it) or closed it.
  await d.wait(async () => (await newSales()).length === 2, 30000, 'the second sale was not recorded');
  await d.wait(async () => d.executeScript("return !document.querySelector('.submit-button[disabled]')"), 30000, 'the checkout never ended');
  if (await receiptShown(h)) await press(h, Key.ESCAPE);
  await waitCart([[a.name, '1', '']], 'the scan typed after F12 was lost or went into the sale');
  const second = (await newSales())[1];
  const secondItems = await h.sql('SELECT product_id FROM sale_items WHERE sale_local_uuid = ?', [second.local_uuid]);
  assert.deepEqual(secondItems.map((i) => i.product_id), [f.id]);

  h.log('"3*" and a scan add three');
  await press(h, Key.F2);
  await byHand('3', '*');
  await h.waitText('Quantity 3: scan or search the item to add 3 of it.');
  await shot('quantity-before-scan-800x600');
  await scanKeys(h, b.sku);
  await waitCart([[a.name, '1', ''], [b.name, '3', '']], '3* and a scan did not add three');
}
