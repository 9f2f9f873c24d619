// Window benchmark (prints figures, asserts nothing): bridge round trips
// measured in the page, a 1,000-row select, cold start to the first frame
// with content beside a blank WebKitGTK window, resident memory of all the
// program's processes, and the binary's size.
//
// Usage: node window_bench.mjs --binary <tillwise> --blank <tillwise_blank_webview>
//                              --driver <WebKitWebDriver> --out <dir> [--starts N]
// Run inside an X server and a D-Bus session. performance.now() in WebKit
// ticks in whole milliseconds, so sub-millisecond round trips are measured
// as the mean of batches of 100 sequential calls (0.01 ms resolution), and
// percentiles are taken over those batch means. SQL and `greet` batches
// alternate, so a busy machine slows both alike; the difference of each pair
// is reported too. `--starts 0` skips the start-up runs.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Session, sleep, startDriver } from '../tests/functional/webdriver.mjs';

const opts = Object.fromEntries(
  process.argv.slice(2).reduce((acc, v, i, all) => (i % 2 === 0 ? [...acc, [v.replace(/^--/, ''), all[i + 1]]] : acc), []),
);
const starts = Number(opts.starts ?? 7);
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tillwise-bench-'));
const stamp = path.join(home, 'exec-stamp');
// The driver launches this wrapper, which notes the exec time and becomes the program.
const wrapper = path.join(home, 'launch.sh');
fs.writeFileSync(wrapper, '#!/bin/sh\ndate +%s%N > "$BENCH_STAMP"\nexec "$BENCH_TARGET" "$@"\n', { mode: 0o755 });

const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const median = (v) => pct(v, 50);
const fmt = (n, d = 3) => Number(n).toFixed(d);

function processTree(rootPid) {
  const parents = new Map();
  for (const p of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parents.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i++) for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  return tree;
}
function memoryOf(pids) {
  let rss = 0, pss = 0;
  const names = [];
  for (const pid of pids) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      rss += Number(status.match(/VmRSS:\s+(\d+)/)?.[1] || 0);
      pss += Number(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/Pss:\s+(\d+)/)?.[1] || 0);
      names.push(status.match(/Name:\s+(\S+)/)[1]);
    } catch { /* gone */ }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, names };
}
function findProgram(binary) {
  const real = fs.realpathSync(binary);
  for (const p of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      if (fs.readlinkSync(`/proc/${p}/exe`) === real &&
          fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(p);
    } catch { /* not ours */ }
  }
  return null;
}

const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_CACHE_HOME: path.join(home, 'cache'),
  TILLWISE_AUTOMATION: '1',
  TILLWISE_FIRST_FRAME_PROBE: '1',
  BENCH_STAMP: stamp,
};

async function coldStart(driver, target) {
  const s = await Session.start(driver.base, wrapper, []);
  const frame = await s.waitFor('return window.__TILLWISE_FIRST_FRAME__ || 0', 30000);
  const execMs = Number(fs.readFileSync(stamp, 'utf8').trim()) / 1e6;
  return { session: s, ms: frame - execMs };
}

const report = [];
const line = (label, value) => { report.push(`${label.padEnd(48)} ${value}`); console.log(report.at(-1)); };

// Start-up: alternate the two programs so background load hits both alike.
const startTimes = { tillwise: [], blank: [] };
for (let i = 0; i < starts; i++) {
  for (const [name, target] of [['tillwise', opts.binary], ['blank', opts.blank]]) {
    const driver = await startDriver(opts.driver, { ...env, BENCH_TARGET: target });
    try {
      const { session, ms } = await coldStart(driver, target);
      startTimes[name].push(ms);
      await session.end().catch(() => {});
    } finally {
      driver.stop();
    }
    await sleep(300);
  }
}

