// What the open window costs while nothing happens, in the real window.
//
// Signs in as the cashier against the seeded demo cloud, waits for the first
// download to finish and the workspace to settle, and then, with nobody
// touching the till, samples the CPU time (utime + stime from
// /proc/<pid>/stat) of every process of the till's tree: the host
// `tillwise` and everything under it (WebKitWebProcess, WebKitNetworkProcess
// and their sandbox helpers). WebKitWebDriver and the X server are not the
// till's and are not counted; the X server is printed beside, for reference.
// Prints, per window, % of one core per process and in total, with the load
// average at its start and end:
//   1. the Dashboard page, IDLE_SECONDS after IDLE_SETTLE seconds of settling,
//      then the 8 s after it is opened again from the Inventory page;
//   2. the POS page with the search box focused (as a cashier leaves it),
//      the first IDLE_SECONDS after the focus: the shop banner still scrolls
//      and the caret is shown until they rest;
//   3. the same page, the next IDLE_SECONDS (at rest).
// Then it photographs the page at rest and checks that the next key still
// lands in the search box.
// With BENCH_NO_TILL_ROUTES=1 the till talks to the cloud through a proxy in
// this process that answers 404 to the till-record routes (/till/audit,
// /till/shifts), as a cloud without them does; the proxy's requests are
// counted and printed per window.
//
// Run by hand (not part of the journeys):
//   cd ui && TILLWISE_BUILD_DIR=../build xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/idle.bench.mjs
// IDLE_SECONDS (default 60), IDLE_SETTLE (default 15). Variables of the
// window itself pass through to it (e.g. TILLWISE_HW_ACCELERATION, see
// host/app/README.md).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import { createHarness, sleep } from './harness.mjs';

const SECONDS = Number(process.env.IDLE_SECONDS || 60);
const SETTLE = Number(process.env.IDLE_SETTLE || 15);
const NO_TILL_ROUTES = process.env.BENCH_NO_TILL_ROUTES === '1';
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat (CLK_TCK on Linux)

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');

/** Every process now: pid → { ppid, comm, ticks }. */
function processes() {
  const all = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    // The command name is in parentheses and may hold spaces; the fields after it are plain.
    const close = stat.lastIndexOf(')');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const fields = stat.slice(close + 2).split(' ');
    all.set(Number(name), { ppid: Number(fields[1]), comm, ticks: Number(fields[11]) + Number(fields[12]) });
  }
  return all;
}

function cmdline(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
  } catch {
    return '';
  }
}

/** The pids of `root` and every process under it. */
function treeOf(all, root) {
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, p] of all) if (p.ppid === tree[i]) tree.push(pid);
  }
  return tree.filter((pid) => all.has(pid));
}

/** The till's host process: the `tillwise` the WebDriver started. */
function tillPid(driverPid) {
  const all = processes();
  const found = treeOf(all, driverPid).find((pid) => all.get(pid).comm === 'tillwise');
  if (!found) throw new Error('the tillwise process was not found under the WebDriver');
  return found;
}

/** The X server of this display, shown beside the till but not counted. */
function xServerPid() {
  const display = process.env.DISPLAY || '';
  for (const [pid, p] of processes()) {
    if (p.comm === 'Xvfb' && cmdline(pid).split(' ').includes(display)) return pid;
  }
  return null;
}

/** Samples the till's tree (re-read at the end, so a process born meanwhile counts from zero) over `seconds`. */
async function sample(title, root, xServer, seconds, requests) {
  const before = processes();
  const loadBefore = load();
  const asked = requests.length;
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const after = processes();
  const loadAfter = load();
  const percent = (pid) => {
    const end = after.get(pid)?.ticks ?? 0;
    const start = before.get(pid)?.ticks ?? 0;
    return ((end - start) / TICKS / elapsed) * 100;
  };
  const rows = treeOf(after, root).map((pid) => ({ pid, comm: after.get(pid).comm, percent: percent(pid) }));
  const total = rows.reduce((sum, r) => sum + r.percent, 0);
  console.log(`\n${title}: ${elapsed.toFixed(1)} s; load average at start ${loadBefore}, at end ${loadAfter}`);
  for (const r of rows) console.log(`  ${String(r.pid).padStart(7)} ${r.comm.padEnd(22)} ${r.percent.toFixed(2).padStart(7)} % of one core`);
  console.log(`  the till in total: ${total.toFixed(2)} % of one core`);
  if (xServer && after.has(xServer)) console.log(`  (the X server, not counted: ${percent(xServer).toFixed(2)} %)`);
  if (NO_TILL_ROUTES) {
    const seen = requests.slice(asked);
    const notOffered = seen.filter((r) => r.startsWith('POST /api/till/')).length;
    console.log(`  requests through the proxy: ${seen.length} (${notOffered} to the till-record routes, answered 404)`);
  }
  return total;
}

