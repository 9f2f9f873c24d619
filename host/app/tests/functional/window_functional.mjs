// Functional test of the real window under Xvfb, driven by WebKitWebDriver:
// the embedded page loads from tillwise://localhost, the bridge reaches the
// real SQL plug-in, localStorage survives a restart, external links and
// window.open leave for the system's handler, other origins are refused,
// receipts print to 58 mm PDFs, and a secret goes to a real Secret Service
// (gnome-keyring on a private D-Bus bus) and survives a restart.
//
// Usage: node window_functional.mjs --binary <tillwise> --driver <WebKitWebDriver> --out <dir>
// Run inside an X server and a D-Bus session (xvfb-run -a dbus-run-session -- ...).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pdfPageSize, receipt, startOutsideServer, waitForPdf } from './fixtures.mjs';
import { startPrivateBus, startUnlockedKeyring } from './keyring.mjs';
import { Session, invoke, sleep, startDriver } from './webdriver.mjs';

const opts = Object.fromEntries(
  process.argv.slice(2).reduce((acc, v, i, all) => (i % 2 === 0 ? [...acc, [v.replace(/^--/, ''), all[i + 1]]] : acc), []),
);
for (const key of ['binary', 'driver', 'out']) if (!opts[key]) throw new Error(`missing --${key}`);
fs.mkdirSync(opts.out, { recursive: true });

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tillwise-window-'));
const openLog = path.join(home, 'opened.txt');
const pdfDir = path.join(home, 'pdf');
fs.mkdirSync(pdfDir);
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  TILLWISE_AUTOMATION: '1',
  TILLWISE_OPEN_LOG: openLog,
  TILLWISE_PRINT_TO_PDF: pdfDir,
};

const results = [];
async function step(name, fn) {
  const started = Date.now();
  try {
    await fn();
    results.push([name, 'ok']);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push([name, 'FAILED']);
    console.log(`FAIL ${name}: ${e.stack || e}`);
    throw e;
  }
}

// Processes started by this test, found by their HOME: the program, or with
// `all` also the WebKit processes and the drivers.
const programPids = (all = false) => fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
  try {
    return (all || fs.readlinkSync(`/proc/${p}/exe`) === fs.realpathSync(opts.binary)) &&
      fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
  } catch { return false; }
}).map(Number);
const opened = () => (fs.existsSync(openLog) ? fs.readFileSync(openLog, 'utf8').split('\n').filter(Boolean) : []);
const outside = await startOutsideServer();
const cleanups = [];
const keyring = {};
const outsideUrl = outside.url;
const apiOrigins = outside.apiOrigins;

await step('a start-up failure ends the program with a fatal message', async () => {
  const { DISPLAY, WAYLAND_DISPLAY, ...noDisplay } = env;
  const r = spawnSync(opts.binary, [], { env: noDisplay, encoding: 'utf8', timeout: 20000 });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /^tillwise: fatal: the application failed while running: cannot open the display/m);
});

