// The audit log and the branch's Z reports in the real window: a cashier
// (who has no Audit Log in the sidebar) leaves a cart at sign-out; a sign-in
// with a wrong password is refused; the administrator sells a line with a
// discount. The log's entries go up to the cloud with the next upload; the
// administrator's Audit Log page lists them newest first and filters them;
// the Shifts page lists the Z reports two tills sent to the cloud.
// Screenshots of the Audit Log page and of the Shifts page's cloud section
// at 1366×768 and 800×600 in both themes.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { cloudRows } from './lib/cloud.mjs';
import { SEARCH, channel, scan, stockedUnits, submitSale } from './lib/sell.mjs';
import { sideSql } from './lib/shifts.mjs';

const SIZES = [
  [1366, 768],
  [800, 600],
];

const run = (d, script, ...args) => d.executeScript(script, ...args);
const idle = (d) => d.wait(async () => run(d, 'return !document.querySelector(".header-sync.is-syncing")'), 60000, 'the sync never ended');
const sidebarEntries = (d) => run(d, "return [...document.querySelectorAll('.sidebar-entry')].map(e => e.innerText.trim())");
const closeToasts = (d) => run(d, 'document.querySelectorAll(".toast-close").forEach((b) => b.click())');
const theme = (d) => run(d, 'return document.querySelector(".app-viewport").classList.contains("light-theme") ? "light" : "dark"');

/** Replaces a field's text as a person does: WebDriver's clear() passes React by. */
async function typeOver(field, text) {
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(Key.BACK_SPACE);
  if (text !== '') await field.sendKeys(text);
}

/** Types the sign-in form (opening it from the welcome screen when it shows) and submits it. */
async function submitSignIn(h, email, password) {
  const d = h.till.driver;
  if ((await d.findElements(h.by.id('identifier'))).length === 0) {
    await h.waitText('Sign In to Business', 60000);
    await h.click('Sign In to Business');
  }
  const identifier = await d.wait(h.until.elementLocated(h.by.id('identifier')), 10000);
  await typeOver(identifier, email);
  await typeOver(await d.findElement(h.by.id('password')), password);
  await h.click('Sign In to POS');
}

/** Signs in and waits for the workspace, saying "Not now" if the till offers a quick-sign-in PIN. */
async function signIn(h, email) {
  await submitSignIn(h, email, h.cloud.password);
  const d = h.till.driver;
  await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 60000);
  await h.declinePinOffer(3000);
  await idle(d);
}

async function signOut(h) {
  const d = h.till.driver;
  await closeToasts(d);
  await run(d, 'document.querySelector(".sidebar-logout").click()');
  await h.waitText('Sign In to Business', 60000);
}

async function setTheme(h, wanted) {
  const d = h.till.driver;
  if ((await theme(d)) === wanted) return;
  await closeToasts(d);
  await run(d, 'document.querySelector(".header-theme").click()');
  await d.wait(async () => (await theme(d)) === wanted, 5000, `the ${wanted} theme never came`);
}

/** Screenshots at each size and theme, with `show` putting the part to look at in view first. */
async function shoot(h, name, show) {
  const d = h.till.driver;
  for (const [width, height] of SIZES) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    for (const wanted of ['light', 'dark']) {
      await setTheme(h, wanted);
      await closeToasts(d);
      await show();
      await h.sleep(700);
      const overflow = await run(d, 'return document.documentElement.scrollWidth - document.documentElement.clientWidth');
      assert.ok(overflow <= 0, `${name} is wider than the window at ${width}×${height} (${overflow}px)`);
      await h.screenshot(`${name}-${width}x${height}-${wanted}`);
    }
  }
  await d.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
  await setTheme(h, 'light');
}