/** A proxy to the cloud that answers 404 to the till-record routes; every request is listed. */
async function startProxy(target, requests) {
  const upstream = new URL(target);
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.method === 'POST' && /^\/api\/till\/(audit|shifts)\b/.test(req.url)) {
      req.resume();
      res.writeHead(404, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(JSON.stringify({ message: 'Not Found' }));
      return;
    }
    const forward = http.request(
      { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    forward.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(forward);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/api` };
}

const h = await createHarness('idle-bench');
const requests = [];
let proxy = null;
try {
  if (NO_TILL_ROUTES) {
    proxy = await startProxy(h.cloud.url, requests);
    h.cloud.url = proxy.url;
  }
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  const d = h.till.driver;
  // The first download has finished when the products are in and no sync runs.
  // A download that ends without the catalogue still leaves a workspace to measure (said so); one that never ends does not.
  let seen = { units: 0, syncing: true, error: '' };
  await d
    .wait(async () => {
      const [row] = await h.sql('SELECT COUNT(*) AS n FROM branch_inventories').catch((e) => [{ n: 0, error: String(e) }]);
      const syncing = await d.executeScript('return !!document.querySelector(".header-sync.is-syncing")');
      seen = { units: Number(row.n), syncing, error: row.error ?? '' };
      return seen.units > 0 && !syncing;
    }, 120000)
    .catch(async () => {
      await h.screenshot('first-download');
      if (seen.syncing) throw new Error(`the first download never ended: ${JSON.stringify(seen)}`);
      console.log(`NOTE: the first download ended without the catalogue (${JSON.stringify(seen)}); the workspace is measured as it stands`);
    });
  const root = tillPid(h.driverProcess.pid);
  const xServer = xServerPid();
  console.log(`till ${root}: ${cmdline(root)}`);
  console.log(`window variables: ${Object.entries(process.env).filter(([k]) => /^(TILLWISE_HW|WEBKIT_|GTK_)/.test(k)).map(([k, v]) => `${k}=${v}`).join(' ') || 'none'}`);
  console.log(`${os.cpus().length} cores; ${NO_TILL_ROUTES ? 'a cloud without the till-record routes (proxy)' : 'the demo cloud'}`);
  if (NO_TILL_ROUTES) {
    const notOffered = requests.filter((r) => r.startsWith('POST /api/till/')).length;
    console.log(`requests through the proxy before the windows: ${requests.length} (${notOffered} to the till-record routes, answered 404)`);
  }

  await h.click('Dashboard Overview');
  await d.wait(h.until.elementLocated(h.by.css('.db-page')), 20000);
  await sleep(SETTLE * 1000);
  const figures = [];
  figures.push(['Dashboard', await sample('Dashboard page, nothing happening', root, xServer, SECONDS, requests)]);
  // Opening a page taller than the window: what its drawing costs until it rests (its scrollbar among it).
  await h.click('Stock Inventory');
  await d.wait(h.until.elementLocated(h.by.css('.inv-table tbody tr')), 20000);
  await sleep(3000);
  await h.click('Dashboard Overview');
  await d.wait(h.until.elementLocated(h.by.css('.db-page')), 20000);
  figures.push(['Dashboard opened, 8 s', await sample('the 8 s after the Dashboard page opens again', root, xServer, 8, requests)]);

  await h.click('POS / Transactions');
  const search = await d.wait(h.until.elementLocated(h.by.css('input[aria-label="Search products"]')), 20000);
  // The page may still be settling (its first render moves the focus); the click is repeated until the box holds it.
  const activeLabel = () => d.executeScript('return document.activeElement ? (document.activeElement.getAttribute("aria-label") || document.activeElement.outerHTML.slice(0, 120)) : null');
  await d.wait(async () => {
    if ((await activeLabel()) === 'Search products') return true;
    await search.click();
    await sleep(500);
    return (await activeLabel()) === 'Search products';
  }, 20000).catch(async () => {
    await h.screenshot('search-not-focused');
    throw new Error(`the search box is not focused (${await activeLabel()})`);
  });
  figures.push(['POS, first window', await sample('POS page, search box focused: the first window after the last input', root, xServer, SECONDS, requests)]);
  figures.push(['POS, next window', await sample('POS page, search box focused: the next window', root, xServer, SECONDS, requests)]);
  const atRest = await activeLabel();
  console.log(`\nsummary (% of one core, the till's processes; load ${load()}): ${figures.map(([k, v]) => `${k} ${v.toFixed(2)}`).join('; ')}`);
  console.log(`focus at rest: ${atRest === 'Search products' ? 'the search box' : atRest}`);
  // The page at rest in both themes and sizes. The theme is switched by a script's click, which is no
  // pointer input, so the banner stays at rest. Under Xvfb the captured frame trails the page a moment.
  const toggleTheme = () => d.executeScript('document.querySelector(".header-theme").click()');
  for (const [width, height] of [[1366, 768], [800, 600]]) {
    await d.manage().window().setRect({ width, height, x: 0, y: 0 }).catch(() => undefined);
    for (let i = 0; i < 2; i++) {
      await sleep(1200);
      const theme = await d.executeScript('return document.querySelector(".app-viewport.light-theme") ? "light" : "dark"');
      await h.screenshot(`pos-at-rest-${width}x${height}-${theme}`);
      await toggleTheme();
    }
  }
  // The next key, sent to whatever holds the focus, lands in the search box.
  await d.actions().sendKeys('r').perform();
  await sleep(500);
  const typed = await d.executeScript('const box = document.querySelector(\'input[aria-label="Search products"]\'); return [box.value, document.activeElement === box]');
  console.log(`a key after the rest: the search box holds ${JSON.stringify(typed[0])} and ${typed[1] ? 'has' : 'has not'} the focus`);
} finally {
  await h.close();
  proxy?.server.close();
}
