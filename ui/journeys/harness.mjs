// Shared harness of the journeys in the real window.
//
// A journey is a file `<name>.journey.mjs` in this folder whose default export
// is `async function (h)`; `run.mjs` runs every journey (or those named on its
// command line) one after the other inside one X server and one private D-Bus
// session, each with a fresh harness `h`:
//
//   h.cloud        the reference cloud server, seeded with the demo shop:
//                  { url, password, stop(), start() }  (stop/start keep its database)
//   h.till         the real `tillwise` program driven through WebKitWebDriver:
//                  h.till.driver is a selenium-webdriver WebDriver
//   h.startTill({ width, height, env })  starts (or restarts) the program; the
//                  till's files (database, web storage, key ring) stay in
//                  h.home between restarts
//   h.stopTill()   ends the program (its session)
//   h.killTill()   SIGKILLs the whole process group of the driver and the
//                  program (started with h.startTill({ group: true })), as a
//                  power cut would, and forgets the session
//   h.useCloud()   points the page at h.cloud.url (stores the address and reloads)
//   h.signIn(email, { keepPinOffer })  signs in through the sign-in screen with the demo password
//                  and says "Not now" to the PIN offer unless keepPinOffer
//   h.screenshot(name)  saves <out>/<journey>/<name>.png and returns its path
//   h.pdfDir       where printed receipts land as PDFs (TILLWISE_PRINT_TO_PDF)
//   h.openLog      the file listing addresses handed to the system's link opener
//   h.sql(query, values)  runs a SELECT through the page's bridge and answers rows
//   h.by, h.until  selenium's locators and conditions
//   h.waitText(text, ms)  waits until the page shows the text somewhere
//   h.click(text)  clicks the first visible button or link whose text contains `text`
//   h.clickElement(el)  clicks an element, waiting once for notifications lying over it
//   h.log(msg)     prints a line under the journey's name
//
// Environment: TILLWISE_BUILD_DIR (default <repo>/build) holds host/app/tillwise
// and cloud/tillwise-cloud; JOURNEY_OUT (default <build>/journeys) gets the
// screenshots.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Capabilities, WebDriver, until } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
// Made absolute, so a relative TILLWISE_BUILD_DIR (../build from ui/) names the same programs for WebKitWebDriver.
export const buildDir = path.resolve(process.env.TILLWISE_BUILD_DIR || path.join(repo, 'build'));
export const outRoot = process.env.JOURNEY_OUT || path.join(buildDir, 'journeys');
const tillBinary = path.join(buildDir, 'host', 'app', 'tillwise');
const cloudBinary = path.join(buildDir, 'cloud', 'tillwise-cloud');
const driverBinary = (() => {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'WebKitWebDriver');
    if (fs.existsSync(candidate)) return candidate;
  }
  return '/usr/bin/WebKitWebDriver';
})();

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  const net = await import('node:net');
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

