// Shift steps shared by the shifts journey and the shift kill test: rows of
// the till's side file, signing in past the quick-sign-in offer, the Shifts
// page, and the X report's paper as text.
import { typeOver } from './customers.mjs';

/** Rows of the till's side file ("tillwise-till.db"), through the page's bridge. */
export async function sideSql(h, query, values = []) {
  const answer = await h.till.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const call = (cmd, args) => window.__TILLWISE_IPC__.invoke(cmd, args);
     call('plugin:sql|load', { db: 'sqlite:tillwise-till.db' })
       .then(() => call('plugin:sql|select', { db: 'sqlite:tillwise-till.db', query: arguments[0], values: arguments[1] }))
       .then((rows) => done({ rows }), (e) => done({ error: String(e && e.message || e) }));`,
    query,
    values,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.rows;
}

/** Says "Not now" when the till offers a quick-sign-in PIN (it may not). */
export function declinePinOffer(h) {
  return h.declinePinOffer(3000);
}

/** Signs in through the sign-in screen, past the PIN offer (the harness's sign-in says "Not now"). */
export async function signInQuietly(h, email) {
  await h.signIn(email);
}

export async function openShiftsPage(h) {
  await h.click('Shifts & Cash');
  await h.waitText('Cash Drawer Shifts');
}

/** Types into the input whose accessible name is `label` (the count windows name each field). */
export async function fillLabelled(h, label, text) {
  await typeOver(await h.till.driver.findElement(h.by.css(`input[aria-label=${JSON.stringify(label)}]`)), text);
}

/** Opens the person's shift with a float typed as one amount; waits until it is open. */
export async function openShiftWithAmount(h, amount) {
  const d = h.till.driver;
  await h.waitText('Open your shift');
  await d.findElement(h.by.xpath("//div[@aria-label='Float: how to count']/button[normalize-space(.)='One amount']")).click();
  await fillLabelled(h, 'Float: amount counted', String(amount));
  await h.click('Open Shift');
  await h.waitText('Your shift is open');
}

/** Shows the X report of the person's open shift and answers the paper's text; closes the window again. */
export async function xReportText(h) {
  const d = h.till.driver;
  await h.click('X Report');
  await h.waitText('X Report · shift in progress');
  const text = await d.wait(
    async () => d.executeScript("const f = document.querySelector('iframe.sh-paper-frame'); return f && f.contentDocument && f.contentDocument.body ? f.contentDocument.body.innerText : ''"),
    10000,
    'the X report never showed',
  );
  await h.clickElement(await d.findElement(h.by.xpath("//div[@role='dialog']//button[normalize-space(.)='Close']")));
  return text;
}

/** A printed amount (₦12,150 or ₦12,150.5) after `label` in a report's text, as a number. */
export function amountAfter(text, label) {
  const found = new RegExp(`${label}\\s*₦([\\d,]+(?:\\.\\d+)?)`).exec(text);
  if (!found) throw new Error(`no "${label}" amount in: ${text}`);
  return Number(found[1].replace(/,/g, ''));
}