const driver = await startDriver(opts.driver, { ...env, BENCH_TARGET: opts.binary });
try {
  const { session } = await coldStart(driver, opts.binary);
  await sleep(2000);
  const memory = memoryOf(processTree(findProgram(opts.binary)));

  const figures = await session.execAsync(`
    const done = arguments[0];
    const ipc = window.__TILLWISE_IPC__;
    const db = 'sqlite:bench.db';
    const q = (query, values = []) => ipc.invoke('plugin:sql|select', { db, query, values });
    (async () => {
      await ipc.invoke('plugin:sql|load', { db });
      await ipc.invoke('plugin:sql|execute', { db, query: 'DROP TABLE IF EXISTS items', values: [] });
      await ipc.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER, sku TEXT)', values: [] });
      await ipc.invoke('plugin:sql|execute', { db, query: "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO items SELECT i, 'Item number ' || i, i * 12.5, i % 37, 'SKU-' || printf('%06d', i) FROM n", values: [] });
      for (let i = 0; i < 200; i++) await q('SELECT price FROM items WHERE id = ?', [i + 1]); // warm up
      const batchOf = async (fn, b) => { const t = performance.now(); for (let i = 0; i < 100; i++) await fn(b * 100 + i); return (performance.now() - t) / 100; };
      const sql = (i) => q('SELECT price FROM items WHERE id = ?', [(i % 1000) + 1]);
      const greet = () => ipc.invoke('greet', { name: 'bench' });
      const seqSql = [], seqGreet = [], seqDiff = [];
      for (let b = 0; b < 60; b++) {
        const first = b % 2 === 0;
        const a = await batchOf(first ? sql : greet, b);
        const c = await batchOf(first ? greet : sql, b);
        const [s, g] = first ? [a, c] : [c, a];
        seqSql.push(s); seqGreet.push(g); seqDiff.push(s - g);
      }
      const seqSqlTotal = seqSql.reduce((x, y) => x + y, 0) * 100;
      const t0 = performance.now();
      const lat = await Promise.all(Array.from({ length: 1000 }, (_, i) => q('SELECT price FROM items WHERE id = ?', [i + 1]).then(() => performance.now() - t0)));
      const concurrentTotal = performance.now() - t0;
      const big = [];
      let rows = 0;
      for (let r = 0; r < 20; r++) { const t = performance.now(); rows = (await q('SELECT * FROM items')).length; big.push(performance.now() - t); }
      done({ seqSql, seqSqlTotal, seqGreet, seqDiff, lat, concurrentTotal, big, rows });
    })().catch((e) => done({ error: String(e) }));`);
  if (figures.error) throw new Error(figures.error);

  line('round trip, 6,000 sequential SELECTs  p50 / p95', `${fmt(pct(figures.seqSql, 50))} / ${fmt(pct(figures.seqSql, 95))} ms (batch means of 100); mean ${fmt(figures.seqSqlTotal / 6000)} ms`);
  line('round trip, 6,000 sequential greet    p50 / p95', `${fmt(pct(figures.seqGreet, 50))} / ${fmt(pct(figures.seqGreet, 95))} ms (bridge without SQL)`);
  line('SELECT minus greet, paired batches    p50 / p95', `${fmt(pct(figures.seqDiff, 50))} / ${fmt(pct(figures.seqDiff, 95))} ms (target: p50 within 0.050 ms)`);
  line('1,000 concurrent SELECTs latency      p50 / p95', `${fmt(pct(figures.lat, 50), 1)} / ${fmt(pct(figures.lat, 95), 1)} ms; all done in ${fmt(figures.concurrentTotal, 1)} ms (${fmt(figures.concurrentTotal / 1000)} ms/call)`);
  line(`select of ${figures.rows} rows (5 columns)            median / p95`, `${fmt(median(figures.big), 1)} / ${fmt(pct(figures.big, 95), 1)} ms`);
  if (starts > 0) line('cold start to first frame, tillwise   median', `${fmt(median(startTimes.tillwise), 0)} ms (runs: ${startTimes.tillwise.map((v) => fmt(v, 0)).join(', ')})`);
  if (starts > 0) line('cold start to first frame, blank view median', `${fmt(median(startTimes.blank), 0)} ms (runs: ${startTimes.blank.map((v) => fmt(v, 0)).join(', ')})`);
  if (starts > 0) line('start-up ratio tillwise / blank (median, best)', `${fmt(median(startTimes.tillwise) / median(startTimes.blank), 2)}, ${fmt(Math.min(...startTimes.tillwise) / Math.min(...startTimes.blank), 2)}`);
  line(`memory after start (${memory.names.join(', ')})`, `RSS ${fmt(memory.rssMiB, 1)} MiB, PSS ${fmt(memory.pssMiB, 1)} MiB`);
  const stripped = path.join(home, 'tillwise.stripped');
  execFileSync('strip', ['-o', stripped, opts.binary]);
  line('binary size (as built / stripped)', `${fmt(fs.statSync(opts.binary).size / 1048576, 2)} / ${fmt(fs.statSync(stripped).size / 1048576, 2)} MiB`);
  await session.end().catch(() => {});
} finally {
  driver.stop();
}

// The same memory figure for the blank WebKitGTK window, as the yardstick.
const blankDriver = await startDriver(opts.driver, { ...env, BENCH_TARGET: opts.blank });
try {
  const { session } = await coldStart(blankDriver, opts.blank);
  await sleep(2000);
  const memory = memoryOf(processTree(findProgram(opts.blank)));
  line('memory after start, blank WebKitGTK window', `RSS ${fmt(memory.rssMiB, 1)} MiB, PSS ${fmt(memory.pssMiB, 1)} MiB`);
  await session.end().catch(() => {});
} finally {
  blankDriver.stop();
}
line('machine load average (1 min)', fmt(os.loadavg()[0], 2));
if (opts.out) fs.writeFileSync(path.join(opts.out, 'window_bench.txt'), report.join('\n') + '\n');
fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
