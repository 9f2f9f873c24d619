// The till worked by keyboard and scanner alone, in the real window.
//
// 1. A five-line cash sale at 800×600 and again at 1366×768 with WebDriver's
//    key actions only (no pointer event reaches the page, counted): Tab to the
//    POS entry, F2 to the search, five scans, Alt+↑ and Alt+Q to change a
//    quantity, Alt+= on the last line, F3 for CASH, F12 to submit, Enter to
//    close the receipt. The sale in the database has the five lines and the
//    changed quantities.
// 2. Held sales: F10 holds a sale, the till is closed and started again, the
//    same cashier resumes it with F11 and Enter after a sign-out and sign-in;
//    the administrator, signed in at the same till, sees none of them.
// 3. Nothing that takes the focus is covered once focused: every focusable
//    element of the POS page (a full cart, a credit sale to a customer, a
//    split sale) and of each window over it (customer picker, held sales,
//    list of keys, receipt) at 800×600, and the page at 1024×700 and
//    1366×768.
// 4. Screenshots at 800×600 and 1366×768 in both themes: the POS with its key
//    caps, the list of keys, the held sales, the receipt window.
import assert from 'node:assert/strict';
import { coveredFocusables } from './lib/focusCheck.mjs';
import { Key, chord, declinePinOffer, focused, press, scanKeys, tabTo, pointerEvents, watchPointer } from './lib/keys.mjs';
import { SEARCH, printedReceipts, receiptShown, stockedUnits } from './lib/sell.mjs';

const RECEIPT = 'TILLWISE POS RECEIPT';

