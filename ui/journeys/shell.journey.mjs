// The shell in the real window: welcome, sign-in (a refused password, the
// server settings of a new till), the workspace, an administrator moving the
// till to another cloud from Settings, the Sync Center during and after a large
// download, Settings, both themes, a restart that lands signed in from the
// credential store, and sign-out. Screenshots of each screen in both themes.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { buildDir, sleep } from './harness.mjs';

/** A second cloud with a large shop, so a download runs long enough to watch its progress. */
async function startLargeCloud(h, units = 5000, sales = 20000) {
  const port = await new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port: p } = server.address();
      server.close(() => resolve(p));
    });
  });
  const db = path.join(h.home, 'large-cloud.db');
  const args = ['--host', '127.0.0.1', '--port', String(port), '--db', db, '--demo-password', h.cloud.password,
    '--seed-large', `${units},${sales}`];
  const child = spawn(path.join(buildDir, 'cloud', 'tillwise-cloud'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the large cloud did not start')), 180000);
    child.stdout.on('data', (chunk) => {
      if (/listening on/.test(String(chunk))) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on('exit', (code) => reject(new Error(`the large cloud exited (${code})`)));
  });
  return { url: `http://127.0.0.1:${port}/api`, stop: () => child.kill('SIGTERM') };
}

const state = (d, script) => d.executeScript(script);
const storedToken = (d) => state(d, 'return localStorage.getItem("tillwise_auth_token")');
const syncIdle = async (d, ms = 60000) =>
  d.wait(async () => state(d, 'return !document.querySelector(".header-sync.is-syncing")'), ms, 'the sync never finished');
/** Closes the notifications (they sit over the header's widgets for 4 s). */
const closeToasts = (d) => state(d, 'document.querySelectorAll(".toast-close").forEach((b) => b.click())');
// A notification may arrive over the widget while the click travels; the click goes to the widget itself.
const toggleTheme = async (_h, d) => {
  await closeToasts(d);
  await state(d, 'document.querySelector(".header-theme").click()');
};

async function typeInto(h, id, text) {
  const field = await h.till.driver.findElement(h.by.id(id));
  await field.clear();
  await field.sendKeys(text);
}

async function signInForm(h, email, password) {
  await typeInto(h, 'identifier', email);
  await typeInto(h, 'password', password);
  await h.click('Sign In to POS');
}

async function openPage(h, entry, title) {
  await h.click(entry);
  await h.waitText(title);
  await sleep(300);
}

export default async function shell(h) {
  const large = startLargeCloud(h);
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const d = h.till.driver;

  // Welcome and sign-in (light theme stored by default).
  await h.waitText('Sign In to Business');
  await h.waitText('Sell Even Without Internet');
  await h.screenshot('welcome');
  await h.click('Sign In to Business');
  await d.wait(h.until.elementLocated(h.by.id('identifier')), 10000);
  await h.screenshot('sign-in');
  await signInForm(h, 'cashier@mamankechi.ng', 'not-the-password');
  await h.waitText('Invalid login credentials.');
  await h.click('Server settings');
  await h.waitText('API Base Host Connection URL');
  await h.screenshot('sign-in-refused-with-server-settings');

  // Sign in for real: the workspace opens and the branch downloads.
  await signInForm(h, 'cashier@mamankechi.ng', h.cloud.password);
  await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 20000);
  await h.declinePinOffer();
  assert.equal(await storedToken(d), null, 'the token must never reach browser storage');
  // The workspace's first download may not have begun yet: wait until it has
  // finished (it stores its time stamp), as the cashier's settings it brings
  // add sidebar entries and move the ones below them.
  await d.wait(async () => state(d, 'return !!localStorage.getItem("tillwise_last_sync_timestamp")'), 60000, 'the first download never finished');
  await syncIdle(d);
  await h.sleep(500);
  await h.screenshot('workspace-light');

  await openPage(h, 'SQLite Sync Center', 'SQLite database Engine');
  await h.waitText('Products Cached:');
  await h.screenshot('sync-center-light');
  await h.click('PULL CLOUD CATALOG');
  await syncIdle(d);
  await h.waitText('Last Sync Summary');
  await h.screenshot('sync-center-after-pull-light');

  await openPage(h, 'Client Settings', 'Terminal Connection Setup');
  await h.screenshot('settings-light');

  // Dark theme, kept across pages and restarts.
  await h.click('Sync Products'); // header sync widget: upload then download
  await syncIdle(d);
  await h.waitText('Terminal catalog and transaction synchronization complete.');
  await toggleTheme(h, d);
  assert.equal(await state(d, 'return localStorage.getItem("tillwise_theme")'), 'dark');
  assert.equal(await state(d, 'return document.querySelector(".app-viewport").classList.contains("light-theme")'), false);
  await h.screenshot('settings-dark');
  await openPage(h, 'Dashboard Overview', 'Dashboard');
  await h.screenshot('workspace-dark');
  await openPage(h, 'SQLite Sync Center', 'SQLite database Engine');
  await h.screenshot('sync-center-dark');

  // Restart: the stored sign-in from the credential store opens the workspace again.
  await h.startTill({ width: 1366, height: 768 });
  const d2 = h.till.driver;
  await d2.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 30000, 'after a restart the till did not land signed in');
  assert.equal(await storedToken(d2), null);
  assert.equal(await state(d2, 'return document.querySelector(".app-viewport").classList.contains("light-theme")'), false);
  await syncIdle(d2);
  await h.screenshot('restarted-signed-in-dark');

  // A large shop: its download runs long enough to watch the progress.
  const big = await large;
  try {
    await closeToasts(d2);
    await d2.findElement(h.by.css('.sidebar-logout')).click();
    await h.waitText('Sign In to Business');
    await h.screenshot('welcome-after-sign-out');
    assert.equal(await state(d2, 'return localStorage.getItem("tillwise_active_branch_id")'), null);
    // The till has signed in to its cloud: only an administrator moves it to
    // another one, from the Settings page.
    await h.click('Sign In to Business');
    await signInForm(h, 'admin@mamankechi.ng', h.cloud.password);
    await d2.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 30000);
    await h.declinePinOffer();
    await syncIdle(d2);
    await closeToasts(d2);
    await openPage(h, 'Client Settings', 'Terminal Connection Setup');
    await typeInto(h, 'api-base-url', `${big.url}/`);
    await h.click('Update Terminal Configuration');
    assert.equal(await state(d2, 'return localStorage.getItem("tillwise_api_url")'), big.url);
    await closeToasts(d2);
    await d2.findElement(h.by.css('.sidebar-logout')).click();
    await h.waitText('Sign In to Business');
    await h.click('Sign In to Business');
    await signInForm(h, 'admin@mamankechi.ng', h.cloud.password);
    await d2.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 30000);
    await h.declinePinOffer();
    await openPage(h, 'SQLite Sync Center', 'SQLite database Engine');
    let running = false;
    try {
      await d2.wait(
        async () => state(d2, 'return !!document.querySelector(".header-sync.is-syncing") && !!document.querySelector(".download-progress .progress-row")'),
        30000,
      );
      running = true;
    } catch {
      h.log('the download ended before a running state could be captured');
    }
    await h.screenshot(running ? 'sync-center-during-download-dark' : 'sync-center-download-dark');
    await toggleTheme(h, d2);
    await h.screenshot(running ? 'sync-center-during-download-light' : 'sync-center-download-light');
    await syncIdle(d2, 120000);
    await sleep(500);
    await h.screenshot('sync-center-after-download-light');
    await toggleTheme(h, d2);
    await h.screenshot('sync-center-after-download-dark');
    const products = await h.sql('SELECT COUNT(*) AS n FROM products');
    h.log(`large shop downloaded: ${products[0].n} products`);
  } finally {
    big.stop();
  }

  // Sign out: back to welcome, the credential store forgets the token.
  await closeToasts(d2);
    await d2.findElement(h.by.css('.sidebar-logout')).click();
  await h.waitText('Sign In to Business');
  await h.startTill({ width: 1366, height: 768 });
  await h.waitText('Sign In to Business', 20000);
  assert.equal(fs.existsSync(h.out), true);
}
