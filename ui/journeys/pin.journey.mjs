// Quick sign-in by PIN and the till lock, in the real window. The cashier
// and the administrator sign in online once with their passwords and set
// PINs when the till offers it (the administrator from the locked till's
// "Sign in with e-mail and password"). The cloud goes away: the cashier
// signs in by PIN (typed on the keyboard) and sells; the administrator takes
// over by PIN (typed on the pad): the cashier's cart does not follow and the
// administrator's pages show. The cloud comes back and one sync uploads
// every sale once, each with the user who made it. Five wrong PINs turn the
// cashier's PIN off (the right one is then refused too), and the audit log
// holds each step. Last, the people list and the PIN pad are photographed at
// 800 x 600 and 1366 x 768 in both themes, the same person unlocking into
// the session each time, and the welcome screen lists both people. At the
// end the administrator disables the cashier through the cloud's route: the
// next download takes the cashier off the people list (PIN and kept token
// gone, an audit entry), and the cashier's password is refused with the
// reason.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { cloudRows } from './lib/cloud.mjs';
import { syncByHeader, syncIdle } from './lib/customers.mjs';
import { SEARCH, channel, scan, stockedUnits, submitSale } from './lib/sell.mjs';

const CASHIER_PIN = '482913';
const ADMIN_PIN = '5071';
const WAITS_S = [1, 2, 4, 8];

