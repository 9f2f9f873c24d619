// The till keeps trading while the cloud is away: a POS sale found by name,
// a transfer sale by scan, a new customer registered and sold to on credit,
// a deposit taken and spent in a split (cash plus deposit share); the header
// counts the queued records. The cloud comes back, the header's sync button
// uploads everything, and the server's books hold each record once, with the
// new customer's cloud id on the customer, its sales and its deposit, both
// on the till and on the server.
import assert from 'node:assert/strict';
import { cloudCounts, cloudRows } from './lib/cloud.mjs';
import { SEARCH, channel, scan, stockedUnits, submitSale } from './lib/sell.mjs';

const NEW_NAME = 'Offline Journey Customer';

/** The input inside the label whose caption starts with `caption`. */
function field(h, caption) {
  return h.till.driver.findElement(h.by.xpath(`//label[span[starts-with(normalize-space(.), ${JSON.stringify(caption)})]]//*[self::input or self::select]`));
}

export default async function offline(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  const By = h.by;

  const units = await stockedUnits(h, 4);
  await d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the first download never ended');
  const before = await cloudCounts(h);

  h.log('the cloud goes away');
  await h.cloud.stop();
  await h.click('POS / Transactions');
  const search = await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  const cartSize = () => d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length");
  const waitCart = (n) => d.wait(async () => (await cartSize()) === n, 30000, `the cart never held ${n} lines`);
  const lastSale = async () => (await h.sql('SELECT * FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1'))[0];
  const payments = (uuid) => h.sql('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = ? ORDER BY rowid', [uuid]);
  /** Notifications last 4 s and lie over the header; a screenshot of the header waits until they are gone. */
  // Counted in the page: a notification leaving while WebDriver lists them can make its node stale.
  const noNotifications = () => d.wait(async () => (await d.executeScript("return document.querySelectorAll('.toast-message').length")) === 0, 15000, 'a notification stayed');
  /** Under Xvfb the captured frame trails the page by a moment; a screenshot waits for it. */
  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };

  // 1. A POS-terminal sale of a unit found by typing its name.
  await search.click();
  await search.sendKeys(units[0].name);
  const suggestion = await d.wait(h.until.elementLocated(By.css('.suggestion-box .suggestion')), 10000);
  await suggestion.click();
  await waitCart(1);
  await channel(h, 'POS');
  await submitSale(h);
  const posSale = await lastSale();
  assert.equal(posSale.payment_method, 'pos');
  assert.equal(posSale.sync_status, 0);

  // 2. A transfer sale by scan.
  await scan(h, units[1].sku);
  await waitCart(1);
  await channel(h, 'TRANSFER');
  await submitSale(h);
  const transferSale = await lastSale();
  assert.equal(transferSale.payment_method, 'transfer');
  assert.equal(transferSale.total_amount, units[1].price);

  // 3. A new customer, registered on the till only, buys on credit.
  await h.click('New Customer');
  await h.waitText('Register New Customer Profile (Offline)');
  await (await field(h, 'Customer Name')).sendKeys(NEW_NAME);
  await (await field(h, 'Phone Number')).sendKeys('08035550202');
  await (await field(h, 'Credit Limit')).sendKeys('500000');
  await h.click('Register Customer');
  await h.waitText('Customer profile created successfully!');
  const [local] = await h.sql('SELECT id, local_uuid, sync_status FROM customers WHERE name = ?', [NEW_NAME]);
  assert.ok(local.id < 0 && local.sync_status === 0, `registered on the till only: ${JSON.stringify(local)}`);
  await d.wait(async () => (await d.executeScript("return document.querySelector('.customer-box').innerText")).includes(NEW_NAME), 10000, 'the new customer is not the customer of the sale');
  await scan(h, units[2].sku);
  await waitCart(1);
  await channel(h, 'CREDIT');
  await shot('offline-credit-sale-new-customer');
  await submitSale(h);
  const creditSale = await lastSale();
  assert.equal(creditSale.status, 'credit');
  assert.equal(creditSale.customer_id, local.id);

  // 4. A deposit taken on the customer's profile.
  await h.click('Customer Directory');
  await h.waitText('Customer Account Directory');
  await d.findElement(By.css('input[aria-label="Search customers"]')).sendKeys('Offline Journey');
  await h.sleep(600);
  await h.click(NEW_NAME);
  await h.waitText('Customer Summary');
  await h.click('New Deposit');
  await h.waitText('Record Customer Deposit');
  const deposit = Math.ceil(units[3].price) + 1000;
  await (await field(h, 'Amount')).sendKeys(String(deposit));
  await (await field(h, 'Description')).sendKeys('Paid in while the line was down');
  await h.click('Save Deposit');
  await h.waitText('Deposit recorded successfully!');
  await d.wait(async () => !(await d.executeScript("return document.body.innerText.includes('Record Customer Deposit')")), 15000, 'the deposit window stayed open');
  await shot('offline-deposit-on-profile');

  // 5. A split: part cash, the rest from the deposit.
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await scan(h, units[3].sku);
  await waitCart(1);
  await d.findElement(By.css('.customer-box')).click();
  await h.waitText('Select Customer Profile');
  await d.findElement(By.css('input[placeholder="Search customer by name or phone..."]')).sendKeys('Offline Journey');
  await h.sleep(300);
  await (await d.findElement(By.css('.picker-entry'))).click();
  await channel(h, 'SPLIT');
  const total = units[3].price;
  const cashPart = Math.floor(total / 3);
  const fields = await d.findElements(By.css('.split-grid input'));
  await fields[0].sendKeys(String(cashPart));
  await fields[3].sendKeys(String(total - cashPart));
  await h.waitText('Remaining Deposit:');
  // The deposit share and what stays on the account sit below the fold of the checkout panel.
  await d.executeScript("arguments[0].scrollIntoView({ block: 'center' })", fields[3]);
  await shot('offline-split-with-deposit-share');
  await submitSale(h);
  const splitSale = await lastSale();
  assert.equal(splitSale.customer_id, local.id);
  assert.deepEqual(await payments(splitSale.local_uuid), [
    { payment_method: 'cash', amount: cashPart },
    { payment_method: 'deposit', amount: total - cashPart },
  ]);

  // The header counts what waits for the cloud: four sales, the customer and the deposit.
  const queued = 6;
  await d.wait(async () => (await d.executeScript("const b = document.querySelector('.header-sync .sync-badge'); return b ? b.innerText : ''")) === String(queued), 15000, `the header never showed ${queued} queued`);
  await noNotifications();
  await shot('offline-header-queued-count');

  h.log('the cloud comes back: the header sync uploads the queue');
  await h.cloud.start(false);
  await h.click('Sync Products');
  await d.wait(async () => d.executeScript("return !document.querySelector('.header-sync .sync-badge')"), 60000, 'the queue never emptied');
  await d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');
  await noNotifications();
  await shot('online-after-upload');
  // A second press sends nothing more (the press goes to the button itself: a notification may lie over the header).
  await d.executeScript("document.querySelector('.header-sync').click()");
  await d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 60000);

  const after = await cloudCounts(h);
  const grew = (table) => after.counts[table] - before.counts[table];
  assert.equal(grew('sales'), 4, 'four sales reached the cloud once');
  assert.equal(grew('customers'), 1);
  assert.equal(grew('customer_deposits'), 1);
  assert.equal(grew('sale_items'), 4);
  assert.equal(grew('sale_payments'), 4, 'pos, transfer and the split\'s two parts (the credit sale had no down payment)');
  for (const [table, n] of Object.entries(after.duplicate_local_uuids)) assert.equal(n, 0, `duplicate ${table}`);

  const cloudCustomer = after.customers.find((c) => c.local_uuid === local.local_uuid);
  assert.ok(cloudCustomer && cloudCustomer.id > 0, 'the cloud holds the new customer');
  assert.equal(cloudCustomer.credit_balance, creditSale.amount_due);
  assert.equal(cloudCustomer.deposit_balance, deposit - (total - cashPart));

  // The download's copy of the customer replaces the till's own row, so it is found by name.
  const [tillCustomer] = await h.sql('SELECT id, sync_status FROM customers WHERE name = ?', [NEW_NAME]);
  assert.equal(tillCustomer.id, cloudCustomer.id, 'the till took the cloud id');
  assert.equal(tillCustomer.sync_status, 1);
  const tillRefs = await h.sql(
    'SELECT (SELECT COUNT(*) FROM sales WHERE customer_id = ?1) AS sales_new, (SELECT COUNT(*) FROM sales WHERE customer_id = ?2) AS sales_old, ' +
      '(SELECT COUNT(*) FROM customer_deposits WHERE customer_id = ?1) AS dep_new, (SELECT COUNT(*) FROM customer_deposits WHERE customer_id = ?2) AS dep_old, ' +
      '(SELECT COUNT(*) FROM sales WHERE sync_status = 0) AS pending',
    [cloudCustomer.id, local.id],
  );
  assert.deepEqual(tillRefs[0], { sales_new: 2, sales_old: 0, dep_new: 1, dep_old: 0, pending: 0 });

  const uuids = [posSale, transferSale, creditSale, splitSale].map((s) => `'${s.local_uuid}'`).join(',');
  const cloudSales = cloudRows(h, `SELECT local_uuid, customer_id FROM sales WHERE local_uuid IN (${uuids}) ORDER BY id`);
  assert.equal(cloudSales.length, 4);
  const byUuid = Object.fromEntries(cloudSales.map((s) => [s.local_uuid, s.customer_id]));
  assert.equal(byUuid[creditSale.local_uuid], cloudCustomer.id);
  assert.equal(byUuid[splitSale.local_uuid], cloudCustomer.id);
  const cloudDeposits = cloudRows(h, `SELECT customer_id FROM customer_deposits WHERE customer_id IN (${cloudCustomer.id}, ${local.id})`);
  assert.deepEqual(cloudDeposits, [{ customer_id: cloudCustomer.id }]);
  h.log(`uploaded: 4 sales, customer ${local.id} → ${cloudCustomer.id}, owing ${cloudCustomer.credit_balance}, deposit left ${cloudCustomer.deposit_balance}`);
}