/** Sends a closed shift and its Z report to the cloud as a till would. */
async function sendZReport(h, token, { till, z, userId, userName, branch, overShort, closedAt }) {
  const shift = `shift-${till}-${z}`;
  const body = {
    shifts: [{ local_uuid: shift, till_uuid: till, branch_id: branch, user_id: userId, user_name: userName, status: 'closed', opened_at: '2026-12-01T08:00:00.000Z',
      opening_float: 5000, closed_at: closedAt, counted_cash: 25000 + overShort, expected_cash: 25000, over_short: overShort, z_number: z, updated_at: closedAt }],
    z_reports: [{ local_uuid: `z-${till}-${z}`, till_uuid: till, z_number: z, shift_local_uuid: shift, branch_id: branch, user_id: userId, user_name: userName,
      opened_at: '2026-12-01T08:00:00.000Z', closed_at: closedAt, opening_float: 5000, expected_cash: 25000, counted_cash: 25000 + overShort,
      over_short: overShort, figures: { sales: 20000 } }],
  };
  const answer = await fetch(`${h.cloud.url}/till/shifts`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  assert.equal(answer.status, 200);
  const results = (await answer.json()).results;
  assert.deepEqual(results.map((r) => r.status), ['synced', 'synced']);
}

export default async function audit(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const d = h.till.driver;

  h.log('a cashier sees no Audit Log, and leaves a cart at sign-out');
  await signIn(h, 'cashier@mamankechi.ng');
  assert.ok(!(await sidebarEntries(d)).includes('Audit Log'), 'a cashier has no Audit Log entry');
  const [unit] = await stockedUnits(h, 1);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 10000);
  await scan(h, unit.sku);
  await d.wait(async () => (await run(d, "return document.querySelectorAll('.cart-table tbody tr').length")) === 1, 10000);
  await signOut(h);

  h.log('a sign-in with a wrong password is refused');
  await submitSignIn(h, 'cashier@mamankechi.ng', 'not-the-password');
  await d.wait(h.until.elementLocated(h.by.css('[role="alert"]')), 30000);

  h.log('the administrator sells a line with a discount');
  await signIn(h, 'admin@mamankechi.ng');
  assert.ok((await sidebarEntries(d)).includes('Audit Log'), 'an administrator has the Audit Log entry');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 10000);
  await scan(h, unit.sku);
  const discount = await d.wait(h.until.elementLocated(h.by.css('.cart-table tbody tr .discount-input')), 10000);
  const off = Math.round(unit.price * 0.1 * 100) / 100;
  await typeOver(discount, String(off));
  await channel(h, 'CASH');
  await submitSale(h);

  h.log('the entries go up to the cloud with the upload');
  const kinds = ['cart_abandoned', 'line_discount', 'sign_in_failed'];
  await d.wait(
    async () => {
      const rows = await sideSql(h, 'SELECT kind FROM audit_entries WHERE sync_status = 1 ORDER BY kind');
      return kinds.every((k) => rows.some((r) => r.kind === k));
    },
    90000,
    'the audit entries were never uploaded',
  );
  const inCloud = cloudRows(h, 'SELECT kind, user_name FROM till_audit_entries ORDER BY kind');
  for (const kind of kinds) assert.ok(inCloud.some((r) => r.kind === kind), `the cloud holds the ${kind} entry`);

  h.log('the Audit Log page');
  await h.click('Audit Log');
  await h.waitText('Sensitive actions taken at this till');
  await d.wait(async () => (await run(d, 'return document.querySelectorAll(".audit-row").length')) >= 3, 10000, 'the entries never showed');
  const summaries = await run(d, 'return [...document.querySelectorAll(".audit-row .audit-summary")].map((e) => e.innerText)');
  assert.match(summaries[0], /^Discount of ₦/, 'the newest entry comes first');
  assert.ok(summaries.some((s) => s.startsWith('Sign-in refused for "cashier@mamankechi.ng"')));
  assert.ok(summaries.some((s) => s.startsWith('Cart abandoned with 1 line')));
  assert.equal(await run(d, 'return document.querySelectorAll(".audit-list button").length'), 0, 'nothing on the page changes an entry');
  await shoot(h, 'audit-log', async () => run(d, 'document.querySelector(".audit-page")?.scrollIntoView({ block: "start" })'));
  const kindFilter = await d.findElement(h.by.xpath("//form[@aria-label='Audit filters']//label[contains(., 'Kind')]//select"));
  await kindFilter.findElement(h.by.xpath(".//option[normalize-space(.)='Failed sign-in']")).click();
  await d.wait(async () => (await run(d, 'return document.querySelectorAll(".audit-row").length')) === 1, 10000, 'the kind filter never narrowed the list');
  await h.screenshot('audit-log-filtered');

  h.log('the Z reports of every till on the Shifts page');
  const login = await fetch(`${h.cloud.url}/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ identifier: 'admin@mamankechi.ng', password: h.cloud.password }),
  });
  const { data } = await login.json();
  const branch = Number(await run(d, 'return localStorage.getItem("tillwise_active_branch_id")'));
  const token = data.tokens.accessToken;
  await sendZReport(h, token, { till: 'a1b2c3d4-0000-4000-8000-00000000000a', z: 12, userId: data.user.id, userName: data.user.name, branch, overShort: -350, closedAt: '2026-12-01T17:05:00.000Z' });
  await sendZReport(h, token, { till: 'f0e1d2c3-0000-4000-8000-00000000000b', z: 3, userId: data.user.id, userName: data.user.name, branch, overShort: 0, closedAt: '2026-12-02T16:40:00.000Z' });
  await h.click('Shifts & Cash');
  await h.waitText('Z reports of every till in this branch');
  await h.click('Reload from the cloud');
  await d.wait(async () => (await run(d, 'return document.querySelectorAll(".bzr-table tbody tr").length')) === 2, 20000, 'the Z reports never came');
  const cells = await run(d, 'return [...document.querySelectorAll(".bzr-table tbody tr")].map((tr) => tr.innerText)');
  assert.match(cells[0], /Till f0e1d2c3/);
  assert.match(cells[0], /balanced/);
  assert.match(cells[1], /short ₦350\.00/);
  await shoot(h, 'shifts-every-till', async () => run(d, 'document.querySelector(".bzr-table")?.closest(".card")?.scrollIntoView({ block: "start" })'));
}
