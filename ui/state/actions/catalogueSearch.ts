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
 */
import { ProductService, type CatalogueItem } from '../../services/productService';
import { store } from '..';
import { addUnit } from '../../domain/cartRules';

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

/** Adds one unit to the cart (a second scan of a unit raises its line); stock warnings go to the activity log. */
export function addToCart(item: CatalogueItem): void {
  const { cart, warning } = addUnit(store().cart, item);
  if (warning) store().logActivity(warning);
  store().setCart(cart);
}

/** Stores the text and searches the catalogue for it; an empty text empties the results. */
export function searchCatalogue(text: string): Promise<void> {
  const seq = ++sequence;
  const s = store();
  s.setSearchText(text);
  if (text.trim() === '') {
    latest = null;
    s.setResults([]);
    s.setSearching(false);
    return Promise.resolve();
  }
  s.setSearching(true);
  const run: SearchRun = { seq, text, done: false, answer: Promise.resolve(null) };
  const started = performance.now();
  run.answer = ProductService.search(text, s.activeBranch).then(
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
  const text = store().searchText;
  const pending = resultsFor(latest, text);
  if (text !== '') clearBox();
  // Scans are added one after the other, in the order their Enter came.
  enterQueue = enterQueue.then(() => addFromEnter(text, pending));
  return enterQueue;
}

async function addFromEnter(text: string, pending: Promise<CatalogueItem[]>): Promise<void> {
  const results = await pending;
  if (results.length === 1) {
    addToCart(results[0]);
    if (text === '') clearBox();
    return;
  }
  const code = text.trim();
  if (code === '') return;
  try {
    const found = await ProductService.findBySku(code, store().activeBranch);
    if (found) {
      addToCart(found);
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

/** A click on a suggestion: add it and empty the box and the results. */
export function pickSuggestion(item: CatalogueItem): void {
  addToCart(item);
  clearBox();
}
