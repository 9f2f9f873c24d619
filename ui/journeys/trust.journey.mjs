// Trust at the till, in the real window: a new till's sign-in card names the
// host the password goes to and lets the address be set; once signed in, a
// cashier's Settings page shows the address read-only with no restore and no
// folder choice, while the administrator can change the address (and is
// warned about plain http:// outside the shop's network). The printed
// receipt credits the maker without a made-up address or telephone number,
// and "Share via WhatsApp" reaches the system's link opener.
// Screenshots of the Settings page for both users at 1366×768 and 800×600 in
// both themes, of the sign-in card before and after the till is bound, and
// of the printed receipt's foot.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { SEARCH, channel, printedReceipts, scan, stockedUnits, submitSale } from './lib/sell.mjs';

const SIZES = [
  [1366, 768],
  [800, 600],
];

const state = (d, script, ...args) => d.executeScript(script, ...args);
const closeToasts = (d) => state(d, 'document.querySelectorAll(".toast-close").forEach((b) => b.click())');
const syncIdle = (d, ms = 60000) =>
  d.wait(async () => state(d, 'return !document.querySelector(".header-sync.is-syncing")'), ms, 'the sync never finished');
const theme = (d) => state(d, 'return document.querySelector(".app-viewport").classList.contains("light-theme") ? "light" : "dark"');

/** What the address card and the backup card offer, read from the page. */
const settingsFacts = (d) =>
  state(
    d,
    `const field = document.getElementById('api-base-url');
     const buttons = [...document.querySelectorAll('button')].map((b) => b.innerText.trim());
     return {
       value: field ? field.value : null,
       readOnly: field ? field.readOnly : null,
       update: buttons.some((t) => t.includes('Update Terminal Configuration')),
       restore: buttons.some((t) => t.includes('Restore from backup')),
       folder: buttons.some((t) => t.includes('Change folder')),
       backUpNow: buttons.some((t) => t.includes('Back up now')),
       locked: document.body.innerText.includes('Only an administrator can change the cloud address of this till.'),
     };`,
  );

/**
 * True when the element lies wholly inside the window horizontally and is
 * what a click at its middle would reach (nothing over it, nothing cut off).
 */
const reachable = (d, css) =>
  state(
    d,
    `const el = document.querySelector(arguments[0]);
     if (!el) return false;
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     if (r.width === 0 || r.left < 0 || r.right > innerWidth || r.top < 0 || r.bottom > innerHeight) return false;
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return !!hit && (hit === el || el.contains(hit));`,
    css,
  );

async function setTheme(h, wanted) {
  const d = h.till.driver;
  if ((await theme(d)) === wanted) return;
  await closeToasts(d);
  await state(d, 'document.querySelector(".header-theme").click()');
  await d.wait(async () => (await theme(d)) === wanted, 5000, `the ${wanted} theme never came`);
}

/** The Settings page at each size and theme, the address card and then the backup card in view. */
async function shootSettings(h, who) {
  const d = h.till.driver;
  for (const [width, height] of SIZES) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    for (const wanted of ['light', 'dark']) {
      await setTheme(h, wanted);
      await closeToasts(d);
      assert.ok(await reachable(d, '#api-base-url'), `the address field is in view for the ${who} at ${width}×${height}`);
      await state(d, 'document.querySelector(".dashboard-body")?.scrollTo?.(0, 0); document.querySelector(".settings-page")?.scrollIntoView({ block: "start" })');
      await h.sleep(700);
      await h.screenshot(`settings-${who}-${width}x${height}-${wanted}`);
      assert.ok(await reachable(d, '.backup-section .backup-actions .btn'), `"Back up now" is in view for the ${who} at ${width}×${height}`);
      await h.sleep(700);
      await h.screenshot(`settings-${who}-backups-${width}x${height}-${wanted}`);
    }
  }
  await d.manage().window().setRect({ width: 1366, height: 768, x: 0, y: 0 });
  await setTheme(h, 'light');
}

/** Replaces a field's text as a person does (all selected, then typed): WebDriver's clear() passes React by. */
async function typeInto(d, by, text) {
  const field = await d.findElement(by);
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(Key.BACK_SPACE);
  await field.sendKeys(text);
  await d.wait(async () => (await field.getAttribute('value')) === text, 5000, `the field never read ${text}`);
}

