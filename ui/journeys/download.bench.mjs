// The first download of a large shop in the real window: a fresh till signs in
// to a cloud seeded with `--seed-large 20000,200000` (20,000 sellable units,
// 100,000 sales a branch, with customers, credit, repayments, deposits,
// returns, estimates and expenses) and downloads its branch. Prints
//   - the time from the "Sign In to POS" click until the download is complete
//     (the page writes "tillwise_last_sync_timestamp" right before it logs
//     "[Sync] Initial sync completed successfully.");
//   - the peak resident memory of each of the till's processes (the host and
//     its WebKit processes, found under the driver's process tree), sampled
//     every 200 ms during the download;
//   - the load average at the start and at the end;
//   - then, on the same machine right after, the sync benchmark's whole
//     download run (the same merge through the SQL plug-in's stdio runner, in
//     Node) and the ratio of the two.
//
// Run by hand (not part of the journeys), under the heavy lock:
//   cd ui && TILLWISE_BUILD_DIR=../build xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/download.bench.mjs
// BENCH_CLOUD_DB=/tmp/large-cloud.db keeps the seeded cloud file and uses it
// again on the next run (seeding takes minutes); BENCH_SYNC=0 leaves out the
// sync benchmark; SYNC_BENCH_RUNS (default 1) its runs per figure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, createHarness, sleep } from './harness.mjs';

const SEED = '20000,200000';
const SAMPLE_MS = 200;
const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').trim();
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;

/** Every process under `root` (itself included): pid → { name, parent }. */
function processTree(root) {
  const parentOf = new Map();
  const nameOf = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      // pid (comm) state ppid ...; comm may hold spaces and parentheses.
      const close = stat.lastIndexOf(')');
      nameOf.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parentOf.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Map();
  const walk = (pid) => {
    tree.set(pid, nameOf.get(pid) ?? '?');
    for (const [child, parent] of parentOf) if (parent === pid && !tree.has(child)) walk(child);
  };
  if (nameOf.has(root)) walk(root);
  return tree;
}