/** The reference cloud server on a fixed loopback port, so it can be stopped and started again at the same address. */
async function startCloud(home) {
  const port = await freePort();
  const password = 'journey-demo-password';
  const db = path.join(home, 'cloud.db');
  const cloud = { url: `http://127.0.0.1:${port}/api`, password, child: null, output: [] };
  cloud.start = async (seed = !fs.existsSync(db)) => {
    const args = ['--host', '127.0.0.1', '--port', String(port), '--db', db, '--demo-password', password, '--test-hooks'];
    if (seed) args.push('--seed');
    const child = spawn(cloudBinary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    cloud.child = child;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the cloud server did not start')), 30000);
      const onData = (chunk) => {
        cloud.output.push(String(chunk));
        if (/listening on/.test(String(chunk))) {
          clearTimeout(timer);
          resolve();
        }
      };
      child.stdout.on('data', onData);
      child.stderr.on('data', (c) => cloud.output.push(String(c)));
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the cloud server exited (${code}): ${cloud.output.join('')}`));
      });
    });
  };
  cloud.stop = async () => {
    const child = cloud.child;
    if (!child || child.exitCode !== null) return;
    const gone = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await Promise.race([gone, sleep(5000)]);
    cloud.child = null;
  };
  await cloud.start(true);
  return cloud;
}

/** Starts a gnome-keyring daemon in the current D-Bus session, so the credential store answers. */
function startKeyring(home) {
  try {
    const out = execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--replace'], {
      input: 'journey-keyring\n',
      env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data') },
      encoding: 'utf8',
      timeout: 10000,
    });
    return out;
  } catch {
    return null;
  }
}

export async function createHarness(journeyName) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `tillwise-journey-${journeyName}-`));
  const out = path.join(outRoot, journeyName);
  fs.mkdirSync(out, { recursive: true });
  const pdfDir = path.join(home, 'pdf');
  fs.mkdirSync(pdfDir, { recursive: true });
  const openLog = path.join(home, 'opened.txt');
  startKeyring(home);
  const cloud = await startCloud(home);
  const h = {
    home,
    out,
    pdfDir,
    openLog,
    cloud,
    till: null,
    by: By,
    until,
    sleep,
    log: (msg) => console.log(`[${journeyName}] ${msg}`),
  };
  let shots = 0;

  h.startTill = async ({ width = 1366, height = 768, env = {}, group = false } = {}) => {
    await h.stopTill();
    Object.assign(process.env, {
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      TILLWISE_AUTOMATION: '1',
      TILLWISE_OPEN_LOG: openLog,
      TILLWISE_PRINT_TO_PDF: pdfDir,
      ...env,
    });
    const port = await freePort();
    const driverProcess = spawn(driverBinary, [`--port=${port}`, '--host=127.0.0.1'], { env: process.env, stdio: ['ignore', 'ignore', 'pipe'], detached: group });
    driverProcess.stderr.on('data', (chunk) => {
      if (process.env.JOURNEY_VERBOSE) process.stderr.write(chunk);
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 100; i++) {
      try {
        if ((await fetch(`${base}/status`)).ok) break;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    const caps = new Capabilities();
    caps.set('webkitgtk:browserOptions', { binary: tillBinary, args: [] });
    const driver = await WebDriver.createSession(new Executor(new HttpClient(base)), caps);
    h.driverProcess = driverProcess;
    await driver.wait(async () => driver.executeScript("return document.readyState === 'complete' && !!document.querySelector('#root > *')"), 60000);
    try {
      await driver.manage().window().setRect({ width, height, x: 0, y: 0 });
    } catch {
      // Some window managers refuse; the default size stays.
    }
    h.till = { driver };
    return h.till;
  };

  h.stopTill = async () => {
    if (!h.till) return;
    try {
      await h.till.driver.quit();
    } catch {
      // Already gone.
    }
    h.till = null;
    h.driverProcess?.kill('SIGTERM');
    h.driverProcess = null;
    await sleep(300);
  };

  h.killTill = async () => {
    const child = h.driverProcess;
    h.till = null;
    h.driverProcess = null;
    if (!child) return;
    const gone = child.exitCode !== null ? Promise.resolve() : new Promise((r) => child.once('exit', r));
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      child.kill('SIGKILL');
    }
    await Promise.race([gone, sleep(5000)]);
  };

  h.useCloud = async () => {
    const d = h.till.driver;
    // The reload waits until the script has answered: a reload inside the
    // script can unload the page before WebDriver hears back. The old page
    // carries a mark, so the wait below sees only the reloaded one.
    await d.executeScript(
      'localStorage.setItem("tillwise_api_url", arguments[0]); window.__tillwiseBeforeReload = true; setTimeout(() => location.reload(), 0);',
      cloud.url,
    );
    await d.wait(
      async () => {
        try {
          return await d.executeScript("return !window.__tillwiseBeforeReload && document.readyState === 'complete' && !!document.querySelector('#root > *')");
        } catch {
          return false; // the page was unloading
        }
      },
      60000,
    );
  };

  h.screenshot = async (name) => {
    shots += 1;
    const file = path.join(out, `${String(shots).padStart(2, '0')}-${name}.png`);
    fs.writeFileSync(file, Buffer.from(await h.till.driver.takeScreenshot(), 'base64'));
    return file;
  };

  h.waitText = async (text, ms = 15000) => {
    const d = h.till.driver;
    await d.wait(async () => d.executeScript('return document.body.innerText.includes(arguments[0])', text), ms, `the page never showed "${text}"`);
  };

  h.click = async (text) => {
    const d = h.till.driver;
    const xpath = `//*[self::button or self::a or @role='button' or @role='tab'][contains(normalize-space(.), ${JSON.stringify(text)})]`;
    const el = await d.wait(async () => {
      for (const candidate of await d.findElements(By.xpath(xpath))) {
        if (await candidate.isDisplayed()) return candidate;
      }
      return null;
    }, 10000, `no visible button "${text}"`);
    return h.clickElement(el);
  };

  h.clickElement = async (el) => {
    try {
      await el.click();
    } catch (error) {
      // A notification may lie over the target (they sit above everything for
      // 4 s, and quick sales stack them down the checkout panel); a cashier
      // waits for them to go, and so does the journey, once.
      if (error?.name !== 'ElementClickInterceptedError') throw error;
      await sleep(4500);
      await el.click();
    }
    return el;
  };

  h.signIn = async (email = 'cashier@mamankechi.ng', { keepPinOffer = false } = {}) => {
    const d = h.till.driver;
    await h.waitText('Sign In to Business', 60000);
    await h.click('Sign In to Business');
    const identifier = await d.wait(until.elementLocated(By.id('identifier')), 10000);
    await identifier.clear();
    await identifier.sendKeys(email);
    const password = await d.findElement(By.id('password'));
    await password.clear();
    await password.sendKeys(cloud.password);
    await h.click('Sign In to POS');
    await d.wait(until.elementLocated(By.css('.dashboard-layout')), 60000);
    if (!keepPinOffer) await h.declinePinOffer();
  };

  // After a sign-in with the password the till offers a quick-sign-in PIN to
  // a person who has none here; journeys that are not about PINs say "Not now".
  h.declinePinOffer = async (ms = 4000) => {
    const d = h.till.driver;
    const xpath = "//div[@role='dialog']//button[normalize-space(.)='Not now']";
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const [button] = await d.findElements(By.xpath(xpath));
      if (button) {
        await button.click();
        await d.wait(async () => (await d.findElements(By.xpath(xpath))).length === 0, 5000, 'the PIN offer stayed');
        return true;
      }
      await sleep(200);
    }
    return false;
  };

  h.sql = async (query, values = []) => {
    const d = h.till.driver;
    return d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const call = (cmd, args) => window.__TILLWISE_IPC__ ? window.__TILLWISE_IPC__.invoke(cmd, args) : Promise.reject(new Error('no bridge'));
       call('plugin:sql|load', { db: 'sqlite:tillwise.db' })
         .then(() => call('plugin:sql|select', { db: 'sqlite:tillwise.db', query: arguments[0], values: arguments[1] }))
         .then((rows) => done({ rows }), (e) => done({ error: String(e && e.message || e) }));`,
      query,
      values,
    ).then((answer) => {
      if (answer.error) throw new Error(answer.error);
      return answer.rows;
    });
  };

  h.close = async () => {
    await h.stopTill();
    await cloud.stop();
  };
  return h;
}
