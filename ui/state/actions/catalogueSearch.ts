/**
 * The search box's handlers: search as you type, Enter (one result, else an
 * exact code lookup), and adding a unit to the cart.
 *
 * Every keystroke starts its own search. A barcode scanner types a whole
 * code and Enter within milliseconds, so answers may arrive after newer
 * keystrokes or after the Enter itself; each search carries a sequence
 * number and only the newest one may write the results. Enter works on the
 * text as it stood when Enter was pressed: it empties the box at once (the
 * scanner's next code must not be appended to this one) and waits for that
 * text's own search when one is still answering, so a scan is neither lost
 * nor added twice.
 *
 * A number and "*" in front of the text ("3*", then the scan) add that many
 * of the unit found; the search itself runs on the text after the "*"
 * (domain/quantityPrefix.ts).
 */
import { ProductService, type CatalogueItem } from '../../services/productService';
import { store, useStore } from '..';
import { addUnits, readSearchText } from '../../domain/quantityPrefix';

interface SearchRun {
  seq: number;
  text: string;
  answer: Promise<CatalogueItem[] | null>;
  done: boolean;
}

let sequence = 0;
let latest: SearchRun | null = null;
let enterQueue: Promise<void> = Promise.resolve();

/**
 * Leaves how long the last `name` took in the page's performance timeline
 * (one entry per name, the newest), where a benchmark in the window can
 * read the search's own time beside the time until its answer was drawn.
 */
function noteDuration(name: string, start: number): void {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // A web view without user timing simply keeps no figure.
  }
}

/** Adds a unit to the cart, `quantity` of it (a second scan of a unit raises its line); stock warnings go to the activity log. */
export function addToCart(item: CatalogueItem, quantity = 1): void {
  const { cart, warning } = addUnits(store().cart, item, quantity);
  if (warning) store().logActivity(warning);
  store().setCart(cart);
}

/** Stores the text and searches the catalogue for it; an empty text empties the results. */
export function searchCatalogue(text: string): Promise<void> {
  const seq = ++sequence;
  const s = store();
  s.setSearchText(text);
  const term = readSearchText(text).term;
  if (term.trim() === '') {
    latest = null;
    s.setResults([]);
    s.setSearching(false);
    return Promise.resolve();
  }
  s.setSearching(true);
  const run: SearchRun = { seq, text, done: false, answer: Promise.resolve(null) };
  const started = performance.now();
  run.answer = ProductService.search(term, s.activeBranch).then(
    (items) => {
      noteDuration('ProductService.search', started);
      if (seq === sequence) store().setResults(items);
      return items;
    },
    (error) => {
      console.error('POS search failed:', error);
      return null;
    },
  );
  latest = run;
  return run.answer.then(() => {
    run.done = true;
    if (seq === sequence) store().setSearching(false);
  });
}

/** Empties the box and the results; answers to searches already on their way are ignored. */
function clearBox(): void {
  sequence++;
  latest = null;
  store().setSearchText('');
  store().setResults([]);
  store().setSearching(false);
}

/** The results that belong to `text`: its own search's answer when that is still on its way. */
async function resultsFor(run: SearchRun | null, text: string): Promise<CatalogueItem[]> {
  if (run && run.text === text && !run.done) {
    const answer = await run.answer;
    if (answer) return answer;
  }
  return store().results;
}

/**
 * Enter in the search box: add the single result, else the unit whose code
 * equals the text. The box is emptied at once, so that a scanner's next code
 * starts in an empty box; when no unit is found the text (and its results)
 * come back, unless something new has been typed meanwhile. Other keys do
 * nothing.
 */
export function handleSearchKey(key: string): Promise<void> {
  if (key !== 'Enter') return Promise.resolve();
  followCheckout();
  const text = store().searchText;
  const pending = resultsFor(latest, text);
  if (text !== '') clearBox();
  // Scans are added one after the other, in the order their Enter came.
  enterQueue = enterQueue.then(() => addFromEnter(text, pending));
  return enterQueue;
}

/**
 * A scan that arrived while the focus was elsewhere on the POS page (or the
 * receipt window was open): the code goes to the lookup as if it had been
 * typed into the search box and Enter pressed, after any scan still being
 * added. A bare quantity waiting in the box ("3*") applies to it. The box
 * keeps other text typed there; a code that finds nothing is left in the box.
 */
export function addScannedCode(code: string): Promise<void> {
  followCheckout();
  const boxed = store().searchText;
  const waiting = readSearchText(boxed);
  const text = waiting.hasQuantity && waiting.term.trim() === '' ? `${boxed.trim()}${code}` : code;
  if (text !== code) clearBox();
  const pending = ProductService.search(readSearchText(text).term, store().activeBranch).catch((error: unknown) => {
    console.error('POS search failed:', error);
    return [] as CatalogueItem[];
  });
  enterQueue = enterQueue.then(() => addFromEnter(text, pending));
  return enterQueue;
}

/**
 * Whether the running checkout has emptied the cart it records yet. The
 * checkout empties the cart only after it has recorded it and opened the
 * receipt, so a unit added before that would be lost with it; one added
 * after that starts the next sale. Followed through the store from the
 * first scan on.
 */
let cartResetSinceSubmit = true;
let followingCheckout = false;

function followCheckout(): void {
  if (followingCheckout) return;
  followingCheckout = true;
  const now = store();
  cartResetSinceSubmit = !(now.checkout.processing && now.cart.length > 0);
  useStore.subscribe((state, previous) => {
    if (state.checkout.processing && !previous.checkout.processing) cartResetSinceSubmit = state.cart.length === 0;
    else if (state.checkout.processing && state.cart.length === 0) cartResetSinceSubmit = true;
  });
}

/** Resolves once no checkout is between its start and the moment it empties the cart (see above). */
function checkoutSettled(): Promise<void> {
  followCheckout();
  const busy = () => store().checkout.processing && !cartResetSinceSubmit;
  if (!busy()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useStore.subscribe(() => {
      if (busy()) return;
      stop();
      resolve();
    });
  });
}

async function addFromEnter(text: string, pending: Promise<CatalogueItem[]>): Promise<void> {
  const results = await pending;
  const { quantity, term } = readSearchText(text);
  if (results.length === 1) {
    await checkoutSettled();
    addToCart(results[0], quantity);
    if (text === '') clearBox();
    return;
  }
  const code = term.trim();
  if (code === '') {
    if (text !== '' && store().searchText === '') store().setSearchText(text);
    return;
  }
  try {
    const found = await ProductService.findBySku(code, store().activeBranch);
    if (found) {
      await checkoutSettled();
      addToCart(found, quantity);
      return;
    }
  } catch (error) {
    console.error('SKU lookup failed:', error);
  }
  if (store().searchText === '') {
    store().setSearchText(text);
    store().setResults(results);
  }
}

/**
 * Resolves once every code scanned so far has been looked up and added (or
 * found nothing). A checkout, hold or resume pressed right after a scan
 * waits for it: the scanned unit belongs to the sale it records or holds.
 * A code scanned after the press is not waited for.
 */
export function scansSettled(): Promise<void> {
  return enterQueue;
}

/** A click on a suggestion: add it and empty the box and the results. */
export function pickSuggestion(item: CatalogueItem): void {
  addToCart(item, readSearchText(store().searchText).quantity);
  clearBox();
}
