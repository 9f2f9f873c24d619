// A customer's account through the real window: registered while the cloud
// is out of reach, sold to on credit at the POS, part repaid, a deposit
// taken, and the balances seen on the profile and the dashboard; then the
// directory, the dashboard in both themes (administrator and cashier) and
// the inventory page are photographed.
import assert from 'node:assert/strict';

/** The input inside the label whose caption starts with `caption`. */
function field(h, caption) {
  return h.till.driver.findElement(h.by.xpath(`//label[span[starts-with(normalize-space(.), ${JSON.stringify(caption)})]]//*[self::input or self::select]`));
}

async function typeInto(h, caption, text, { clear = false } = {}) {
  const el = await field(h, caption);
  if (clear) {
    // React keeps its own copy of the value: select everything and type over it.
    await el.sendKeys(h.key.CONTROL, 'a');
    await el.sendKeys(h.key.BACK_SPACE);
  }
  await el.sendKeys(text);
}

async function openPage(h, label) {
  await h.click(label);
  await h.sleep(400);
}

async function pageText(h) {
  return h.till.driver.executeScript('return document.body.innerText');
}

/** The amount shown beside `label` on the page, as a number (₦1,234.50 → 1234.5). */
async function shownAmount(h, label) {
  const text = await pageText(h);
  const found = new RegExp(`${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*-?₦([\\d,]+\\.\\d\\d)`).exec(text);
  assert.ok(found, `the page shows "${label}" with an amount`);
  return Number(found[1].replace(/,/g, ''));
}

/** Photographs the page in both colour themes, named after the theme each shows, and leaves the theme as it was. */
async function shootBothThemes(h, name) {
  const d = h.till.driver;
  const themeNow = () => d.executeScript("return document.querySelector('.app-viewport.light-theme') ? 'light' : 'dark'");
  for (let i = 0; i < 2; i++) {
    const theme = await themeNow();
    await h.screenshot(`${name}-${theme}`);
    await d.findElement(h.by.css('button[aria-label^="Switch to"]')).click();
    await d.wait(async () => (await themeNow()) !== theme, 5000, 'the theme switch did nothing');
    await h.sleep(400);
  }
}

async function dismissDialogs(h) {
  for (let i = 0; i < 3; i++) {
    const closes = await h.till.driver.findElements(h.by.xpath("//div[@role='dialog']//button[normalize-space(.)='Close' or @aria-label='Close window']"));
    if (closes.length === 0) return;
    await closes[0].click();
    await h.sleep(300);
  }
}

