// A cashier's shift in the real window: the float of ₦5,000 counted note by
// note; a cash sale, a split with a cash share, a cash repayment on a
// customer's profile, a cash refund (a return) and a pay-out; the blind
// closing count ₦100 under what the drawer should hold; the Z report on
// screen and on paper (a PDF, turned into a PNG) showing exactly the
// expected cash from those amounts and "short ₦100"; printed again; then a
// shift kept open through a log-out, found again at the next sign-in, and
// the next cashier's hand-over.
//
// The till stays online: its records go up to the cloud as they are made
// and come back with the next download, and still count once each in the
// drawer, through the set of records this till uploaded (till_uploaded).
//
// Screenshots, each at 1366×768 and 800×600 in both themes: the Shifts page
// before the opening, the open shift with its pay-out, the closing count
// window and the closed shift with its Z report.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { dialogField, typeOver } from './lib/customers.mjs';
import { SEARCH, channel, printedReceipts, scan, stockedUnits, submitSale } from './lib/sell.mjs';
import { fillLabelled, openShiftWithAmount, openShiftsPage as shiftsPage, sideSql as sideRows, signInQuietly } from './lib/shifts.mjs';

const NOTES = [1000, 500, 200, 100, 50, 20, 10, 5];
const money = (n) => '₦' + n.toLocaleString('en-NG', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const paperMoney = (n) => '₦' + n.toLocaleString('en-NG', { minimumFractionDigits: 0, maximumFractionDigits: 2 });

const flat = (text) => text.replace(/\s+/g, '');

/** Pieces of each note for an amount, largest first, and what is left as coins. */
function notesFor(amount) {
  let left = Math.round(amount * 100);
  const pieces = {};
  for (const note of NOTES) {
    pieces[note] = Math.floor(left / (note * 100));
    left -= pieces[note] * note * 100;
  }
  return { pieces, coins: left / 100 };
}

export default async function shifts(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const d = h.till.driver;
  const By = h.by;
  const signIn = (email) => signInQuietly(h, email);
  await signIn('cashier@mamankechi.ng');
  const units = await stockedUnits(h, 3);
  // The first download runs on; the screenshots wait for it (the frame trails a busy page).
  await d.wait(async () => d.executeScript('return !document.querySelector(".header-sync.is-syncing")'), 120000, 'the download never ended');

  const sideSql = (query, values) => sideRows(h, query, values);
  const pageText = () => d.executeScript('return document.body.innerText');
  const themeNow = () => d.executeScript("return document.querySelector('.app-viewport.light-theme') ? 'light' : 'dark'");
  /** The page (or open window) at both sizes in both themes; leaves the size and theme as they were. */
  const shootAll = async (name) => {
    // Notifications lie over the header for 4 s: closed first, as a cashier would.
    await d.executeScript("document.querySelectorAll('.toast-close').forEach((b) => b.click())");
    for (const [width, height] of [[1366, 768], [800, 600]]) {
      await d.manage().window().setRect({ width, height, x: 0, y: 0 });
      for (let i = 0; i < 2; i++) {
        // Under Xvfb the captured frame trails the page, the more so while a download runs.
        await h.sleep(1800);
        const theme = await themeNow();
        // Nothing spills sideways: not the page, its cards, nor an open window's body.
        const spill = await d.executeScript(
          "return Math.max(0, ...[document.documentElement, ...document.querySelectorAll('.shifts-page, .sh-card, .tw-modal-body')].map((e) => e.scrollWidth - e.clientWidth))",
        );
        assert.ok(spill <= 1, `${name} at ${width}×${height} (${theme}) spills ${spill}px sideways`);
        await h.screenshot(`${name}-${width}x${height}-${theme}`);
        await d.executeScript("document.querySelector('button[aria-label^=\"Switch to\"]').click()");
        await d.wait(async () => (await themeNow()) !== theme, 5000, 'the theme switch did nothing');
      }
    }
    await d.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
    await h.sleep(300);
  };
  /**
   * Submits once the checkout has finished the last sale: its button stays
   * disabled while the lists reload after a sale, and a click then does
   * nothing.
   */
  const submit = async (label = 'SUBMIT COMPLETED SALE') => {
    const button = By.xpath(`//button[contains(normalize-space(.), ${JSON.stringify(label)})]`);
    await d.wait(async () => (await d.findElement(button)).isEnabled(), 30000, `${label} stayed disabled`);
    await submitSale(h, label);
  };
  const openShiftsPage = () => shiftsPage(h);
  const fill = (label, text) => fillLabelled(h, label, text);

  // The POS page says that no shift is open.
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await h.waitText('No shift open');

  h.log('open the shift with ₦5,000 counted note by note');
  await openShiftsPage();
  await h.waitText('Open your shift');
  await shootAll('shifts-before-opening');
  await fill('Float: ₦1,000 notes', '3');
  await fill('Float: ₦500 notes', '2');
  await fill('Float: ₦200 notes', '5');
  await h.waitText('₦5,000.00');
  await h.click('Open Shift');
  await h.waitText('Your shift is open');
  const [shift] = await sideSql("SELECT local_uuid, user_id, opening_float, opening_count, opened_at FROM shifts WHERE status = 'open'");
  assert.equal(shift.opening_float, 5000);
  assert.deepEqual(JSON.parse(shift.opening_count), { kind: 'notes', notes: { 1000: 3, 500: 2, 200: 5 }, other: 0 });

  h.log('a cash sale, a split with a cash share, a second cash sale to return');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  assert.equal((await pageText()).includes('No shift open'), false, 'the POS still says no shift is open');
  await scan(h, units[0].sku);
  await channel(h, 'CASH');
  await submit();
  const cashSale = units[0].price;

  await scan(h, units[1].sku);
  await channel(h, 'SPLIT');
  const cashShare = Math.floor(units[1].price / 2);
  const fields = await d.findElements(By.css('.split-grid input'));
  await fields[0].sendKeys(String(cashShare));
  await fields[2].sendKeys(String(units[1].price - cashShare));
  await submit();
  const split = await h.sql('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = (SELECT local_uuid FROM sales ORDER BY created_at DESC LIMIT 1) ORDER BY rowid');
  assert.deepEqual(split, [
    { payment_method: 'cash', amount: cashShare },
    { payment_method: 'transfer', amount: units[1].price - cashShare },
  ]);

  await scan(h, units[2].sku);
  await channel(h, 'CASH');
  await submit();
  const [returned] = await h.sql("SELECT local_uuid, total_amount FROM sales WHERE payment_method = 'cash' ORDER BY created_at DESC LIMIT 1");

  h.log('a cash refund: the second cash sale comes back');
  const row = await d.findElement(By.css(`tr[data-local-uuid="${returned.local_uuid}"]`));
  await row.findElement(By.css('button[aria-label="More Actions"]')).click();
  await h.click('Return Items');
  await h.waitText('items from sale into return cart.');
  await channel(h, 'CASH');
  await submit('SUBMIT SALES RETURN');
  const [refund] = await h.sql('SELECT r.total_refund, p.payment_method FROM sale_returns r JOIN sale_return_payments p ON p.return_local_uuid = r.local_uuid ORDER BY r.created_at DESC LIMIT 1');
  assert.deepEqual(refund, { total_refund: returned.total_amount, payment_method: 'cash' });

  h.log('a cash repayment on a customer profile');
  const [debtor] = await h.sql("SELECT name, credit_balance FROM customers WHERE credit_balance >= 1000 AND name NOT LIKE '%''%' ORDER BY credit_balance DESC LIMIT 1");
  assert.ok(debtor, 'a customer owes money');
  const repaid = 1000;
  await h.click('Customer Directory');
  await h.waitText('Customer Account Directory');
  const search = await d.findElement(By.css('input[aria-label="Search customers"]'));
  await typeOver(search, debtor.name);
  await h.sleep(600);
  await h.click(debtor.name);
  await h.click('New Credit Payment');
  await h.waitText('Record Credit Repayment');
  await typeOver(await dialogField(h, 'Repayment Amount'), String(repaid));
  assert.equal(await (await dialogField(h, 'Payment Method')).getAttribute('value'), 'cash');
  await h.click('Record Repayment');
  await h.waitText('Repayment recorded successfully!');
  const [repayment] = await h.sql('SELECT payment_method, total_payment FROM credit_payments ORDER BY created_at DESC LIMIT 1');
  assert.deepEqual(repayment, { payment_method: 'cash', total_payment: repaid });

  h.log('a pay-out from the drawer');
  await openShiftsPage();
  await h.waitText('Your shift is open');
  await h.click('Pay Out');
  await h.waitText('Cash taken out of the drawer to pay');
  await typeOver(await dialogField(h, 'Amount'), '450');
  await typeOver(await dialogField(h, 'Reason'), 'Fuel for the generator');
  await h.click('Record Pay Out');
  await h.waitText('Fuel for the generator');
  await shootAll('shifts-open-with-pay-out');

  // Every record of the shift went up to the cloud and is noted as uploaded from this till.
  const made = `SELECT local_uuid FROM sales WHERE created_at >= '${shift.opened_at}' UNION ALL SELECT local_uuid FROM sale_returns WHERE created_at >= '${shift.opened_at}' ` +
    `UNION ALL SELECT local_uuid FROM credit_payments WHERE created_at >= '${shift.opened_at}'`;
  await d.wait(
    async () => (await h.sql(`SELECT COUNT(*) AS n FROM (${made.replace(/ WHERE /g, ' WHERE sync_status = 0 AND ')})`))[0].n === 0,
    90000,
    'the records of the shift were never uploaded',
  );
  const uploaded = (await h.sql(made)).map((r) => r.local_uuid);
  assert.equal(uploaded.length, 5, `three sales, a return and a repayment: ${uploaded.length}`);
  const noted = await sideSql(`SELECT local_uuid FROM till_uploaded WHERE local_uuid IN (${uploaded.map(() => '?').join(', ')})`, uploaded);
  assert.equal(noted.length, uploaded.length, 'every uploaded record of the shift is noted in till_uploaded');
  const expected = 5000 + cashSale + cashShare + returned.total_amount - returned.total_amount + repaid - 450;
  const counted = expected - 100;
  h.log(`expected ${expected} = 5,000 + ${cashSale} + ${cashShare} + ${returned.total_amount} − ${returned.total_amount} + ${repaid} − 450; counting ${counted}`);

  h.log('close: the blind count, ₦100 short');
  await h.click('Close Shift');
  await h.waitText('Close Shift · Blind Count');
  const counting = await d.findElement(By.css('[role="dialog"]'));
  const before = await counting.getText();
  assert.ok(!/Expected/i.test(before) && !before.includes(money(expected)), `the count window tells the drawer: ${before}`);
  const { pieces, coins } = notesFor(counted);
  for (const note of NOTES) if (pieces[note] > 0) await fill(`Closing count: ₦${note.toLocaleString('en-NG')} notes`, String(pieces[note]));
  if (coins > 0) await fill('Closing count: coins and other cash', String(coins));
  await d.wait(async () => (await counting.getText()).includes(money(counted)), 5000, 'the count window never showed the total counted');
  await shootAll('shifts-closing-count');

  const pdfsBefore = printedReceipts(h).length;
  await h.click('Submit Count & Close Shift');
  await h.waitText('Shift closed · Z report No.');
  const result = await d.findElement(By.css('[role="dialog"]'));
  const shown = await result.getText();
  assert.ok(shown.includes(money(expected)), `the window shows the expected ${money(expected)}: ${shown}`);
  assert.ok(shown.includes(money(counted)), 'the window shows the count');
  assert.ok(shown.includes('short ₦100.00'), 'the window shows short ₦100');
  const paper = await d.executeScript("return document.querySelector('iframe.sh-paper-frame').contentDocument.body.innerText");
  assert.match(paper, /Z REPORT No\. 1\b/);
  assert.ok(paper.includes(`Expected cash\t${paperMoney(expected)}`) || paper.includes(`Expected cash ${paperMoney(expected)}`), `the Z report's expected cash: ${paper}`);
  assert.match(paper, /Over\/short: short ₦100/);
  await shootAll('shifts-z-report');

  h.log('the Z report on paper');
  await d.wait(() => printedReceipts(h).length > pdfsBefore, 15000, 'the Z report was not printed');
  const pdf = path.join(h.pdfDir, printedReceipts(h).at(-1));
  // The paper's text without its blanks (the PDF's text spaces its letters unevenly).
  const printed = flat(execFileSync('pdftotext', ['-layout', pdf, '-']).toString());
  for (const wanted of ['ZREPORTNo.1', `Expectedcash${paperMoney(expected)}`, `Countedcash${paperMoney(counted)}`, 'Over/short:short₦100', 'Cashier:TundeBakare']) {
    assert.ok(printed.includes(flat(wanted)), `the printed Z report shows ${wanted}: ${printed}`);
  }
  execFileSync('pdftoppm', ['-png', '-r', '200', '-singlefile', pdf, path.join(h.out, 'printed-z-report')]);
  h.log(`printed Z report: ${execFileSync('pdfinfo', [pdf]).toString().match(/Page size:.*$/m)?.[0]}; ${path.join(h.out, 'printed-z-report.png')}`);

  const [z] = await sideSql('SELECT z_number, expected_cash, counted_cash, over_short, user_id FROM z_reports');
  assert.deepEqual(z, { z_number: 1, expected_cash: expected, counted_cash: counted, over_short: -100, user_id: shift.user_id });

  h.log('printed again from the list');
  await h.click('Done');
  await h.waitText('Z reports of this till');
  const reprintsBefore = printedReceipts(h).length;
  await d.findElement(By.css('button[aria-label="Print Z report 1 again"]')).click();
  await d.wait(() => printedReceipts(h).length > reprintsBefore, 15000, 'the reprint never came');
  const again = flat(execFileSync('pdftotext', ['-layout', path.join(h.pdfDir, printedReceipts(h).at(-1)), '-']).toString());
  assert.ok(again.includes('REPRINT') && again.includes('Over/short:short₦100'), `the reprint: ${again}`);
  await shootAll('shifts-after-close');

  h.log('a shift kept open through a log-out is found again; the next cashier hands over');
  await openShiftWithAmount(h, '2,000');
  await d.findElement(By.css('.sidebar-logout')).click();
  await h.waitText('Your shift is still open');
  await h.sleep(1200); // under Xvfb the captured frame trails the page by a moment
  await h.screenshot('sign-out-question');
  await h.click('Keep Open & Log Out');
  await signIn('cashier@mamankechi.ng');
  await openShiftsPage();
  await h.waitText('Your shift is open');
  assert.ok((await pageText()).includes(money(2000)), 'the kept shift has its float');
  await d.findElement(By.css('.sidebar-logout')).click();
  await h.click('Keep Open & Log Out');
  await signIn('aisha@mamankechi.ng');
  await openShiftsPage();
  await h.waitText('still has a shift open on this till');
  await h.waitText('Open your shift');
  await h.sleep(1200);
  await h.screenshot('hand-over');
  const text = await pageText();
  assert.ok(text.includes('Tunde Bakare'), 'the hand-over names the cashier whose shift is open');
  assert.ok(!text.includes(money(counted)), "another cashier's counts are not shown");
}
