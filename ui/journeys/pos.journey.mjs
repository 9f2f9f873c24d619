// The till sells in the real window: a cash sale by barcode scan, a credit
// sale with a down payment, a split sale, a return started from the history
// menu, the receipt window and the printed receipt (as a PDF, turned into a
// PNG to look at). Screenshots: the POS with a full cart at 1366×768 and at
// 800×600, the customer picker, the receipt window and the printed receipt.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { SEARCH, printedReceipts, scan, stockedUnits, submitSale } from './lib/sell.mjs';

export default async function pos(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;

  // The workspace downloads the branch; wait for a stocked catalogue.
  const units = await stockedUnits(h, 8);
  h.log(`catalogue ready, first unit ${units[0].name} (${units[0].sku})`);

  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);

  /** Under Xvfb the captured frame trails the page by a moment; a screenshot waits for it. */
  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const pdfs = () => printedReceipts(h);
  const cartNames = () => d.executeScript("return [...document.querySelectorAll('.cart-table tbody tr')].map(r => r.querySelector('.cart-item-name').innerText)");
  const waitCart = async (n) => d.wait(async () => (await cartNames()).length === n, 10000, `the cart never held ${n} lines`);

  // 1. Cash sale by barcode: two scans of the same code and one of another, typed at scanner speed.
  await scan(h, units[0].sku);
  await scan(h, units[0].sku);
  await scan(h, units[1].sku);
  await waitCart(2);
  const firstQty = await d.executeScript("return document.querySelector('.cart-table tbody tr input').value");
  assert.equal(firstQty, '2');
  await h.click('CASH');
  await shot('pos-cash-sale-ready');
  await h.click('SUBMIT COMPLETED SALE');
  await h.waitText('TILLWISE POS RECEIPT');
  await h.waitText('Transaction recorded successfully!');
  await shot('receipt-window');
  await d.wait(() => pdfs().length >= 1, 15000, 'no printed receipt');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  const [cash] = await h.sql("SELECT total_amount, payment_method FROM sales ORDER BY created_at DESC LIMIT 1");
  assert.equal(cash.payment_method, 'cash');
  assert.equal(cash.total_amount, units[0].price * 2 + units[1].price);
  h.log(`cash sale of ${cash.total_amount} recorded`);

  // 2. Credit sale with a down payment to a customer from the picker.
  await scan(h, units[2].sku);
  await scan(h, units[3].sku);
  await waitCart(2);
  await d.findElement(By.css('.customer-box')).click();
  await h.waitText('Select Customer Profile');
  await shot('customer-picker');
  const entries = await d.findElements(By.css('.picker-entry'));
  assert.ok(entries.length >= 2, 'the picker lists the customers');
  await entries[1].click();
  await h.click('CREDIT');
  await d.findElement(By.css('input[aria-label="Down Payment"]')).sendKeys('500');
  await h.click('Transfer');
  await shot('pos-credit-sale-ready');
  await submitSale(h, 'SUBMIT COMPLETED SALE', Key.ENTER);
  const [credit] = await h.sql("SELECT status, amount_due, total_amount, customer_id FROM sales ORDER BY created_at DESC LIMIT 1");
  assert.equal(credit.status, 'credit');
  assert.equal(credit.amount_due, credit.total_amount - 500);
  const [down] = await h.sql('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = (SELECT local_uuid FROM sales ORDER BY created_at DESC LIMIT 1)');
  assert.deepEqual(down, { payment_method: 'transfer', amount: 500 });
  h.log(`credit sale of ${credit.total_amount}, ${credit.amount_due} owed`);

  // 3. Split sale: cash and transfer adding up to the total.
  await scan(h, units[4].sku);
  await waitCart(1);
  await h.click('SPLIT');
  const total = units[4].price;
  const cashPart = Math.floor(total / 2);
  const fields = await d.findElements(By.css('.split-grid input'));
  await fields[0].sendKeys(String(cashPart));
  await fields[2].sendKeys(String(total - cashPart));
  await submitSale(h);
  const split = await h.sql('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = (SELECT local_uuid FROM sales ORDER BY created_at DESC LIMIT 1) ORDER BY rowid');
  assert.deepEqual(split, [
    { payment_method: 'cash', amount: cashPart },
    { payment_method: 'transfer', amount: total - cashPart },
  ]);

  // 4. A full cart at two window sizes.
  for (const unit of units) await scan(h, unit.sku);
  await waitCart(8);
  await d.findElement(By.css('.cart-table input.discount-input')).sendKeys('50');
  await h.click('CASH');
  await shot('pos-full-cart-1366x768');
  await d.manage().window().setRect({ width: 800, height: 600, x: 0, y: 0 });
  await h.sleep(400);
  await shot('pos-full-cart-800x600');
  await d.executeScript("const p = document.querySelector('.pos-page'); p.scrollTop = p.scrollHeight;");
  await shot('pos-full-cart-800x600-checkout');
  await d.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
  await h.sleep(400);
  // Switching the transaction type empties the cart.
  await h.click('Returns');
  await h.click('Sales');
  await waitCart(0);

  // 5. A return from the history menu of the cash sale made above.
  const [cashUuid] = await h.sql("SELECT local_uuid FROM sales WHERE payment_method = 'cash' ORDER BY created_at DESC LIMIT 1");
  const row = await d.findElement(By.css(`tr[data-local-uuid="${cashUuid.local_uuid}"]`));
  await row.findElement(By.css('button[aria-label="More Actions"]')).click();
  await shot('history-row-menu');
  await h.click('Return Items');
  await h.waitText('items from sale into return cart.');
  await h.click('CASH');
  await shot('pos-return-ready');
  await submitSale(h, 'SUBMIT SALES RETURN');
  const [ret] = await h.sql('SELECT total_refund, note FROM sale_returns ORDER BY created_at DESC LIMIT 1');
  assert.equal(ret.note, `Refund for Sale Reference: ${cashUuid.local_uuid.substring(0, 8)}`);
  assert.equal(ret.total_refund, cash.total_amount);
  h.log(`return of ${ret.total_refund}: ${ret.note}`);

  // 6. The credit sale's receipt printed again from the history card, after the return, as a PNG.
  const creditRows = await d.findElements(By.xpath("//table[contains(@class,'history-table')]//tr[.//b[normalize-space(.)='Credit Sale']]"));
  assert.ok(creditRows.length >= 1, 'the credit sale is listed');
  const before = pdfs().length;
  await creditRows[0].findElement(By.css('button[aria-label="Print Receipt"]')).click();
  await d.wait(() => pdfs().length > before, 15000, 'the history print never arrived');
  const printed = path.join(h.pdfDir, pdfs().at(-1));
  const returnPdf = path.join(h.pdfDir, pdfs().at(-2));
  for (const [pdf, name] of [[printed, 'printed-credit-receipt'], [returnPdf, 'printed-return-receipt']]) {
    const prefix = path.join(h.out, name);
    execFileSync('pdftoppm', ['-png', '-r', '200', '-singlefile', pdf, prefix]);
    const info = execFileSync('pdfinfo', [pdf]).toString();
    h.log(`${name}: ${info.match(/Page size:.*$/m)?.[0]}; ${prefix}.png`);
    const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
    if (name === 'printed-credit-receipt') {
      assert.match(text, /Balance Due/);
      assert.match(text, /Dear /);
    } else {
      assert.match(text, /Return Amount|Net Amount/);
      assert.match(text, /Returned Amount/);
    }
  }
}