export default async function customers(h) {
  const { Key } = await import('selenium-webdriver');
  h.key = Key;
  const d = () => h.till.driver;
  await h.startTill({ width: 1440, height: 900 });
  await h.useCloud();
  await h.signIn('admin@mamankechi.ng');
  await h.waitText('Shop Intelligence Dashboard', 30000);
  // Let the first download fill the catalogue.
  await d().wait(
    async () => {
      try {
        return (await h.sql('SELECT COUNT(*) AS n FROM products'))[0].n > 0;
      } catch {
        return false; // the schema is not there yet
      }
    },
    90000,
    'the catalogue never arrived',
  );
  await h.sleep(1500);

  h.log('the cloud goes away: the customer is registered on the till only');
  await h.cloud.stop();

  await openPage(h, 'POS / Transactions');
  await h.click('New Customer');
  await h.waitText('Register New Customer Profile (Offline)');
  await typeInto(h, 'Customer Name', 'Halima Journey');
  await typeInto(h, 'Phone Number', '08035550101');
  await typeInto(h, 'Credit Limit', '50000');
  await h.click('Register Customer');
  await h.waitText('Customer profile created successfully!');
  const [created] = await h.sql("SELECT id, sync_status FROM customers WHERE name = 'Halima Journey'");
  assert.ok(created.id < 0 && created.sync_status === 0, `registered offline: ${JSON.stringify(created)}`);
  await d().wait(
    async () => (await d().executeScript("return document.querySelector('.customer-box').innerText")).includes('Halima Journey'),
    10000,
    'the new customer is the customer of the sale',
  );

  h.log('sell on credit at the POS');
  const [product] = await h.sql(
    "SELECT p.name FROM products p JOIN branch_inventories bi ON bi.product_id = p.id WHERE p.type NOT IN ('variable', 'packaged') AND bi.selling_price > 0 AND COALESCE(bi.status, 'active') = 'active' ORDER BY bi.selling_price DESC LIMIT 1",
  );
  const search = await d().findElement(h.by.css('input[aria-label="Search products"]'));
  await search.sendKeys(product.name);
  const suggestion = await d().wait(h.until.elementLocated(h.by.css('.suggestion-box .suggestion')), 10000);
  await suggestion.click();
  await h.click('CREDIT');
  await h.click('SUBMIT COMPLETED SALE');
  await d().wait(async () => (await h.sql("SELECT COUNT(*) AS n FROM sales s JOIN customers c ON c.id = s.customer_id WHERE c.name = 'Halima Journey' AND s.status = 'credit'"))[0].n === 1, 20000, 'the credit sale was not recorded');
  await h.sleep(800);
  await dismissDialogs(h);
  const [{ debt }] = await h.sql("SELECT credit_balance AS debt FROM customers WHERE name = 'Halima Journey'");
  assert.ok(debt > 0, 'the credit sale raised the debt');

  // The checkout reloaded the till's own figures; the shop's day already
  // holds the cloud's downloaded payments, so the journey reads them first.
  await openPage(h, 'Dashboard Overview');
  await h.waitText('Shop Intelligence Dashboard');
  const repaidBefore = await shownAmount(h, 'Credit Payments Recv');
  const depositsBefore = await shownAmount(h, "Today's New Deposits");

  h.log(`repay part of ${debt} and take a deposit on the profile`);
  await openPage(h, 'Customer Directory');
  await h.waitText('Customer Account Directory');
  const searchBox = await d().findElement(h.by.css('input[aria-label="Search customers"]'));
  await searchBox.sendKeys('Halima');
  await h.sleep(600);
  await h.click('Halima Journey');
  await h.waitText('Customer Summary');
  await h.click('New Credit Payment');
  await h.waitText('Record Credit Repayment');
  const part = Math.round(debt / 2);
  await typeInto(h, 'Repayment Amount', String(part), { clear: true });
  await h.click('Record Repayment');
  await h.waitText('Repayment recorded successfully!');
  await h.click('New Deposit');
  await h.waitText('Record Customer Deposit');
  await typeInto(h, 'Amount', '2000');
  await typeInto(h, 'Description', 'Paid in ahead of the next order');
  await h.click('Save Deposit');
  await h.waitText('Deposit recorded successfully!');
  const [after] = await h.sql("SELECT credit_balance, deposit_balance FROM customers WHERE name = 'Halima Journey'");
  assert.equal(after.credit_balance, debt - part);
  assert.equal(after.deposit_balance, 2000);
  await h.sleep(4500); // the notifications fade
  const money = (n) => '₦' + n.toLocaleString('en-NG', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const profileText = await pageText(h);
  assert.ok(profileText.includes(money(debt - part)), `the profile shows the debt left ${money(debt - part)}`);
  assert.ok(profileText.includes(money(2000)), 'the profile shows the deposit');
  await d().findElement(h.by.xpath("//button[normalize-space(.)='Show Details']")).click();
  await h.screenshot('profile-with-history');

  await h.click('Back');
  await h.waitText('Customer Account Directory');
  const clear = await d().findElement(h.by.css('input[aria-label="Search customers"]'));
  await clear.sendKeys(h.key.CONTROL, 'a');
  await clear.sendKeys(h.key.BACK_SPACE);
  await h.sleep(800);
  await h.screenshot('directory');

  h.log('the dashboard shows the till\'s own figures while the cloud is away');
  await openPage(h, 'Dashboard Overview');
  await h.waitText('Shop Intelligence Dashboard');
  assert.equal(await shownAmount(h, "Today's New Deposits"), depositsBefore + 2000, "today's new deposits count the deposit taken on the till");
  assert.equal(await shownAmount(h, 'Credit Payments Recv'), repaidBefore + part, 'the repayment counts');
  await shootBothThemes(h, 'dashboard-admin');
  await openPage(h, 'Stock Inventory');
  await h.waitText('Stock Inventory Directory');
  await h.sleep(800);
  await h.screenshot('inventory');

  h.log('the cloud is back: the cashier signs in');
  await h.cloud.start(false);
  // The page survives the sign-out; the cashier is to land on the dashboard.
  await openPage(h, 'Dashboard Overview');
  await d().findElement(h.by.css('button[aria-label="Log Out Terminal"]')).click();
  await h.signIn('cashier@mamankechi.ng');
  await h.waitText('Shop Intelligence Dashboard', 30000);
  await h.sleep(2500);
  await shootBothThemes(h, 'dashboard-cashier');
  const cashierText = await pageText(h);
  assert.ok(!cashierText.includes('Gross Profit'), 'a cashier does not see the gross profit');
  assert.ok(!/\bStaff\b/.test(cashierText.split('Real-time telemetry and analytics')[1]?.slice(0, 200) ?? ''), 'a cashier has no staff filter');
}