function rssKb(pid) {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

/** Samples the RSS of every process under `root` until stopped; answers the peak per process (and of their sum). */
function sampleMemory(root) {
  const peaks = new Map(); // "name pid" → kB
  let total = 0;
  let samples = 0;
  const timer = setInterval(() => {
    let sum = 0;
    for (const [pid, name] of processTree(root)) {
      if (name === 'WebKitWebDriver') continue;
      const kb = rssKb(pid);
      sum += kb;
      const key = `${name} ${pid}`;
      peaks.set(key, Math.max(peaks.get(key) ?? 0, kb));
    }
    total = Math.max(total, sum);
    samples += 1;
  }, SAMPLE_MS);
  return () => {
    clearInterval(timer);
    return { peaks, total, samples };
  };
}

/** Puts the large shop in the harness's cloud file: a kept copy when BENCH_CLOUD_DB names one, else a fresh seed. */
async function largeShop(h) {
  await h.cloud.stop();
  const db = path.join(h.home, 'cloud.db');
  for (const f of [db, `${db}-wal`, `${db}-shm`]) fs.rmSync(f, { force: true });
  const kept = process.env.BENCH_CLOUD_DB;
  if (kept && fs.existsSync(kept)) {
    fs.copyFileSync(kept, db);
    h.log(`cloud file copied from ${kept}`);
  } else {
    const started = Date.now();
    const port = new URL(h.cloud.url).port;
    const child = spawn(
      path.join(buildDir, 'cloud', 'tillwise-cloud'),
      ['--host', '127.0.0.1', '--port', port, '--db', db, '--demo-password', h.cloud.password, '--seed-large', SEED],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    await new Promise((resolve, reject) => {
      child.stdout.on('data', (c) => /listening on/.test(String(c)) && resolve());
      child.on('exit', (code) => reject(new Error(`seeding the large shop ended with ${code}`)));
    });
    child.removeAllListeners('exit');
    const gone = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    if ((await Promise.race([gone.then(() => 'gone'), sleep(10000)])) !== 'gone') {
      child.kill('SIGKILL');
      await gone;
    }
    h.log(`cloud seeded with ${SEED} in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    if (kept) fs.copyFileSync(db, kept);
  }
  await h.cloud.start(false);
}

/** The sync benchmark on the same machine: answers its whole-run median in ms, printing its lines. */
function syncBench() {
  return new Promise((resolve, reject) => {
    const child = spawn('npx', ['vitest', 'run', '--config', 'sync/bench/vitest.bench.config.ts'], {
      cwd: uiDir,
      env: { ...process.env, TILLWISE_BUILD_DIR: buildDir, BENCH_UNITS: '20000', BENCH_SALES: '200000', BENCH_RUNS: process.env.SYNC_BENCH_RUNS || '1' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (c) => {
      out += String(c);
    });
    child.on('exit', (code) => {
      for (const line of out.split('\n')) if (line.startsWith('[bench]')) console.log(`  ${line}`);
      const match = /whole download run \(request, parse, merge, recount\): median (\d+) ms/.exec(out);
      if (match) resolve(Number(match[1]));
      else reject(new Error(`the sync benchmark ended with ${code} and no whole-run figure:\n${out.slice(-3000)}`));
    });
  });
}

/** The window's part: answers the time from the click to the download complete, in ms. */
async function windowDownload(h) {
  await largeShop(h);
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const d = h.till.driver;
  await h.waitText('Sign In to Business', 60000);
  await h.click('Sign In to Business');
  await d.wait(h.until.elementLocated(h.by.id('identifier')), 10000);
  await (await d.findElement(h.by.id('identifier'))).sendKeys('cashier@mamankechi.ng');
  await (await d.findElement(h.by.id('password'))).sendKeys(h.cloud.password);
  // The page's own failure lines, so a download that fails says why.
  await d.executeScript(
    'window.__benchErrors = []; const text = (a) => a.map((x) => (x && x.stack) || (typeof x === "object" ? JSON.stringify(x) : String(x))).join(" ");' +
      'for (const level of ["error", "warn", "log"]) { const was = console[level].bind(console); console[level] = (...a) => { const t = text(a); if (level !== "log" || t.startsWith("[Sync]")) window.__benchErrors.push(t.slice(0, 2000)); was(...a); }; }',
  );
  const root = h.driverProcess.pid;
  const loadBefore = load();
  const stopSampling = sampleMemory(root);
  const started = Date.now();
  await h.click('Sign In to POS');
  await d.wait(h.until.elementLocated(h.by.css('.dashboard-layout')), 60000);
  await h.declinePinOffer();
  let lastNote = Date.now();
  for (;;) {
    const state = await d.executeScript(
      'return { done: !!localStorage.getItem("tillwise_last_sync_timestamp"), header: document.querySelector(".header-sync")?.textContent ?? "", errors: window.__benchErrors || [] }',
    );
    if (state.done) break;
    if (state.errors.some((e) => e.includes('Initial sync failed') || e.includes('Initial sync called off'))) {
      throw new Error(`the download did not complete:\n${state.errors.join('\n')}`);
    }
    if (Date.now() - started > 1800000) throw new Error('the download did not finish in 30 minutes');
    if (Date.now() - lastNote > 15000) {
      h.log(`${((Date.now() - started) / 1000).toFixed(0)} s: ${state.header.trim()}`);
      lastNote = Date.now();
    }
    await sleep(250);
  }
  const windowMs = Date.now() - started;
  const { peaks, total, samples } = stopSampling();
  const loadAfter = load();
  const [counts] = await h.sql(
    'SELECT (SELECT COUNT(*) FROM products) AS products, (SELECT COUNT(*) FROM branch_inventories) AS stock, (SELECT COUNT(*) FROM customers) AS customers, ' +
      '(SELECT COUNT(*) FROM sales) AS sales, (SELECT COUNT(*) FROM sale_items) AS lines, (SELECT COUNT(*) FROM sale_returns) AS returns, ' +
      '(SELECT COUNT(*) FROM estimates) AS estimates, (SELECT COUNT(*) FROM credit_payments) AS repayments, (SELECT COUNT(*) FROM customer_deposits) AS deposits, ' +
      '(SELECT COUNT(*) FROM expense_records) AS expenses',
  );
  const failed = await d.executeScript('return document.body.innerText.includes("Sync failed") || document.body.innerText.includes("Unable to connect")');
  console.log(`till after the download: ${JSON.stringify(counts)}${failed ? ' (the page shows a failure)' : ''}`);
  console.log(`first download in the window, "Sign In to POS" to complete: ${(windowMs / 1000).toFixed(1)} s (load before ${loadBefore}; after ${loadAfter})`);
  console.log(`peak resident memory during the download (${samples} samples every ${SAMPLE_MS} ms):`);
  for (const [key, kb] of [...peaks].sort((a, b) => b[1] - a[1])) console.log(`  ${key}: ${mb(kb)}`);
  console.log(`  all the till's processes together: ${mb(total)}`);
  return windowMs;
}

const h = await createHarness('download-bench');
const windowMs = await windowDownload(h).finally(() => h.close());

if (process.env.BENCH_SYNC !== '0') {
  console.log(`sync benchmark on the same machine (load ${load()}):`);
  const wholeRunMs = await syncBench();
  console.log(`window / sync benchmark whole run = ${(windowMs / 1000).toFixed(1)} s / ${(wholeRunMs / 1000).toFixed(1)} s = ${(windowMs / wholeRunMs).toFixed(2)}x (load ${load()})`);
}
