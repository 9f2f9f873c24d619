// Customer steps shared by the journeys: the labelled fields of the till's
// windows, registering a customer through the open registration window, the
// directory's row of one customer, and a sync through the header's button.
import { Key } from 'selenium-webdriver';

/** The input or select of the open window whose label caption starts with `caption`. */
export function dialogField(h, caption) {
  return h.till.driver.findElement(
    h.by.xpath(`//div[@role='dialog']//label[span[starts-with(normalize-space(.), ${JSON.stringify(caption)})]]//*[self::input or self::select]`),
  );
}

/** Types `text` over whatever the field holds (React keeps its own copy of the value: select all, delete, type). */
export async function typeOver(el, text) {
  await el.sendKeys(Key.CONTROL, 'a');
  await el.sendKeys(Key.BACK_SPACE);
  await el.sendKeys(text);
}

/** Clicks the submit button of the open window. */
export async function submitDialog(h) {
  const button = await h.till.driver.findElement(h.by.xpath("//div[@role='dialog']//button[@type='submit']"));
  await h.clickElement(button);
}

/**
 * Fills the registration window (already open, from the POS or the
 * directory) and submits it; waits until the till's database holds the
 * customer and the window has closed. Answers the row ({ id, local_uuid }).
 */
export async function registerCustomer(h, { name, phone, creditLimit = '' }) {
  const d = h.till.driver;
  await h.waitText('Register New Customer Profile');
  await (await dialogField(h, 'Customer Name')).sendKeys(name);
  await (await dialogField(h, 'Phone Number')).sendKeys(phone);
  if (creditLimit !== '') await (await dialogField(h, 'Credit Limit')).sendKeys(String(creditLimit));
  await submitDialog(h);
  let row = null;
  await d.wait(async () => {
    [row] = await h.sql('SELECT id, local_uuid FROM customers WHERE phone = ?', [phone]);
    return !!row;
  }, 20000, `the registration of ${name} never reached the database`);
  await d.wait(
    async () => !(await d.executeScript("return [...document.querySelectorAll('[role=dialog]')].some(w => w.innerText.includes('Register New Customer Profile'))")),
    10000,
    'the registration window stayed open',
  );
  return row;
}

/** Waits until the customer registered under `localUuid` holds its cloud id (a positive one); answers it. */
export async function cloudIdOf(h, localUuid, ms = 60000) {
  let id = null;
  await h.till.driver.wait(async () => {
    const [row] = await h.sql('SELECT id FROM customers WHERE local_uuid = ?', [localUuid]);
    id = row ? row.id : null;
    return id !== null && id > 0;
  }, ms, () => `the customer ${localUuid} never got its cloud id (id ${id})`);
  return id;
}

/** The directory row (a <tr>) of the customer named `name`, after searching the directory for it. */
export async function directoryRow(h, name) {
  const d = h.till.driver;
  const search = await d.wait(h.until.elementLocated(h.by.css('input[aria-label="Search customers"]')), 10000);
  await typeOver(search, name);
  const xpath = `//table[contains(@class,'cu-table')]//tr[.//button[contains(@class,'cu-link') and normalize-space(.)=${JSON.stringify(name)}]]`;
  return d.wait(async () => {
    const rows = await d.findElements(h.by.xpath(xpath));
    return rows.length === 1 ? rows[0] : null;
  }, 15000, `the directory never listed ${name} once`);
}

/** Whether the header's sync is running. */
const syncing = (d) => d.executeScript('return !!document.querySelector(".header-sync.is-syncing")');
/** The header's queue badge ('' when none). */
export const queueBadge = (d) => d.executeScript("const b = document.querySelector('.header-sync .sync-badge'); return b ? b.innerText : ''");

/** Waits until no sync runs. */
export async function syncIdle(h, ms = 60000) {
  const d = h.till.driver;
  await d.wait(async () => !(await syncing(d)), ms, 'the sync never ended');
}

/**
 * Presses the header's sync (upload, then download) once no sync runs, and
 * again whenever a sync has ended with records still queued, until one has
 * ended with nothing queued.
 */
export async function syncByHeader(h, ms = 120000) {
  const d = h.till.driver;
  let presses = 0;
  await d.wait(
    async () => {
      if (await syncing(d)) return false;
      if (presses > 0 && (await queueBadge(d)) === '') return true;
      // The press goes to the button itself: a notification may lie over it.
      await d.executeScript('document.querySelector(".header-sync").click()');
      presses += 1;
      await h.sleep(1000);
      return false;
    },
    ms,
    'the header\'s sync never ended with an empty queue',
  );
}

/** "₦1,234.50" as the till shows money. */
export const money = (n) => '₦' + Number(n).toLocaleString('en-NG', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** The number in a money text ("₦1,234.50" → 1234.5). */
export const amountIn = (text) => Number(String(text).replace(/[^\d.-]/g, ''));