export default async function pinJourney(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const d = h.till.driver;
  const By = h.by;
  const [cashier] = cloudRows(h, "SELECT id, name FROM users WHERE email = 'cashier@mamankechi.ng'");
  const [admin] = cloudRows(h, "SELECT id, name FROM users WHERE email = 'admin@mamankechi.ng'");

  const shot = async (name) => {
    await h.sleep(1200);
    return h.screenshot(name);
  };
  const closeToasts = () => d.executeScript('document.querySelectorAll(".toast-close").forEach((b) => b.click())');
  // Asked in the page: a node leaving while WebDriver lists it can make its handle stale.
  const present = (css) => d.executeScript('return !!document.querySelector(arguments[0])', css);
  const signedInAs = () => d.executeScript("const n = document.querySelector('.dashboard-layout .sidebar-user-name'); return n ? n.innerText : null");
  const sidebar = () => d.executeScript("return [...document.querySelectorAll('.sidebar-entry')].map(e => e.innerText.trim())");
  const cartLines = () => d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length");
  const pinMessage = () => d.executeScript("const m = document.querySelector('[data-testid=\"pin-message\"]'); return m ? m.innerText : ''");
  const sideSql = (query, values = []) =>
    d
      .executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const call = (cmd, args) => window.__TILLWISE_IPC__.invoke(cmd, args);
         call('plugin:sql|load', { db: 'sqlite:tillwise-till.db' })
           .then(() => call('plugin:sql|select', { db: 'sqlite:tillwise-till.db', query: arguments[0], values: arguments[1] }))
           .then((rows) => done({ rows }), (e) => done({ error: String(e && e.message || e) }));`,
        query,
        values,
      )
      .then((a) => {
        if (a.error) throw new Error(a.error);
        return a.rows;
      });

  const setPinWhenOffered = async (pin) => {
    await d.wait(h.until.elementLocated(By.css('[data-testid="pin-setup"]')), 30000, 'no PIN offered after the password sign-in');
    await d.findElement(By.css('[data-testid="pin-new"]')).sendKeys(pin);
    await d.findElement(By.css('[data-testid="pin-again"]')).sendKeys(pin);
    await h.clickElement(await d.findElement(By.css('[data-testid="pin-save"]')));
    await d.wait(async () => !(await present('[data-testid="pin-setup"]')), 20000, 'the PIN window stayed open');
  };
  const lockByKey = async () => {
    await d.actions().keyDown(Key.CONTROL).sendKeys('l').keyUp(Key.CONTROL).perform();
    await d.wait(h.until.elementLocated(By.css('[data-testid="till-locked"]')), 10000, 'Ctrl+L did not lock the till');
    assert.equal(await d.executeScript("return document.querySelector('.dashboard-layout').hasAttribute('inert')"), true, 'the workspace under the lock can still be used');
  };
  const choose = async (user) => {
    await h.clickElement(await d.wait(h.until.elementLocated(By.css(`[data-testid="person-${user.id}"]`)), 10000, `${user.name} is not listed`));
    await d.wait(h.until.elementLocated(By.css('[data-testid="pin-pad"]')), 10000, 'the PIN pad did not open');
  };
  const typePinOnKeyboard = (pin) => d.actions().sendKeys(pin).perform();
  const typePinOnPad = async (pin) => {
    for (const digit of pin) await d.findElement(By.css(`.pin-key[aria-label="Digit ${digit}"]`)).click();
  };
  const dots = () => d.executeScript("return Number(document.querySelector('[data-testid=\"pin-dots\"]').dataset.count)");
  const waitWorkspaceAs = async (user) => {
    await d.wait(async () => !(await present('[data-testid="till-locked"]')) && (await signedInAs()) === user.name, 30000, `${user.name} never reached the workspace`);
  };
  const passwordSignIn = async (email) => {
    const identifier = await d.wait(h.until.elementLocated(By.id('identifier')), 10000);
    await identifier.clear();
    await identifier.sendKeys(email);
    const password = await d.findElement(By.id('password'));
    await password.clear();
    await password.sendKeys(h.cloud.password);
    await h.click('Sign In to POS');
    await d.wait(h.until.elementLocated(By.css('.dashboard-layout')), 60000);
  };

  h.log('the cashier signs in online and sets a PIN');
  await h.signIn('cashier@mamankechi.ng', { keepPinOffer: true });
  await setPinWhenOffered(CASHIER_PIN);
  const units = await stockedUnits(h, 2);
  await syncIdle(h);

  h.log('the till is locked; the administrator signs in with the password and sets a PIN');
  await closeToasts();
  await h.clickElement(await d.findElement(By.css('[data-testid="lock-till"]')));
  await d.wait(h.until.elementLocated(By.css('[data-testid="till-locked"]')), 10000);
  await h.clickElement(await d.findElement(By.css('[data-testid="lock-password"]')));
  await passwordSignIn('admin@mamankechi.ng');
  assert.equal(await signedInAs(), admin.name);
  await setPinWhenOffered(ADMIN_PIN);
  await syncIdle(h);
  const stored = await sideSql('SELECT user_id, pin_hash FROM known_users ORDER BY user_id');
  assert.deepEqual(stored.map((r) => Number(r.user_id)).sort((a, b) => a - b), [cashier.id, admin.id].sort((a, b) => a - b));
  for (const row of stored) assert.match(row.pin_hash, /^\$argon2id\$/);

  h.log('the cloud goes away; the cashier signs in by PIN on the keyboard and sells');
  await h.cloud.stop();
  await lockByKey();
  await choose(cashier);
  await typePinOnKeyboard(CASHIER_PIN);
  await d.wait(async () => (await dots()) === CASHIER_PIN.length, 5000, 'the typed digits did not reach the pad');
  await d.actions().sendKeys(Key.ENTER).perform();
  await waitWorkspaceAs(cashier);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  await scan(h, units[0].sku);
  await d.wait(async () => (await cartLines()) === 1, 10000, 'the unit never reached the cart');
  await channel(h, 'POS');
  await submitSale(h);
  const [cashierSale] = await h.sql('SELECT local_uuid, user_id, sync_status FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1');
  assert.equal(Number(cashierSale.user_id), cashier.id);
  assert.equal(cashierSale.sync_status, 0);

  h.log('the cashier leaves a line in the cart; the administrator takes over by PIN on the pad');
  await scan(h, units[1].sku);
  await d.wait(async () => (await cartLines()) === 1, 10000, 'the second unit never reached the cart');
  await lockByKey();
  await choose(admin);
  await typePinOnPad(ADMIN_PIN);
  await h.clickElement(await d.findElement(By.css('[data-testid="pin-submit"]')));
  await waitWorkspaceAs(admin);
  await d.wait(async () => (await sidebar()).includes('Customer Directory') && (await sidebar()).includes('Stock Inventory'), 15000, 'the administrator\'s pages are not shown');
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(By.css(SEARCH)), 10000);
  assert.equal(await cartLines(), 0, 'the cashier\'s cart followed the administrator');
  await scan(h, units[1].sku);
  await d.wait(async () => (await cartLines()) === 1, 10000, 'the administrator\'s unit never reached the cart');
  await channel(h, 'POS');
  await submitSale(h);
  const [adminSale] = await h.sql('SELECT local_uuid, user_id FROM sales ORDER BY created_at DESC, rowid DESC LIMIT 1');
  assert.equal(Number(adminSale.user_id), admin.id);

  h.log('the cloud comes back; one sync uploads each sale once with its maker');
  await h.cloud.start();
  await syncByHeader(h);
  const uploaded = cloudRows(
    h,
    `SELECT local_uuid, user_id, COUNT(*) AS n FROM sales WHERE local_uuid IN ('${cashierSale.local_uuid}', '${adminSale.local_uuid}') GROUP BY local_uuid`,
  );
  const byUuid = Object.fromEntries(uploaded.map((r) => [r.local_uuid, r]));
  assert.equal(byUuid[cashierSale.local_uuid]?.n, 1, 'the cashier\'s sale is not in the cloud exactly once');
  assert.equal(byUuid[cashierSale.local_uuid]?.user_id, cashier.id);
  assert.equal(byUuid[adminSale.local_uuid]?.n, 1, 'the administrator\'s sale is not in the cloud exactly once');
  assert.equal(byUuid[adminSale.local_uuid]?.user_id, admin.id);
  const pending = await h.sql('SELECT COUNT(*) AS n FROM sales WHERE sync_status = 0');
  assert.equal(pending[0].n, 0);

  h.log('five wrong PINs turn the cashier\'s PIN off');
  await lockByKey();
  await choose(cashier);
  for (let tried = 1; tried <= 5; tried += 1) {
    await typePinOnKeyboard('000000');
    await d.actions().sendKeys(Key.ENTER).perform();
    await d.wait(async () => /Wrong PIN|turned off/.test(await pinMessage()), 10000, `no answer to wrong PIN ${tried}`);
    if (tried < 5) {
      assert.match(await pinMessage(), new RegExp(`${5 - tried} tr(y|ies) left`));
      await h.sleep(WAITS_S[tried - 1] * 1000 + 300);
    }
  }
  assert.match(await pinMessage(), /turned off/);
  await typePinOnKeyboard(CASHIER_PIN);
  assert.equal(await dots(), 0, 'a turned-off PIN pad still takes digits');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  const personText = (user) => d.executeScript('const b = document.querySelector(arguments[0]); return b ? b.innerText : ""', `[data-testid="person-${user.id}"]`);
  await d.wait(async () => (await personText(cashier)).includes('PIN off'), 10000, 'the list does not show the PIN off');
  const audit = await sideSql("SELECT kind, COUNT(*) AS n FROM audit_entries WHERE kind IN ('pin_sign_in', 'pin_failed', 'pin_locked_out', 'till_locked') GROUP BY kind");
  const counts = Object.fromEntries(audit.map((r) => [r.kind, r.n]));
  assert.equal(counts.pin_failed, 5);
  assert.equal(counts.pin_locked_out, 1);
  assert.ok(counts.pin_sign_in >= 2, `PIN sign-ins in the audit log: ${counts.pin_sign_in}`);
  assert.ok(counts.till_locked >= 4, `locks in the audit log: ${counts.till_locked}`);

  h.log('the people list and the PIN pad at two sizes in both themes; the administrator unlocks each time');
  await choose(admin);
  await typePinOnKeyboard(ADMIN_PIN);
  await d.actions().sendKeys(Key.ENTER).perform();
  await waitWorkspaceAs(admin);
  for (const theme of ['light', 'dark']) {
    await closeToasts();
    const current = await d.executeScript("return document.querySelector('.app-viewport').classList.contains('light-theme') ? 'light' : 'dark'");
    if (current !== theme) await h.clickElement(await d.findElement(By.css('button[aria-label^="Switch to"]')));
    for (const [width, height] of [[800, 600], [1366, 768]]) {
      await d.manage().window().setRect({ width, height, x: 0, y: 0 });
      await closeToasts();
      await lockByKey();
      await shot(`people-list-${width}x${height}-${theme}`);
      await choose(admin);
      await typePinOnKeyboard(ADMIN_PIN.slice(0, 2));
      await shot(`pin-pad-${width}x${height}-${theme}`);
      const fits = await d.executeScript(
        "const r = document.querySelector('.pin-pad-card').getBoundingClientRect(); return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth",
      );
      assert.ok(fits, `the PIN pad does not fit ${width} x ${height}`);
      await typePinOnKeyboard(ADMIN_PIN.slice(2));
      await d.actions().sendKeys(Key.ENTER).perform();
      await waitWorkspaceAs(admin);
    }
  }

  h.log('after the sign-out the welcome screen lists the people with a PIN');
  await closeToasts();
  await d.findElement(By.css('button[aria-label="Log Out Terminal"]')).click();
  try {
    const alert = await d.wait(h.until.alertIsPresent(), 3000);
    await alert.accept();
  } catch {
    // No question asked.
  }
  await d.wait(h.until.elementLocated(By.css('[data-testid="people-list"]')), 30000, 'the welcome screen lists nobody');
  for (const [width, height] of [[800, 600], [1366, 768]]) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    await shot(`welcome-people-${width}x${height}`);
  }

  h.log('the sign-in screen lists them too; the administrator signs in by PIN and, with no token of their own left, is asked for the password once');
  await h.click('Sign In to Business');
  await d.wait(h.until.elementLocated(By.id('identifier')), 10000);
  await d.wait(h.until.elementLocated(By.css('[data-testid="people-list"]')), 10000, 'the sign-in screen lists nobody');
  for (const [width, height] of [[800, 600], [1366, 768]]) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    await shot(`sign-in-people-${width}x${height}`);
  }
  await choose(admin);
  await typePinOnKeyboard(ADMIN_PIN);
  await d.actions().sendKeys(Key.ENTER).perform();
  await waitWorkspaceAs(admin);
  await h.clickElement(await d.wait(h.until.elementLocated(By.css('[data-testid="pin-password-pill"]')), 15000, 'no password prompt after the sign-out revoked the token'));
  const prompt = await d.wait(h.until.elementLocated(By.css('[data-testid="pin-password-prompt"]')), 5000, 'the password prompt did not open');
  await shot('password-prompt-1366x768');
  const liveBefore = cloudRows(h, `SELECT COUNT(*) AS n FROM auth_tokens WHERE user_id = ${admin.id} AND revoked_at IS NULL`)[0].n;
  await prompt.findElement(By.css('input[type="password"]')).sendKeys(h.cloud.password);
  await h.clickElement(await prompt.findElement(By.css('button[type="submit"]')));
  await d.wait(async () => !(await present('[data-testid="pin-password-prompt"], [data-testid="pin-password-pill"]')), 20000, 'the password prompt stayed');
  const liveAfter = cloudRows(h, `SELECT COUNT(*) AS n FROM auth_tokens WHERE user_id = ${admin.id} AND revoked_at IS NULL`)[0].n;
  assert.equal(liveAfter, liveBefore + 1, 'the password did not give the administrator a token of their own');

  h.log('the administrator disables the cashier in the cloud; the next download takes the cashier off the people list');
  const cloudPost = async (route, token, body = {}) => {
    const answer = await fetch(`${h.cloud.url}${route}`, {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
    return { status: answer.status, body: await answer.json() };
  };
  const adminLogin = await cloudPost('/login', null, { identifier: 'admin@mamankechi.ng', password: h.cloud.password });
  assert.equal(adminLogin.status, 200);
  const disabled = await cloudPost(`/users/${cashier.id}/disable`, adminLogin.body.data.tokens.accessToken);
  assert.equal(disabled.status, 200, JSON.stringify(disabled.body));
  const cashierRow = () => sideSql('SELECT user_id FROM known_users WHERE user_id = ?', [String(cashier.id)]);
  assert.equal((await cashierRow()).length, 1, 'the cashier was not known here before the download');
  await closeToasts();
  await syncByHeader(h);
  await d.wait(async () => (await cashierRow()).length === 0, 30000, 'the download left the cashier\'s PIN on the till');
  const withdrawn = await sideSql("SELECT user_id, summary FROM audit_entries WHERE kind = 'pin_withdrawn'");
  assert.deepEqual(withdrawn.map((r) => Number(r.user_id)), [cashier.id]);
  assert.match(withdrawn[0].summary, /account is disabled/);
  assert.equal(await signedInAs(), admin.name, 'the administrator\'s session did not stay');
  await closeToasts();
  await lockByKey();
  await d.wait(h.until.elementLocated(By.css(`[data-testid="person-${admin.id}"]`)), 10000, 'the administrator left the people list');
  assert.equal(await present(`[data-testid="person-${cashier.id}"]`), false, 'the disabled cashier is still on the people list');
  for (const [width, height] of [[800, 600], [1366, 768]]) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    await shot(`people-list-cashier-disabled-${width}x${height}`);
  }

  h.log('the disabled cashier\'s password is refused with the reason');
  await h.clickElement(await d.findElement(By.css('[data-testid="lock-password"]')));
  const identifier = await d.wait(h.until.elementLocated(By.id('identifier')), 10000);
  await identifier.clear();
  await identifier.sendKeys('cashier@mamankechi.ng');
  await d.findElement(By.id('password')).sendKeys(h.cloud.password);
  await h.click('Sign In to POS');
  await d.wait(
    async () => /This account is disabled/.test(await d.executeScript("const e = document.querySelector('.login-error'); return e ? e.innerText : ''")),
    20000,
    'the sign-in did not say the account is disabled',
  );
  for (const [width, height] of [[800, 600], [1366, 768]]) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 });
    await shot(`sign-in-disabled-${width}x${height}`);
  }
}