async function signIn(h, email) {
  const d = h.till.driver;
  await typeInto(d, h.by.id('identifier'), email);
  await typeInto(d, h.by.id('password'), h.cloud.password);
  await h.click('Sign In to POS');
  await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 60000);
  await h.declinePinOffer();
}

async function openSettings(h) {
  await closeToasts(h.till.driver);
  await h.click('Client Settings');
  await h.waitText('Terminal Connection Setup');
  await h.waitText('Back up now', 30000);
}

const signInTarget = (d) => state(d, 'return (document.querySelector("[data-testid=sign-in-target]")?.textContent ?? "").replace(/\\s+/g, " ").trim()');

export default async function trust(h) {
  await h.startTill({ width: 1366, height: 768 });
  const d = h.till.driver;
  const cloudHost = new URL(h.cloud.url).host;

  h.log('a new till: the sign-in card names the host and its server settings set the address');
  await h.waitText('Sign In to Business', 60000);
  await h.click('Sign In to Business');
  await d.wait(h.until.elementLocated(h.by.id('identifier')), 10000);
  const before = await signInTarget(d);
  assert.match(before, /^Your password will be sent to \S+$/);
  await h.click('Server settings');
  const field = await d.findElement(h.by.id('api-base-url'));
  assert.equal(await field.getAttribute('readonly'), null, 'a new till may set its address');
  // An address outside the shop's network over plain http: the card warns before any password goes there.
  await typeInto(d, h.by.id('api-base-url'), 'http://203.0.113.10/api');
  await h.click('Update Terminal Configuration');
  await d.wait(async () => (await signInTarget(d)).endsWith('203.0.113.10'), 5000, 'the card never named the new host');
  await h.waitText('passwords and sales travel unencrypted');
  await state(d, 'document.querySelector(".login-card").scrollIntoView({ block: "start" })');
  await d.wait(async () => state(d, 'const i = document.querySelector(".login-logo"); return !!i && i.complete && i.naturalWidth > 0'), 10000, 'the logo never loaded');
  await h.sleep(1200);
  await h.screenshot('sign-in-new-till-unencrypted-warning');
  await typeInto(d, h.by.id('api-base-url'), h.cloud.url);
  await h.click('Update Terminal Configuration');
  await d.wait(async () => (await signInTarget(d)).endsWith(cloudHost), 5000, 'the card never named the new host');
  assert.equal(await state(d, 'return localStorage.getItem("tillwise_api_url")'), h.cloud.url);
  assert.equal(await state(d, 'return !!document.querySelector("[data-testid=sign-in-unencrypted]")'), false);
  await state(d, 'document.querySelector(".login-server-settings").scrollIntoView({ block: "end" })');
  await h.sleep(1200);
  await h.screenshot('sign-in-new-till-server-settings');

  h.log('the cashier signs in: the address is read-only, no restore');
  await signIn(h, 'cashier@mamankechi.ng');
  assert.equal(await state(d, 'return localStorage.getItem("tillwise_cloud_bound")'), h.cloud.url);
  const units = await stockedUnits(h, 1);
  await syncIdle(d);
  await openSettings(h);
  const cashier = await settingsFacts(d);
  assert.deepEqual(cashier, { value: h.cloud.url, readOnly: true, update: false, restore: false, folder: false, backUpNow: true, locked: true });
  // Typing into the read-only field changes nothing.
  await d.findElement(h.by.id('api-base-url')).sendKeys('x');
  assert.equal(await state(d, 'return document.getElementById("api-base-url").value'), h.cloud.url);
  await shootSettings(h, 'cashier');

  h.log('a sale: the printed receipt credits the maker and invents no contact');
  await closeToasts(d);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 10000);
  await scan(h, units[0].sku);
  await channel(h, 'CASH');
  await submitSale(h);
  const pdf = path.join(h.pdfDir, printedReceipts(h).at(-1));
  // The PDF's text may break words with spaces: compare it with the spaces taken out.
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  const foot = text.slice(text.lastIndexOf('Served by'));
  h.log(`receipt foot: ${foot.replace(/\s+/g, ' ').trim()}`);
  assert.match(foot.replace(/\s+/g, ''), /Thankyouforyourbusiness!PoweredbyTillWisePOS$/);
  assert.doesNotMatch(text.replace(/\s+/g, ''), /norvalinks|www\.|\+234|8006678254/i);
  execFileSync('pdftoppm', ['-png', '-r', '200', '-singlefile', pdf, path.join(h.out, 'printed-receipt')]);

  h.log('Share via WhatsApp goes to the system link opener');
  const [sold] = await h.sql('SELECT local_uuid FROM sales ORDER BY created_at DESC LIMIT 1');
  await closeToasts(d);
  await h.clickElement(await d.findElement(h.by.css('.history-table button[aria-label="More Actions"]')));
  await h.click('Share via WhatsApp');
  try {
    const prompt = await d.wait(h.until.alertIsPresent(), 3000);
    await prompt.sendKeys('0803 123 4567');
    await prompt.accept();
  } catch {
    // The customer has a phone on record: no question.
  }
  const openedLinks = () => (fs.existsSync(h.openLog) ? fs.readFileSync(h.openLog, 'utf8').trim().split('\n') : []);
  await d.wait(() => openedLinks().some((l) => l.startsWith('https://api.whatsapp.com/send?')), 10000, 'WhatsApp was never handed to the link opener');
  const link = new URL(openedLinks().at(-1));
  assert.match(link.searchParams.get('text'), new RegExp(`Invoice ID: ${sold.local_uuid.slice(0, 8)}\\.\\.\\.`));
  assert.equal(await state(d, 'return document.body.innerText.includes("WhatsApp could not be opened")'), false);

  h.log('signed out: the sign-in card only shows the address');
  await closeToasts(d);
  await d.findElement(h.by.css('button[aria-label="Log Out Terminal"]')).click();
  await h.waitText('Sign In to Business', 30000);
  await h.click('Sign In to Business');
  await d.wait(h.until.elementLocated(h.by.id('identifier')), 10000);
  assert.equal(await signInTarget(d), `Your password will be sent to ${cloudHost}`);
  await h.click('Server settings');
  await h.waitText('An administrator changes the address on the Settings page after signing in.');
  assert.equal(await d.findElement(h.by.id('api-base-url')).getAttribute('readonly'), 'true');
  assert.equal((await d.findElements(h.by.xpath("//button[contains(., 'Update Terminal Configuration')]"))).length, 0);
  await state(d, 'document.querySelector(".login-server-settings").scrollIntoView({ block: "end" })');
  await h.sleep(1200);
  await h.screenshot('sign-in-bound-server-settings');

  h.log('the administrator signs in: the address can be changed, with a warning for plain http');
  await signIn(h, 'admin@mamankechi.ng');
  await syncIdle(d);
  await openSettings(h);
  const admin = await settingsFacts(d);
  assert.deepEqual(admin, { value: h.cloud.url, readOnly: false, update: true, restore: true, folder: true, backUpNow: true, locked: false });
  await typeInto(d, h.by.id('api-base-url'), 'http://203.0.113.10/api');
  await h.waitText('passwords and sales travel unencrypted');
  await h.screenshot('settings-admin-unencrypted-warning');
  await typeInto(d, h.by.id('api-base-url'), `${h.cloud.url}/`);
  await d.wait(async () => !(await state(d, 'return !!document.querySelector("[data-testid=address-warning]")')), 5000);
  await h.click('Update Terminal Configuration');
  assert.equal(await state(d, 'return localStorage.getItem("tillwise_api_url")'), h.cloud.url);
  await shootSettings(h, 'admin');
  await h.click('Restore from backup');
  await d.wait(h.until.elementLocated(h.by.css('.backup-list')), 15000);
  assert.ok(await reachable(d, '.backup-list tbody tr button'), 'a Restore button is in view');
  const kinds = await state(d, 'return [...document.querySelectorAll(".backup-list .backup-kind")].map((e) => e.textContent)');
  h.log(`restore list: ${kinds.join(', ')}`);
  assert.ok(kinds.includes('Daily') && kinds.includes('At sign-out or sync'), 'the list names the daily and the sign-out backups');
  await h.sleep(1200);
  await h.screenshot('settings-admin-restore-list');
}
