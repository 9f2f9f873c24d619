// A new customer's first credit sale, and what the till does with a customer
// whose id changes under it: the cloud gives every customer registered on
// the till its own id, and the till moves the customer's row and records to
// it. Whatever the cashier holds at that moment (the customer chosen for the
// sale, the open profile, the open edit window) must follow the customer to
// its new id, so that the sale, the deposit and the edit land on it, on the
// till and in the cloud.
//
// 1. At the POS: "New Customer", registered and chosen for the sale; once it
//    holds its cloud id, a credit sale with a down payment. The debt, the
//    sale's customer, the receipt, the directory and the cloud's books.
// 2. In the directory: a customer registered while the cloud holds the
//    upload back, its profile opened at once; once it holds its cloud id, a
//    deposit from the profile.
// 3. In the directory: a customer registered while the cloud holds the
//    upload back, its edit window opened at once; once it holds its cloud
//    id, a new name and phone saved.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { cloudRows } from './lib/cloud.mjs';
import {
  amountIn,
  cloudIdOf,
  dialogField,
  directoryRow,
  money,
  registerCustomer,
  submitDialog,
  syncByHeader,
  syncIdle,
  typeOver,
} from './lib/customers.mjs';
import { SEARCH, channel, printedReceipts, receiptShown, scan, stockedUnits } from './lib/sell.mjs';

const ADA = { name: 'Adaeze Okon', phone: '08035551201', creditLimit: 1000000 };
const BAYO = { name: 'Bayo Adewale', phone: '08035551202' };
const CHIKA = { name: 'Chika Obi', phone: '08035551203' };
const CHIKA_EDITED = { name: 'Chika Obi-Nwosu', phone: '08035551299' };
const DEPOSIT = 2500;
const DEPOSIT_NOTE = 'Paid in after the cloud numbered the account';

/** Holds the cloud's answer to the next upload back for `ms`, so a customer registered now keeps its till id that long. */
async function holdNextUpload(h, ms) {
  const answer = await fetch(`${h.cloud.url}/__test/faults`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ mode: 'delay', delay_ms: ms, count: 1, paths: ['/transactions/sync/upload'] }),
  });
  assert.equal(answer.status, 200);
}

/** Waits until the cloud's database answers a row for `query` that `ok` accepts; answers that row. */
async function cloudRow(h, query, ok, what) {
  let row;
  await h.till.driver.wait(
    async () => {
      [row] = cloudRows(h, query);
      return !!row && ok(row);
    },
    60000,
    () => `${what}: the cloud holds ${JSON.stringify(row)}`,
  );
  return row;
}

const sqlText = (s) => `'${String(s).replace(/'/g, "''")}'`;

