// Working the till by keyboard and scanner in the real window, through
// WebDriver's key actions only: keys and chords to whatever has the focus,
// a scanner's burst (a code and Enter typed back to back), Tab until the
// focus reaches an element, and a watch that counts pointer events so a
// journey can show that none were used.
import { Key } from 'selenium-webdriver';

export { Key };

/** Presses keys one after the other on whatever has the focus. */
export async function press(h, ...keys) {
  await h.till.driver.actions().sendKeys(...keys).perform();
}

/** Presses `key` while `modifier` (Key.ALT, Key.SHIFT, ...) is held. */
export async function chord(h, modifier, key) {
  await h.till.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
}

/**
 * A barcode scanner: the code and Enter in one burst, to whatever has the
 * focus. WebDriver's send keys to the focused element hands the window every
 * key at once, as a scanner's keys arrive (each key's time stamp is when it
 * was sent, however long the page takes to handle the one before), where key
 * actions wait for each key to be handled before sending the next.
 */
export async function scanKeys(h, code) {
  await h.till.driver.switchTo().activeElement().sendKeys(code + Key.ENTER);
}

/** What has the focus, as a short description. */
export function focused(h) {
  return h.till.driver.executeScript(`const e = document.activeElement;
    return e ? (e.getAttribute('aria-label') || e.id || e.textContent.trim().slice(0, 40) || e.tagName) : '';`);
}

/**
 * Presses Tab until `test` (a script returning true for the focused element,
 * given as `arguments[0]`) holds; answers how many presses it took.
 */
export async function tabTo(h, test, max = 60) {
  const d = h.till.driver;
  for (let n = 1; n <= max; n++) {
    await press(h, Key.TAB);
    if (await d.executeScript(`return ((e) => { ${test} })(document.activeElement)`)) return n;
  }
  throw new Error(`Tab never reached the element (${test})`);
}

/** Starts counting the pointer's events on the page (mouse and pointer presses, clicks that a pointer made). */
export async function watchPointer(h) {
  await h.till.driver.executeScript(`
    window.__pointerEvents = 0;
    if (!window.__pointerWatch) {
      window.__pointerWatch = true;
      for (const type of ['pointerdown', 'mousedown', 'mouseup', 'pointerup', 'wheel']) {
        window.addEventListener(type, () => { window.__pointerEvents += 1; }, true);
      }
      window.addEventListener('click', (e) => { if (e.detail > 0) window.__pointerEvents += 1; }, true);
    }`);
}

/** The pointer's events since `watchPointer`. */
export function pointerEvents(h) {
  return h.till.driver.executeScript('return window.__pointerEvents || 0');
}

/**
 * Closes the offer to set a PIN that follows a sign-in with e-mail and
 * password, when it comes ("Not now"); waits a moment for it first.
 */
export function declinePinOffer(h, ms = 4000) {
  return h.declinePinOffer(ms);
}
