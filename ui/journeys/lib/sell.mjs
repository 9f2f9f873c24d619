// Selling steps shared by the journeys and the crash program: scanning a code
// into the POS search box, choosing a payment channel, and submitting a sale
// through to its receipt window (printed to a PDF) and closing it again.
import fs from 'node:fs';
import { By, Key } from 'selenium-webdriver';

export const SEARCH = 'input[aria-label="Search products"]';

const RECEIPT = 'TILLWISE POS RECEIPT';

/** The printed receipts so far (the harness sends every print to a PDF in h.pdfDir). */
export function printedReceipts(h) {
  return fs.readdirSync(h.pdfDir).filter((f) => f.endsWith('.pdf')).sort();
}

/** Types a code and Enter into the product search in one burst, as a barcode scanner does. */
export async function scan(h, code) {
  const box = await h.till.driver.findElement(h.by.css(SEARCH));
  await box.click();
  await box.sendKeys(code + Key.ENTER);
}

/** Picks a payment channel by its exact caption (the sidebar also holds a "POS" text) and waits until it is the chosen one. */
export async function channel(h, label) {
  const d = h.till.driver;
  const button = await d.findElement(h.by.xpath(`//div[contains(@class,'channel-grid')]/button[normalize-space(.)=${JSON.stringify(label)}]`));
  await h.clickElement(button);
  await d.wait(async () => (await button.getAttribute('aria-pressed')) === 'true', 5000, `${label} was not chosen`);
}

/** Whether the receipt window is open. */
export function receiptShown(h) {
  return h.till.driver.executeScript('return document.body.innerText.includes(arguments[0])', RECEIPT);
}

/**
 * Clicks a submit button, accepts the question if one is asked, waits for the
 * receipt window and its printed receipt, then closes the window with `key`
 * (Escape, or Enter) and waits until it is gone.
 */
export async function submitSale(h, button = 'SUBMIT COMPLETED SALE', key = Key.ESCAPE) {
  const d = h.till.driver;
  const printedBefore = printedReceipts(h).length;
  // The submit button stays disabled while the previous sale finishes
  // recording; a click then does nothing, so wait until it takes one.
  const xpath = `//button[contains(normalize-space(.), ${JSON.stringify(button)})]`;
  const target = await d.wait(async () => {
    for (const candidate of await d.findElements(By.xpath(xpath))) {
      if ((await candidate.isDisplayed()) && (await candidate.isEnabled())) return candidate;
    }
    return null;
  }, 15000, `the "${button}" button never became ready`);
  await h.clickElement(target);
  try {
    const alert = await d.wait(h.until.alertIsPresent(), 1500);
    h.log(`confirmation: ${await alert.getText()}`);
    await alert.accept();
  } catch {
    // No question asked.
  }
  await h.waitText(RECEIPT, 30000);
  await d.wait(() => printedReceipts(h).length > printedBefore, 15000, 'the receipt window never printed');
  await d.actions().sendKeys(key).perform();
  await d.wait(async () => !(await receiptShown(h)), 10000, 'the receipt window stayed open');
}

/**
 * Waits until the workspace's download has brought `count` standard units with
 * a code, a price and more than 20 on the shelf, and answers them
 * ({ id, name, sku, price }) in id order.
 */
export async function stockedUnits(h, count) {
  let units = [];
  await h.till.driver.wait(async () => {
    units = await h.sql(
      "SELECT p.id, p.name, p.sku, bi.selling_price AS price FROM products p JOIN branch_inventories bi ON bi.product_id = p.id " +
        "WHERE p.type = 'standard' AND p.sku IS NOT NULL AND bi.quantity > 20 AND bi.selling_price > 0 GROUP BY p.id ORDER BY p.id LIMIT ?",
      [count],
    ).catch(() => []);
    return units.length >= count;
  }, 60000, 'the catalogue never arrived');
  return units;
}