const driver = await startDriver(opts.driver, env);
let session;
let failed = false;
try {
  const stored = `till-${process.pid}-${Date.now()}`;

  await step('the program starts and shows the embedded page from tillwise://localhost', async () => {
    session = await Session.start(driver.base, opts.binary);
    await session.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')");
    assert.match(await session.url(), /^tillwise:\/\/localhost\/(index\.html)?$/);
    const page = await session.exec(`return {
      title: document.title, script: !!document.querySelector('script[type=module][src^="/assets/"]'),
      css: [...document.styleSheets].some((s) => /\\/assets\\/.*\\.css$/.test(s.href || '')),
      logo: (() => { const i = document.querySelector('img[src="/assets/logo-CIOl23Vu.png"]'); return i && i.complete ? [i.naturalWidth, i.naturalHeight] : null; })(),
      secure: window.isSecureContext, zoom: window.devicePixelRatio }`);
    assert.equal(page.title, 'TillWise POS');
    assert.ok(page.script && page.css, 'the hashed script and stylesheet load');
    assert.deepEqual(page.logo, [1254, 1254]);
    assert.equal(page.secure, true);
    const icon = await session.execAsync(
      `const done = arguments[0]; Promise.all(['/tillwise.svg', '/receipt-mark.svg', '/no/such/route'].map((p) =>
         fetch(p).then(async (r) => [r.status, r.headers.get('content-type'), (await r.text()).slice(0, 15)]))).then(done);`,
    );
    assert.deepEqual(icon[0].slice(0, 2), [200, 'image/svg+xml']);
    assert.deepEqual(icon[1].slice(0, 2), [200, 'image/svg+xml']);
    assert.deepEqual(icon[2], [200, 'text/html', '<!doctype html>']);
  });

  await step('the window is titled "tillwise" and keyboard zoom does nothing', async () => {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    assert.match(tree, /"tillwise": \("tillwise" /, 'a top-level window titled tillwise');
    assert.doesNotMatch(tree, /"TillWise POS"/, "the page's own title stays off the frame");
    // The 800x600 top-level carries the label as its role and the logo as its icon.
    const line = tree.split('\n').find((l) => /"tillwise": \(.*\)\s+800x600\+/.test(l));
    assert.ok(line, `an 800x600 window titled tillwise in:\n${tree}`);
    const props = execFileSync('xprop', ['-id', line.trim().split(' ')[0], 'WM_WINDOW_ROLE', 'WM_HINTS'], { encoding: 'utf8' });
    assert.match(props, /WM_WINDOW_ROLE\(STRING\) = "main"/);
    assert.match(props, /bitmap id # to use for icon: 0x[0-9a-f]+/);
    const before = await session.exec('return [window.innerWidth, window.innerHeight, window.devicePixelRatio];');
    const ctrl = '\uE009';
    const keys = [];
    for (const k of ['=', '+', '-', '0', '=']) keys.push({ type: 'keyDown', value: ctrl }, { type: 'keyDown', value: k }, { type: 'keyUp', value: k }, { type: 'keyUp', value: ctrl });
    await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
    await sleep(300);
    assert.deepEqual(await session.exec('return [window.innerWidth, window.innerHeight, window.devicePixelRatio];'), before);
    assert.deepEqual(before.slice(0, 2), [800, 600]);
  });

  await step('greet and unknown commands answer as the host defines them', async () => {
    assert.deepEqual(await invoke(session, 'greet', { name: 'Ada' }), {
      ok: true,
      value: "Hello, Ada! You've been greeted from C++!",
    });
    const missing = await invoke(session, 'greet', {});
    assert.equal(missing.ok, false);
    assert.equal(missing.type, 'string');
    assert.match(missing.error, /^invalid args `name` for command `greet`/);
    assert.deepEqual(await invoke(session, 'plugin:sql|vacuum', {}), {
      ok: false,
      error: 'command plugin:sql|vacuum not found',
      type: 'string',
    });
    // Arguments that JSON cannot carry, and a raw message that is not text,
    // reject with plain texts too; the page cannot replace the bridge.
    const odd = await session.execAsync(`const done = arguments[0];
      const ipc = window.__TILLWISE_IPC__;
      try { window.__TILLWISE_IPC__ = null; } catch (e) { /* strict pages throw */ }
      const same = window.__TILLWISE_IPC__ === ipc;
      const big = await ipc.invoke('greet', { name: 10n }).catch((e) => [typeof e, e]);
      const raw = await window.webkit.messageHandlers.tillwise.postMessage({ cmd: 'greet' }).catch((e) => String(e.message || e));
      done({ same, big, raw });`);
    assert.equal(odd.same, true);
    assert.equal(odd.big[0], 'string');
    assert.match(odd.big[1], /^invalid arguments for greet: /);
    assert.equal(odd.raw, 'bridge messages must be JSON text');
  });

  await step('the bridge loads sqlite:tillwise.db and creates, inserts and selects', async () => {
    const db = 'sqlite:tillwise.db';
    assert.deepEqual(await invoke(session, 'plugin:sql|load', { db }), { ok: true, value: db });
    const create = await invoke(session, 'plugin:sql|execute', {
      db,
      query: 'CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL)',
      values: [],
    });
    assert.equal(create.ok, true);
    const insert = await invoke(session, 'plugin:sql|execute', {
      db,
      query: 'INSERT INTO products (name, price) VALUES (?, ?), (?, ?)',
      values: ['Indomie Chicken', 1000, 'Peak Milk ₦ tin', 850.5],
    });
    assert.deepEqual(insert, { ok: true, value: [2, 2] });
    const rows = await invoke(session, 'plugin:sql|select', {
      db,
      query: 'SELECT id, name, price FROM products WHERE price > ? ORDER BY id',
      values: [10],
    });
    assert.deepEqual(rows.value, [
      { id: 1, name: 'Indomie Chicken', price: 1000 },
      { id: 2, name: 'Peak Milk ₦ tin', price: 850.5 },
    ]);
    const bad = await invoke(session, 'plugin:sql|execute', { db, query: 'INSERT INTO products (name) VALUES (NULL)', values: [] });
    assert.equal(bad.type, 'string');
    assert.match(bad.error, /^error returned from database:/);
    assert.ok(fs.existsSync(path.join(home, 'config', 'com.norvalinks.tillwise', 'tillwise.db')));
  });

  await step('confirm and prompt show the web view\'s own dialogs', async () => {
    await session.exec(`setTimeout(() => { window.__confirmed = confirm('Delete this sale?'); }, 0);`);
    await sleep(200);
    assert.equal(await session.cmd('GET', '/alert/text'), 'Delete this sale?');
    await session.cmd('POST', '/alert/accept', {});
    assert.equal(await session.exec('return window.__confirmed;'), true);
    await session.exec(`setTimeout(() => { window.__phone = prompt('Phone number?', ''); }, 0);`);
    await sleep(200);
    await session.cmd('POST', '/alert/text', { text: '08012345678' });
    await session.cmd('POST', '/alert/accept', {});
    assert.equal(await session.exec('return window.__phone;'), '08012345678');
  });

  await step('the page calls a cloud API on another origin (CORS) and keeps web storage in the data folder', async () => {
    const r = await session.execAsync(
      `const done = arguments[1];
       fetch(arguments[0], { headers: { authorization: 'Bearer t0ken', 'content-type': 'application/json' } })
         .then((x) => x.json()).then(done, (e) => done({ error: String(e) }));`,
      [`${outsideUrl}api/me`],
    );
    assert.deepEqual(r, { user: { name: 'Ada' }, auth: 'Bearer t0ken' });
    assert.deepEqual(apiOrigins, ['OPTIONS tillwise://localhost', 'GET tillwise://localhost']);
    assert.ok(fs.existsSync(path.join(home, 'data', 'com.norvalinks.tillwise')), 'web storage folder');
  });

  await step('a link with target _blank and window.open leave the view for the system handler', async () => {
    await session.exec(`const a = document.createElement('a'); a.id = 'ext'; a.textContent = 'Open shop site';
      a.href = 'https://example.invalid/shop?ref=till'; a.target = '_blank';
      a.style.cssText = 'position:fixed;top:10px;left:10px;z-index:99;font-size:20px;background:#fff';
      document.body.appendChild(a);`);
    await session.click(await session.find('#ext'));
    const wa = 'https://wa.me/2348012345678?text=Receipt%20%2342';
    await session.exec(`window.open(arguments[0], '_blank');`, [wa]);
    // Ctrl held on a link without a target sends it out as well.
    await session.exec(`const a = document.getElementById('ext'); a.removeAttribute('target'); a.href = 'mailto:shop@example.invalid';`);
    const ext = await session.find('#ext');
    await session.cmd('POST', '/actions', { actions: [
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'keyUp', value: '\uE009' }] },
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pause', duration: 0 },
        { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': ext }, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause', duration: 0 }] },
    ] });
    await session.cmd('DELETE', '/actions').catch(() => {});
    const end = Date.now() + 5000;
    while (opened().length < 3 && Date.now() < end) await sleep(50);
    assert.deepEqual(opened(), ['https://example.invalid/shop?ref=till', wa, 'mailto:shop@example.invalid']);
    assert.match(await session.url(), /^tillwise:\/\/localhost\//);
    await session.exec(`document.getElementById('ext').remove();`);
  });

  await step('a screenshot of the window shows the logo and is saved', async () => {
    // The view paints a moment after the page is complete: retry until the
    // logo's teal is on screen.
    const file = path.join(opts.out, 'window.png');
    const end = Date.now() + 10000;
    let colours = 0;
    do {
      await session.execAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
      const png = Buffer.from(await session.screenshot(), 'base64');
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      fs.writeFileSync(file, png);
      colours = Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }));
    } while (colours < 16 && Date.now() < end && (await sleep(200), true));
    assert.ok(colours >= 16, `the screenshot has only ${colours} colours`);
    const [w, h] = execFileSync('identify', ['-format', '%w %h', file], { encoding: 'utf8' }).split(' ').map(Number);
    assert.deepEqual([w, h], [800, 600]);
  });

  await step('print_html prints a 58 mm receipt to PDF', async () => {
    const r = await invoke(session, 'print_html', { html: receipt });
    assert.deepEqual(r, { ok: true, value: true });
    const pdf = await waitForPdf(pdfDir, 1);
    const size = pdfPageSize(pdf);
    assert.ok(Math.abs(size.width - (58 / 25.4) * 72) < 1, `receipt width ${size.width} pt`);
    assert.equal(size.pages, 1);
    assert.ok(size.height > 100 && size.height < 1000, `receipt height ${size.height} pt`);
    fs.copyFileSync(pdf, path.join(opts.out, 'receipt.pdf'));
    execFileSync('pdftoppm', ['-png', '-r', '200', '-singlefile', pdf, path.join(opts.out, 'receipt')]);
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /MAMA NKECHI STORES/);
    assert.match(text, /Net Amount/);
    // The receipt's own onload print did not run a second time.
    await sleep(500);
    assert.equal(fs.readdirSync(pdfDir).length, 1);

    // window.print() itself cannot be checked here: WebKit ignores it in a
    // view that WebDriver controls. It goes through the same PDF settings.
  });

  await step('localStorage written before a restart is there after it', async () => {
    await session.exec(`localStorage.setItem('tillwise_functional_probe', arguments[0]);`, [stored]);
    await sleep(1500); // WebKit writes local storage to disk in batches
    await session.end();
    session = null;
    session = await Session.start(driver.base, opts.binary);
    await session.waitFor("return document.readyState === 'complete'");
    assert.equal(await session.exec(`return localStorage.getItem('tillwise_functional_probe');`), stored);
    const storage = fs.readdirSync(path.join(home, 'data', 'com.norvalinks.tillwise'), { recursive: true });
    assert.ok(storage.some((f) => /^localstorage\/tillwise_localhost_0\.localstorage$/.test(f)), `local storage kept in the data folder: ${storage}`);
    // The database written in the first run is there too.
    const rows = await invoke(session, 'plugin:sql|select', { db: 'sqlite:tillwise.db', query: 'SELECT count(*) AS n FROM products', values: [] });
    assert.equal(rows.ok, false, 'a new run must load the database first');
    assert.deepEqual((await invoke(session, 'plugin:sql|load', { db: 'sqlite:tillwise.db' })).ok, true);
    const again = await invoke(session, 'plugin:sql|select', { db: 'sqlite:tillwise.db', query: 'SELECT count(*) AS n FROM products', values: [] });
    assert.deepEqual(again.value, [{ n: 2 }]);
  });

  await step('two instances share one database', async () => {
    const second = await startDriver(opts.driver, env);
    try {
      const other = await Session.start(second.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      const db = 'sqlite:tillwise.db';
      assert.equal((await invoke(other, 'plugin:sql|load', { db })).ok, true);
      assert.deepEqual((await invoke(other, 'plugin:sql|execute', { db, query: "INSERT INTO products (name, price) VALUES ('Milo Refill', 1200)", values: [] })).value, [1, 3]);
      const seen = await invoke(session, 'plugin:sql|select', { db, query: 'SELECT name FROM products WHERE id = 3', values: [] });
      assert.deepEqual(seen.value, [{ name: 'Milo Refill' }]);
      await other.end().catch(() => {});
    } finally {
      second.stop();
    }
  });

  await step('without a Secret Service the credential commands reject as unavailable', async () => {
    const bus = await startPrivateBus(home);
    cleanups.push(bus.stop);
    const keyringEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address };
    const d = await startDriver(opts.driver, keyringEnv);
    try {
      const other = await Session.start(d.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      for (const [cmd, args] of [['secret_get', { name: 'cloud_auth_token' }], ['secret_set', { name: 'cloud_auth_token', value: 'x' }],
        ['secret_delete', { name: 'cloud_auth_token' }]]) {
        const r = await invoke(other, cmd, args);
        assert.equal(r.ok, false, cmd);
        assert.equal(r.type, 'string');
        assert.match(r.error, /^credential store unavailable: /, cmd);
      }
      const bad = await invoke(other, 'secret_set', { name: '../token', value: 'x' });
      assert.match(bad.error, /^invalid args `name` for command `secret_set`/);
      await other.end().catch(() => {});
    } finally {
      d.stop();
    }
    keyring.bus = bus;
  });

  await step('a secret set through the bridge is in the keyring after a restart, and delete removes it', async () => {
    const keyringEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, TILLWISE_DEBUG: '1' };
    const daemon = await startUnlockedKeyring(keyringEnv);
    cleanups.push(daemon.stop);
    const token = `tok-${process.pid}-${Date.now()}-secret`;
    const d = await startDriver(opts.driver, keyringEnv, { captureStderr: true });
    try {
      let other = await Session.start(d.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      assert.deepEqual(await invoke(other, 'secret_get', { name: 'cloud_auth_token' }), { ok: true, value: null });
      assert.deepEqual(await invoke(other, 'secret_set', { name: 'cloud_auth_token', value: token }), { ok: true, value: null });
      assert.deepEqual(await invoke(other, 'secret_set', { name: 'other_secret', value: 'kept' }), { ok: true, value: null });
      assert.equal(daemon.lookup('cloud_auth_token'), token, 'the keyring itself holds the value');
      await other.end().catch(() => {});

      other = await Session.start(d.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      assert.deepEqual(await invoke(other, 'secret_get', { name: 'cloud_auth_token' }), { ok: true, value: token });
      assert.deepEqual(await invoke(other, 'secret_delete', { name: 'cloud_auth_token' }), { ok: true, value: true });
      assert.deepEqual(await invoke(other, 'secret_get', { name: 'cloud_auth_token' }), { ok: true, value: null });
      assert.deepEqual(await invoke(other, 'secret_delete', { name: 'cloud_auth_token' }), { ok: true, value: false });
      assert.deepEqual(await invoke(other, 'secret_get', { name: 'other_secret' }), { ok: true, value: 'kept' });
      assert.equal(daemon.lookup('cloud_auth_token'), '');
      await other.end().catch(() => {});
      assert.ok(!d.stderr().includes(token), 'the secret never reaches the program\'s output');
      const onDisk = fs.readdirSync(path.join(home, 'data'), { recursive: true }).filter((f) => fs.statSync(path.join(home, 'data', f)).isFile());
      for (const f of onDisk) assert.ok(!fs.readFileSync(path.join(home, 'data', f)).includes(token), `not in clear in ${f}`);
    } finally {
      d.stop();
    }
  });

  await step('a plain link to another site stays in the view, and that page cannot use the bridge', async () => {
    await session.exec(`const a = document.createElement('a'); a.id = 'plain'; a.textContent = 'Supplier';
      a.href = arguments[0]; a.style.cssText = 'position:fixed;top:40px;left:10px;z-index:99;font-size:20px';
      document.body.appendChild(a);`, [outsideUrl]);
    const before = opened().length;
    await session.click(await session.find('#plain'));
    await session.waitFor("return document.readyState === 'complete' && document.title === 'outside'");
    assert.equal(await session.url(), outsideUrl);
    assert.equal(opened().length, before);
    const r = await invoke(session, 'greet', { name: 'intruder' });
    assert.deepEqual(r, { ok: false, error: 'greet not allowed on this page', type: 'string' });
    const sql = await invoke(session, 'plugin:sql|load', { db: 'sqlite:other.db' });
    assert.equal(sql.error, 'plugin:sql|load not allowed on this page');
    assert.ok(!fs.existsSync(path.join(home, 'config', 'com.norvalinks.tillwise', 'other.db')));
  });

  await step('closing the window ends the program', async () => {
    // WebDriver's "close window" closes the view as the window's close button would.
    await session.cmd('DELETE', '/window').catch(() => {});
    const end = Date.now() + 10000;
    while (programPids().length && Date.now() < end) await sleep(100);
    assert.deepEqual(programPids(), []);
    await session.end().catch(() => {});
    session = null;
  });

  await step('without a PDF folder, print_html opens the system print dialog', async () => {
    const { TILLWISE_PRINT_TO_PDF, ...dialogEnv } = env;
    const second = await startDriver(opts.driver, dialogEnv);
    try {
      const other = await Session.start(second.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      await other.exec(`window.__TILLWISE_IPC__.invoke('print_html', { html: arguments[0] });`, [receipt]);
      const end = Date.now() + 15000;
      let tree = '';
      while (Date.now() < end && !/"Print": \(/.test(tree)) {
        await sleep(200);
        tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
      }
      assert.match(tree, /"Print": \(/, 'a window titled Print');
      assert.equal(fs.readdirSync(pdfDir).length, 1, 'nothing printed behind the dialog');
    } finally {
      // The dialog holds the program in its own loop: end it directly.
      for (const pid of programPids()) process.kill(pid, 'SIGTERM');
      second.stop();
    }
  });

  await step('a crashed web content process ends the program with a fatal message', async () => {
    const third = await startDriver(opts.driver, env, { captureStderr: true });
    try {
      const other = await Session.start(third.base, opts.binary);
      await other.waitFor("return document.readyState === 'complete'");
      const [program] = programPids();
      const children = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
        try {
          const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
          return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === program &&
            fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch { return false; }
      });
      assert.equal(children.length, 1, 'one web content process');
      process.kill(Number(children[0]), 'SIGKILL');
      const end = Date.now() + 10000;
      while (programPids().length && Date.now() < end) await sleep(100);
      assert.deepEqual(programPids(), []);
      assert.match(third.stderr(), /tillwise: fatal: the application failed while running: the web content process crashed/);
    } finally {
      third.stop();
    }
  });
} catch {
  failed = true;
} finally {
  if (session) await session.end().catch(() => {});
  driver.stop();
  outside.close();
  for (const stop of cleanups.reverse()) stop();
}

console.log(`\n${results.filter((r) => r[1] === 'ok').length}/${results.length} steps passed; artefacts in ${opts.out}`);
// WebKit's helper processes outlive the program by a moment; let them go
// before the folder they write into is removed.
for (let end = Date.now() + 5000; programPids(true).length && Date.now() < end; ) await sleep(100);
if (!failed) {
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.log(`could not remove ${home}: ${e.message}`);
  }
} else console.log(`kept ${home} for inspection`);
process.exit(failed ? 1 : 0);