export default async function keyboard(h) {
  await h.startTill({ width: 800, height: 600 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  let d = h.till.driver;
  const By = h.by;
  const units = await stockedUnits(h, 8);
  h.log(`catalogue ready: ${units.map((u) => u.sku).join(', ')}`);

  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const cart = () =>
    d.executeScript("return [...document.querySelectorAll('.cart-table tbody tr')].map(r => [r.querySelector('.cart-item-name').innerText, r.querySelector('.qty-control input').value])");
  const waitCart = (n) => d.wait(async () => (await cart()).length === n, 15000, `the cart never held ${n} lines`);
  const searchFocused = () => d.executeScript("return document.activeElement && document.activeElement.id === 'pos-search'");
  const toastsGone = () => d.wait(async () => (await d.executeScript("return document.querySelectorAll('.toast-message').length")) === 0, 15000, 'notifications stayed');
  const setSize = async (width, height) => {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    await d.wait(async () => (await d.executeScript('return innerWidth')) === width, 5000, `the window never became ${width} wide`);
    await h.sleep(300);
  };
  const toPosByKeys = async () => {
    const tabs = await tabTo(h, "return e.classList.contains('sidebar-entry') && e.textContent.includes('POS / Transactions')", 80);
    await press(h, Key.ENTER);
    await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
    return tabs;
  };

  /** One five-line cash sale by keys and scans; answers the recorded sale. */
  const saleByKeys = async (size, five) => {
    await press(h, Key.F2);
    assert.ok(await searchFocused(), 'F2 puts the focus in the search');
    for (const [i, unit] of five.entries()) {
      await scanKeys(h, unit.sku);
      await waitCart(i + 1);
    }
    // The fourth line: Alt+↑ chooses it (the fifth is chosen by default), Alt+Q its quantity, 3, Enter back to the search.
    await chord(h, Key.ALT, Key.ARROW_UP);
    await chord(h, Key.ALT, 'q');
    assert.equal(await d.executeScript("return document.activeElement.getAttribute('aria-label')"), `Quantity of ${five[3].name}`);
    await press(h, '3', Key.ENTER);
    assert.ok(await searchFocused(), 'Enter in the quantity goes back to the search');
    // Alt+Down chooses the last line again; Alt+= raises it to 2.
    await chord(h, Key.ALT, Key.ARROW_DOWN);
    await chord(h, Key.ALT, '=');
    await d.wait(async () => JSON.stringify((await cart()).map((l) => l[1])) === JSON.stringify(['1', '1', '1', '3', '2']), 5000, 'the quantities did not change');
    await press(h, Key.F3);
    await d.wait(async () => (await d.executeScript("return document.querySelector('.channel-grid button[aria-pressed=\"true\"]')?.firstChild?.textContent")) === 'CASH', 5000, 'F3 did not choose CASH');
    await shot(`sale-by-keys-ready-${size}`);
    const printedBefore = printedReceipts(h).length;
    await press(h, Key.F12);
    await h.waitText(RECEIPT, 30000);
    await d.wait(() => printedReceipts(h).length > printedBefore, 15000, 'the receipt never printed');
    await shot(`sale-by-keys-receipt-${size}`);
    await press(h, Key.ENTER);
    await d.wait(async () => !(await receiptShown(h)), 10000, 'Enter did not close the receipt');
    await d.wait(searchFocused, 5000, 'the focus did not return to the search');
    const [sale] = await h.sql("SELECT local_uuid, total_amount, payment_method FROM sales ORDER BY created_at DESC LIMIT 1");
    const items = await h.sql('SELECT product_id, quantity FROM sale_items WHERE sale_local_uuid = ? ORDER BY rowid', [sale.local_uuid]);
    assert.deepEqual(items.map((i) => [i.product_id, i.quantity]), five.map((u, i) => [u.id, [1, 1, 1, 3, 2][i]]));
    assert.equal(sale.payment_method, 'cash');
    assert.equal(sale.total_amount, five.reduce((sum, u, i) => sum + u.price * [1, 1, 1, 3, 2][i], 0));
    return sale;
  };

  // ---- 1. The sale by keys, at both sizes, with no pointer event. ----
  await watchPointer(h);
  const tabs = await toPosByKeys();
  h.log(`Tab ×${tabs} and Enter reach the POS page`);
  await saleByKeys('800x600', units.slice(0, 5));
  await setSize(1366, 768);
  await saleByKeys('1366x768', units.slice(3, 8));
  assert.equal(await pointerEvents(h), 0, 'a pointer event reached the page');
  h.log('two five-line cash sales by keys and scans alone, no pointer event');

  // ---- 2. Held sales across a restart and a sign-out, per cashier. ----
  await setSize(800, 600);
  await press(h, Key.F2);
  await scanKeys(h, units[0].sku);
  await scanKeys(h, units[1].sku);
  await waitCart(2);
  await press(h, Key.F4, Key.F10);
  await waitCart(0);
  await h.waitText('Held (1)');
  await scanKeys(h, units[2].sku);
  await waitCart(1);
  await press(h, Key.F10);
  await h.waitText('Held (2)');
  await toastsGone();
  await press(h, Key.F11);
  await h.waitText('Held Sales (2)');
  await shot('held-sales-800x600');
  await press(h, Key.ESCAPE);
  const held = await d.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__TILLWISE_IPC__.invoke('plugin:sql|load', { db: 'sqlite:tillwise-till.db' })
      .then(() => window.__TILLWISE_IPC__.invoke('plugin:sql|select', { db: 'sqlite:tillwise-till.db', query: 'SELECT user_id, line_count, payment_method FROM held_sales ORDER BY created_at', values: [] }))
      .then(done, (e) => done(String(e)));`);
  assert.deepEqual(held.map((r) => [r.line_count, r.payment_method]), [[2, 'pos'], [1, '']]);

  h.log('the till closes and starts again; the held sales are still there');
  await h.stopTill();
  await h.startTill({ width: 800, height: 600 });
  d = h.till.driver;
  await d.wait(h.until.elementLocated(By.css('.dashboard-layout')), 60000);
  await declinePinOffer(h, 2000);
  await watchPointer(h);
  await toPosByKeys();
  await h.waitText('Held (2)');
  await press(h, Key.F11);
  await h.waitText('Held Sales (2)');
  await press(h, Key.ENTER);
  await waitCart(2);
  assert.equal(await d.executeScript("return document.querySelector('.channel-grid button[aria-pressed=\"true\"]')?.firstChild?.textContent"), 'POS');
  await h.waitText('Held (1)');
  assert.equal(await pointerEvents(h), 0, 'a pointer event reached the page');

  h.log('the administrator at the same till sees none of the cashier’s held sales');
  await toastsGone();
  await d.findElement(By.css('button[aria-label="Log Out Terminal"]')).click();
  try {
    await (await d.wait(h.until.alertIsPresent(), 3000)).accept();
  } catch {
    // No question asked.
  }
  await h.signIn('admin@mamankechi.ng');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await h.waitText('Held (0)');
  await d.findElement(By.css('button[aria-label="Log Out Terminal"]')).click();
  try {
    await (await d.wait(h.until.alertIsPresent(), 3000)).accept();
  } catch {
    // No question asked.
  }
  await h.signIn('cashier@mamankechi.ng');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await h.waitText('Held (1)');
  h.log('the cashier signs in again and finds the one sale still held');

  // ---- 3. Nothing focusable is covered once focused. ----
  await press(h, Key.F2);
  for (const unit of units.slice(0, 7)) await scanKeys(h, unit.sku);
  await waitCart(7);
  await toastsGone();
  const check = async (what) => {
    const { checked, covered } = await coveredFocusables(h);
    h.log(`${what}: ${checked} focusable elements, ${covered.length} covered`);
    assert.deepEqual(covered, [], `${what}: focused elements lie under others`);
  };
  await check('POS page, 7 lines, 800x600');
  await chord(h, Key.ALT, 'c');
  await h.waitText('Select Customer Profile');
  await check('customer picker, 800x600');
  // The check left the focus on the picker's last button: open it afresh, then the arrows go down the list from its search.
  await press(h, Key.ESCAPE);
  await chord(h, Key.ALT, 'c');
  await h.waitText('Select Customer Profile');
  await press(h, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ENTER);
  await d.wait(async () => (await d.executeScript("return document.querySelector('.customer-box').innerText")).includes('Walk-in') === false, 5000, 'no customer chosen');
  // F7: CREDIT, and the down payment takes the focus.
  await press(h, Key.F7);
  await d.wait(async () => (await d.executeScript("return document.activeElement.getAttribute('aria-label')")) === 'Down Payment', 5000, 'the down payment did not take the focus');
  await press(h, '500');
  await toastsGone();
  await check('POS page, credit sale to a customer, 800x600');
  await shot('pos-credit-by-keys-800x600');
  await press(h, Key.F9);
  await toastsGone();
  await check('POS page, split sale, 800x600');
  await press(h, Key.F11);
  await h.waitText('Held Sales (1)');
  await check('held sales, 800x600');
  await press(h, Key.ESCAPE, Key.F1);
  await h.waitText('Keyboard keys');
  await check('list of keys, 800x600');
  await shot('keys-over-a-sale-800x600');
  await press(h, Key.ESCAPE, Key.F3, Key.F12);
  await h.waitText(RECEIPT, 30000);
  await check('receipt window, 800x600');
  await press(h, Key.ESCAPE);
  await d.wait(async () => !(await receiptShown(h)), 10000, 'the receipt stayed');
  for (const unit of units.slice(0, 7)) await scanKeys(h, unit.sku);
  await waitCart(7);
  await press(h, Key.F9);
  await toastsGone();
  for (const [width, height] of [[1024, 700], [1366, 768]]) {
    await setSize(width, height);
    await check(`POS page, split sale, ${width}x${height}`);
  }

  // The check is not idle: without the scroll padding and the guard, the pinned submit button covers what the focus reaches.
  await setSize(800, 600);
  await d.executeScript(`const style = document.createElement('style'); style.id = 'no-padding';
    style.textContent = '.pos-page, .checkout-panel { scroll-padding: 0 !important; }'; document.head.appendChild(style);
    document.querySelectorAll('[data-pinned]').forEach((e) => { e.dataset.wasPinned = e.dataset.pinned; e.removeAttribute('data-pinned'); });`);
  const unguarded = await coveredFocusables(h);
  h.log(`without scroll padding and guard at 800x600: ${unguarded.covered.length} of ${unguarded.checked} covered, e.g. ${unguarded.covered.slice(0, 3).map((c) => `${c.what} under ${c.hit}`).join('; ')}`);
  assert.ok(unguarded.covered.length > 0, 'the check finds nothing even without the padding and the guard');
  await d.executeScript(`document.getElementById('no-padding').remove();
    document.querySelectorAll('[data-was-pinned]').forEach((e) => { e.dataset.pinned = e.dataset.wasPinned; e.removeAttribute('data-was-pinned'); });`);

  // ---- 4. The look at both sizes in both themes. ----
  const themeNow = () => d.executeScript("return document.querySelector('.app-viewport').classList.contains('light-theme') ? 'light' : 'dark'");
  const first = await themeNow();
  for (const theme of [first, first === 'light' ? 'dark' : 'light']) {
    if (theme !== (await themeNow())) {
      await d.executeScript("document.querySelector('button[aria-label^=\"Switch to\"]').click()");
      await d.wait(async () => (await themeNow()) === theme, 5000, `the ${theme} theme never came`);
    }
    for (const [width, height] of [[800, 600], [1366, 768]]) {
      await setSize(width, height);
      await d.executeScript("const p = document.querySelector('.pos-page'); p.scrollTop = 0;");
      await press(h, Key.F2);
      await shot(`pos-keys-${width}x${height}-${theme}`);
      await d.executeScript("const p = document.querySelector('.pos-page'); p.scrollTop = p.scrollHeight; const c = document.querySelector('.checkout-panel'); c.scrollTop = c.scrollHeight;");
      await shot(`pos-checkout-${width}x${height}-${theme}`);
      await press(h, Key.F1);
      await shot(`keys-${width}x${height}-${theme}`);
      await press(h, Key.ESCAPE, Key.F11);
      await shot(`held-${width}x${height}-${theme}`);
      await press(h, Key.ESCAPE);
    }
  }
  h.log(`focus now on ${await focused(h)}`);
}
