// A five-line cash sale by keyboard beside the same sale by pointer, in the
// real window: five runs of each, taken in turns (keyboard, pointer, ...) so
// both meet the same load. Each run starts on the POS page ready for a sale
// (empty cart, the focus in the search) and ends when it is ready again
// (sale recorded, receipt closed, cart empty, the focus back in the search).
// Both scan the same five codes with the scanner (WebDriver's send keys to
// the focused element); then
//   keyboard: F3 (CASH), F12 (submit), Enter (close the receipt);
//   pointer:  a click on CASH, on "SUBMIT COMPLETED SALE" and on "Close",
//             each after moving the pointer there.
// Printed: the cashier's keystrokes and pointer clicks, the scanner's keys,
// the median and the spread of the times, and the load average before and
// after. WebDriver moves the pointer in no time, so the pointer's times hold
// none of a hand's travel to the mouse and across the screen.
//
// Run by hand (not part of the journeys):
//   cd ui && TILLWISE_BUILD_DIR=../build xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- node journeys/keyboard.bench.mjs
// BENCH_RUNS (default 5) sets the runs of each; BENCH_SIZE (default 1366x768) the window.
import assert from 'node:assert/strict';
import os from 'node:os';
import { createHarness } from './harness.mjs';
import { Key, declinePinOffer, pointerEvents, press, scanKeys, watchPointer } from './lib/keys.mjs';
import { SEARCH, receiptShown, stockedUnits } from './lib/sell.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const [WIDTH, HEIGHT] = (process.env.BENCH_SIZE || '1366x768').split('x').map(Number);
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(', ');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const h = await createHarness('keyboard-bench');
try {
  await h.startTill({ width: WIDTH, height: HEIGHT });
  await h.useCloud();
  await h.signIn('cashier@mamankechi.ng');
  await declinePinOffer(h);
  const d = h.till.driver;
  const units = (await stockedUnits(h, 5)).slice(0, 5);
  await h.click('POS / Transactions');
  await d.wait(h.until.elementLocated(h.by.css(SEARCH)), 10000);
  await d.wait(async () => !(await d.executeScript('return !!document.querySelector(".header-sync.is-syncing")')), 120000, 'the first sync never ended');

  const ready = () =>
    d.executeScript(
      "return document.activeElement && document.activeElement.id === 'pos-search' && document.querySelectorAll('.cart-table tbody tr').length === 0 && !document.querySelector('.receipt-window') && !document.querySelector('.submit-button[disabled]')",
    );
  const waitReady = () => d.wait(ready, 30000, 'the POS never became ready for the next sale');
  const lines = () => d.executeScript("return document.querySelectorAll('.cart-table tbody tr').length");
  const scanFive = async () => {
    for (const [i, unit] of units.entries()) {
      await scanKeys(h, unit.sku);
      await d.wait(async () => (await lines()) === i + 1, 15000, `line ${i + 1} never came`);
    }
  };
  const scannerKeys = units.reduce((n, u) => n + u.sku.length + 1, 0);
  const waitReceipt = () => d.wait(async () => await receiptShown(h), 30000, 'no receipt');
  const clickOn = async (xpath) => {
    const el = await d.findElement(h.by.xpath(xpath));
    await d.actions().move({ origin: el }).click().perform();
  };

  let scanned = 0;
  const keyboard = async () => {
    await scanFive();
    scanned = Date.now();
    await press(h, Key.F3);
    await press(h, Key.F12);
    await waitReceipt();
    await press(h, Key.ENTER);
    return { keys: 3, clicks: 0 };
  };
  const pointer = async () => {
    await scanFive();
    scanned = Date.now();
    await clickOn("//div[contains(@class,'channel-grid')]/button[normalize-space(text())='CASH']");
    await clickOn("//button[contains(@class,'submit-button')]");
    await waitReceipt();
    await clickOn("//div[contains(@class,'receipt-actions')]/button[normalize-space(text())='Close']");
    return { keys: 0, clicks: 3 };
  };

  const times = { keyboard: [], pointer: [] };
  const payTimes = { keyboard: [], pointer: [] };
  const counts = {};
  const loadBefore = load();
  const [{ before }] = await h.sql('SELECT COUNT(*) AS before FROM sales');
  for (let run = 0; run < RUNS; run++) {
    for (const [name, sale] of [['keyboard', keyboard], ['pointer', pointer]]) {
      await waitReady();
      await h.sleep(1500);
      await watchPointer(h);
      const t0 = Date.now();
      counts[name] = await sale();
      await waitReady();
      times[name].push(Date.now() - t0);
      payTimes[name].push(Date.now() - scanned);
      counts[name].pointerEvents = await pointerEvents(h);
    }
  }
  const [{ after }] = await h.sql('SELECT COUNT(*) AS after FROM sales');
  assert.equal(after - before, RUNS * 2, 'every run recorded one sale');
  assert.equal(counts.keyboard.pointerEvents, 0, 'the keyboard sale used the pointer');
  assert.ok(counts.pointer.pointerEvents > 0, 'the pointer sale made no pointer event');

  console.log(`five-line cash sale at ${WIDTH}x${HEIGHT}, ${RUNS} runs each, taken in turns`);
  console.log(`load average before: ${loadBefore}; after: ${load()}`);
  for (const name of ['keyboard', 'pointer']) {
    const t = times[name];
    console.log(
      `${name.padEnd(8)}: median ${(median(t) / 1000).toFixed(2)} s (min ${(Math.min(...t) / 1000).toFixed(2)}, max ${(Math.max(...t) / 1000).toFixed(2)}; ` +
        `runs ${t.map((x) => (x / 1000).toFixed(2)).join(', ')}); cashier keystrokes ${counts[name].keys}, pointer clicks ${counts[name].clicks} ` +
        `(pointer events seen ${counts[name].pointerEvents}); scanner keys ${scannerKeys}`,
    );
    const p = payTimes[name];
    console.log(`${''.padEnd(8)}  of which paying, submitting and closing the receipt: median ${(median(p) / 1000).toFixed(2)} s (runs ${p.map((x) => (x / 1000).toFixed(2)).join(', ')})`);
  }
} finally {
  await h.close();
}