export default async function renumber(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;
  const [unit] = await stockedUnits(h, 1);
  await syncIdle(h);
  /** Under Xvfb the captured frame trails the page by a moment; a screenshot waits for it. */
  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const customerBox = () => d.executeScript("return document.querySelector('.customer-box').innerText");
  const cartLines = () => d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length");

  // ---------------------------------------------------------------------
  h.log('1. a new customer registered at the POS and sold to on credit');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  // The cloud holds the upload back, so the customer is chosen for the sale under its till id.
  await holdNextUpload(h, 8000);
  await h.click('New Customer');
  const ada = await registerCustomer(h, ADA);
  assert.ok(ada.id < 0, `registered under a till id (the cloud held the upload back), found ${ada.id}`);
  await d.wait(async () => (await customerBox()).includes(ADA.name), 10000, 'the new customer was not chosen for the sale');
  const adaId = await cloudIdOf(h, ada.local_uuid);
  h.log(`${ADA.name}: till id ${ada.id}, cloud id ${adaId}`);
  assert.ok((await customerBox()).includes(ADA.name), 'the customer stays chosen when the cloud numbers it');

  await scan(h, unit.sku);
  await d.wait(async () => (await cartLines()) === 1, 10000, 'the unit never reached the cart');
  await channel(h, 'CREDIT');
  const total = amountIn(await d.findElement(By.css('[data-testid="total-due"]')).getText());
  assert.equal(total, unit.price, 'the total due is the price of the one unit');
  const down = Math.round(total * 0.4);
  assert.ok(down > 0 && down < total);
  await d.findElement(By.css('input[aria-label="Down Payment"]')).sendKeys(String(down));
  await h.waitText(`Remaining Debt:`);
  const [{ credit_balance: debtBefore }] = await h.sql('SELECT credit_balance FROM customers WHERE local_uuid = ?', [ada.local_uuid]);
  await shot('pos-credit-sale-new-customer-1366x768');
  // The customer's credit figures sit at the foot of the checkout column.
  await d.executeScript("const p = document.querySelector('.checkout-panel'); p.scrollTop = p.scrollHeight;");
  await shot('pos-credit-sale-new-customer-1366x768-checkout-foot');
  await d.executeScript("document.querySelector('.checkout-panel').scrollTop = 0;");
  await d.manage().window().setRect({ width: 800, height: 600, x: 0, y: 0 });
  await h.sleep(400);
  await d.executeScript("document.querySelector('.customer-box').scrollIntoView({ block: 'center' })");
  await shot('pos-credit-sale-new-customer-800x600');
  await d.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
  await h.sleep(400);

  const printedBefore = printedReceipts(h).length;
  await h.click('SUBMIT COMPLETED SALE');
  try {
    const question = await d.wait(h.until.alertIsPresent(), 1500);
    assert.fail(`a credit sale within the limit asked: ${await question.getText()}`);
  } catch (error) {
    if (error?.name === 'AssertionError') throw error;
  }
  await h.waitText('TILLWISE POS RECEIPT', 30000);
  await d.wait(() => printedReceipts(h).length > printedBefore, 15000, 'the receipt window never printed');
  const windowText = await d.executeScript("return document.querySelector('.receipt-window').innerText");
  await shot('receipt-window');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await d.wait(async () => !(await receiptShown(h)), 10000, 'the receipt window stayed open');
  assert.ok(!/walk-in/i.test(windowText), `the receipt window names the walk-in customer:\n${windowText}`);
  const pdf = path.join(h.pdfDir, printedReceipts(h).at(-1));
  // pdftotext splits words at kerning gaps ("C ustom er"): the receipt is compared without white space.
  const printed = execFileSync('pdftotext', ['-layout', pdf, '-']).toString().replace(/\s+/g, ' ');
  const compact = (text) => text.replace(/\s+/g, '');
  assert.ok(!/walk-?in/i.test(compact(printed)), `the printed receipt names the walk-in customer: ${printed}`);
  // The customer's name wraps in its narrow column ("Customer: Adaeze Type: Sale Okon"): its first word follows the label.
  assert.ok(compact(printed).includes(compact(`Customer: ${ADA.name.split(' ')[0]}`)), `the printed receipt names ${ADA.name} as the customer: ${printed}`);
  assert.ok(compact(printed).includes(compact(`Dear ${ADA.name},`)), `the printed receipt's letter is addressed to ${ADA.name}: ${printed}`);
  assert.ok(
    compact(printed).includes(compact(`Your new total credit balance is ₦ ${(total - down).toLocaleString('en-NG')}.`)),
    `the printed receipt's letter gives the new debt ${total - down}: ${printed}`,
  );

  const [sale] = await h.sql('SELECT local_uuid, customer_id, status, total_amount, amount_due FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1');
  assert.equal(sale.status, 'credit');
  assert.equal(sale.total_amount, total);
  assert.equal(sale.amount_due, total - down);
  assert.equal(sale.customer_id, adaId, `the sale names the customer by its cloud id ${adaId}, not ${sale.customer_id}`);
  const [adaRow] = await h.sql('SELECT id, credit_balance FROM customers WHERE local_uuid = ?', [ada.local_uuid]);
  assert.equal(adaRow.id, adaId);
  assert.equal(adaRow.credit_balance, debtBefore + (total - down), `the debt rose by the total less the down payment (${debtBefore} → ${adaRow.credit_balance})`);
  const orphans = await h.sql('SELECT COUNT(*) AS n FROM sales WHERE customer_id < 0');
  assert.equal(orphans[0].n, 0, 'no sale names a till id the customers have left');

  h.log('the directory shows the purchase and the debt');
  await h.click('Customer Directory');
  await h.waitText('Customer Account Directory');
  let row = await directoryRow(h, ADA.name);
  let rowText = '';
  await d.wait(
    async () => {
      rowText = await row.getText();
      return rowText.includes(`Total Purchases: ${money(total)}`);
    },
    15000,
    () => `the directory row never showed the purchase: ${rowText}`,
  );
  const cells = await row.findElements(By.css('td'));
  assert.equal(await cells[3].getText(), money(total - down), 'the row\'s outstanding debt');
  assert.equal(await cells[4].getText(), '1', 'the row counts one active credit sale');
  await shot('directory-after-first-credit-sale');

  h.log('after the sync the cloud holds the sale on the customer and the same debt');
  await syncByHeader(h);
  const cloudSale = await cloudRow(h, `SELECT customer_id FROM sales WHERE local_uuid = ${sqlText(sale.local_uuid)}`, () => true, 'the credit sale reaches the cloud');
  assert.equal(cloudSale.customer_id, adaId, 'the cloud books the sale on the customer');
  const cloudAda = await cloudRow(h, `SELECT id, credit_balance FROM customers WHERE local_uuid = ${sqlText(ada.local_uuid)}`, (r) => r.credit_balance !== 0, 'the cloud books the debt');
  assert.equal(cloudAda.id, adaId);
  assert.equal(cloudAda.credit_balance, total - down, 'the cloud holds the same debt');

  // ---------------------------------------------------------------------
  h.log('2. a customer registered in the directory, its profile opened before the cloud numbers it');
  await holdNextUpload(h, 10000);
  await h.clickElement(await d.findElement(By.xpath("//div[contains(@class,'cu-toolbar')]//button[contains(normalize-space(.),'Register Customer')]")));
  const bayo = await registerCustomer(h, BAYO);
  row = await directoryRow(h, BAYO.name);
  await h.clickElement(await row.findElement(By.css('button.cu-link')));
  await d.wait(async () => (await d.executeScript("const t = document.querySelector('.cp-identity h2'); return t ? t.innerText : ''")) === BAYO.name, 10000, 'the profile never opened');
  const [{ id: bayoTillId }] = await h.sql('SELECT id FROM customers WHERE local_uuid = ?', [bayo.local_uuid]);
  assert.ok(bayoTillId < 0, `the profile opened while the customer had its till id (the cloud held the upload back), found ${bayoTillId}`);
  const bayoId = await cloudIdOf(h, bayo.local_uuid);
  h.log(`${BAYO.name}: till id ${bayoTillId}, cloud id ${bayoId}`);

  await h.click('New Deposit');
  await h.waitText('Record Customer Deposit');
  await (await dialogField(h, 'Amount')).sendKeys(String(DEPOSIT));
  await (await dialogField(h, 'Description')).sendKeys(DEPOSIT_NOTE);
  await submitDialog(h);
  let deposit;
  await d.wait(async () => {
    [deposit] = await h.sql('SELECT local_uuid, customer_id, amount FROM customer_deposits WHERE description = ?', [DEPOSIT_NOTE]);
    return !!deposit;
  }, 20000, 'the deposit never reached the database');
  assert.equal(deposit.amount, DEPOSIT);
  assert.equal(deposit.customer_id, bayoId, `the deposit names the customer by its cloud id ${bayoId}, not ${deposit.customer_id}`);
  const [bayoRow] = await h.sql('SELECT deposit_balance FROM customers WHERE local_uuid = ?', [bayo.local_uuid]);
  assert.equal(bayoRow.deposit_balance, DEPOSIT, 'the customer\'s deposit balance holds the deposit');
  const shownDeposit = () =>
    d.executeScript(
      // textContent: the captions are drawn in capitals, which innerText would report.
      "const s = [...document.querySelectorAll('.cp-summary .cp-stat')].find(e => e.textContent.trim().startsWith('Deposit Account Balance')); return s ? s.querySelector('strong').textContent.trim() : ''",
    );
  let depositShown = '';
  await d.wait(
    async () => {
      depositShown = await shownDeposit();
      return depositShown === money(DEPOSIT);
    },
    15000,
    () => `the profile never showed the deposit balance ${money(DEPOSIT)} (shows "${depositShown}")`,
  );
  assert.equal(await d.executeScript("return document.querySelector('.cp-identity h2').innerText"), BAYO.name, 'the profile still shows the customer');
  await h.click('Deposit History');
  await d.wait(
    async () => (await d.executeScript("return document.querySelector('.cp-view').innerText")).includes(DEPOSIT_NOTE),
    10000,
    'the deposit history never listed the deposit',
  );
  await shot('profile-after-deposit');
  await syncByHeader(h);
  const cloudDeposit = await cloudRow(h, `SELECT customer_id, amount FROM customer_deposits WHERE local_uuid = ${sqlText(deposit.local_uuid)}`, () => true, 'the deposit reaches the cloud');
  assert.equal(cloudDeposit.customer_id, bayoId, 'the cloud books the deposit on the customer');
  const cloudBayo = await cloudRow(h, `SELECT id, deposit_balance FROM customers WHERE local_uuid = ${sqlText(bayo.local_uuid)}`, (r) => r.deposit_balance !== 0, 'the cloud books the deposit balance');
  assert.equal(cloudBayo.id, bayoId);
  assert.equal(cloudBayo.deposit_balance, DEPOSIT);

  // ---------------------------------------------------------------------
  h.log('3. a customer registered in the directory, its edit window opened before the cloud numbers it');
  await h.click('Back');
  await h.waitText('Customer Account Directory');
  await holdNextUpload(h, 10000);
  await h.clickElement(await d.findElement(By.xpath("//div[contains(@class,'cu-toolbar')]//button[contains(normalize-space(.),'Register Customer')]")));
  const chika = await registerCustomer(h, CHIKA);
  row = await directoryRow(h, CHIKA.name);
  await h.clickElement(await row.findElement(By.css('button[aria-label="Edit"]')));
  await h.waitText('Edit Customer Profile');
  const [{ id: chikaTillId }] = await h.sql('SELECT id FROM customers WHERE local_uuid = ?', [chika.local_uuid]);
  assert.ok(chikaTillId < 0, `the edit window opened while the customer had its till id (the cloud held the upload back), found ${chikaTillId}`);
  const chikaId = await cloudIdOf(h, chika.local_uuid);
  h.log(`${CHIKA.name}: till id ${chikaTillId}, cloud id ${chikaId}`);
  await typeOver(await dialogField(h, 'Customer Name'), CHIKA_EDITED.name);
  await typeOver(await dialogField(h, 'Phone Number'), CHIKA_EDITED.phone);
  await shot('edit-window-after-renumbering');
  await submitDialog(h);
  await d.wait(
    async () => !(await d.executeScript("return [...document.querySelectorAll('[role=dialog]')].some(w => w.innerText.includes('Edit Customer Profile'))")),
    10000,
    'the edit window stayed open',
  );
  const chikaRows = await h.sql('SELECT id, name, phone FROM customers WHERE local_uuid = ?', [chika.local_uuid]);
  assert.deepEqual(chikaRows, [{ id: chikaId, ...CHIKA_EDITED }], 'the till holds the edited name and phone on the customer');
  assert.equal((await h.sql('SELECT COUNT(*) AS n FROM customers WHERE id < 0'))[0].n, 0, 'no customer is left under a till id');
  row = await directoryRow(h, CHIKA_EDITED.name);
  assert.ok((await row.getText()).includes(CHIKA_EDITED.phone), 'the directory shows the new phone');
  await shot('directory-after-edit');
  await syncByHeader(h);
  const cloudChika = await cloudRow(
    h,
    `SELECT id, name, phone FROM customers WHERE local_uuid = ${sqlText(chika.local_uuid)}`,
    (r) => r.name === CHIKA_EDITED.name,
    'the edit reaches the cloud',
  );
  assert.deepEqual(cloudChika, { id: chikaId, ...CHIKA_EDITED }, 'the cloud holds the edited name and phone');
}
