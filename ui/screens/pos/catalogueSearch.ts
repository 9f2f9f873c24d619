/**
 * The search box's handlers: search as you type, Enter (one result, else an
 * exact code lookup), and adding a unit to the cart.
 *
 * Every keystroke starts its own search. A barcode scanner types a whole
 * code and Enter within milliseconds, so answers may arrive after newer
 * keystrokes or after the Enter itself; each search carries a sequence
 * number and only the newest one may write the results. Enter works on the
 * text as it stood when Enter was pressed: it waits for that text's own
 * search when one is still answering, so a scan is neither lost nor added
 * twice, and it clears the box only when nothing new has been typed since.
 */
import { ProductService, type CatalogueItem } from '../../services/productService';
import { store } from '../../shell/store';
import { addUnit } from './cartRules';

interface SearchRun {
  seq: number;
  text: string;
  answer: Promise<CatalogueItem[] | null>;
  done: boolean;
}

let sequence = 0;
let latest: SearchRun | null = null;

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
  run.answer = ProductService.search(text, s.activeBranch).then(
    (items) => {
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

/** Empties the box and the results unless newer text has been typed since `text`. */
function clearIfUnchanged(text: string): void {
  if (store().searchText !== text) return;
  sequence++;
  latest = null;
  store().setSearchText('');
  store().setResults([]);
  store().setSearching(false);
}

/** The results that belong to `text`: its own search's answer when that is still on its way. */
async function resultsFor(text: string): Promise<CatalogueItem[]> {
  const run = latest;
  if (run && run.text === text && !run.done) {
    const answer = await run.answer;
    if (answer) return answer;
  }
  return store().results;
}

/** Enter in the search box: add the single result, else the unit whose code equals the text. Other keys do nothing. */
export async function handleSearchKey(key: string): Promise<void> {
  if (key !== 'Enter') return;
  const text = store().searchText;
  const results = await resultsFor(text);
  if (results.length === 1) {
    addToCart(results[0]);
    clearIfUnchanged(text);
    return;
  }
  const code = text.trim();
  if (code === '') return;
  try {
    const found = await ProductService.findBySku(code, store().activeBranch);
    if (found) {
      addToCart(found);
      clearIfUnchanged(text);
    }
  } catch (error) {
    console.error('SKU lookup failed:', error);
  }
}

/** A click on a suggestion: add it and empty the box and the results. */
export function pickSuggestion(item: CatalogueItem): void {
  addToCart(item);
  clearIfUnchanged(store().searchText);
}
