/**
 * The POS page's keyboard: the keys of domain/keyMap.ts, and scans that
 * land anywhere on the page.
 *
 * One listener on the window, ahead of every other handler (capture), sees
 * each key press:
 *
 * - It follows the rhythm of printable keys (domain/scanBurst.ts). A burst
 *   that Enter ends as a scan, typed while the focus was not in the product
 *   search (a quantity, discount or note field, a button, nothing) or while
 *   the receipt window (or the held sales, or the list of keys) was open,
 *   goes to the catalogue lookup: the field it was typed into gets back the
 *   text it had before the burst, the window closes first, the Enter goes no
 *   further, and the focus returns to the search. Keys typed by hand, and
 *   scans into the search box itself, go where they always went.
 * - While the receipt window is open, keys typed into a field behind it are
 *   kept out of that field; the receipt window's own keys (Enter, Escape)
 *   are its own.
 * - The command keys run their command. While a window is open over the
 *   page only Escape (and the key that opened the window) act.
 */
import { useEffect, useRef } from 'react';
import { stepLine } from '../../domain/cartRules';
import { CHANNEL_COMMANDS, TYPE_COMMANDS, commandFor, capOf, type PosCommand } from '../../domain/keyMap';
import { endsScan, extendBurst, isModifierOnly, isPrintable, type Burst } from '../../domain/scanBurst';
import { store, type TransactionType } from '../../state';
import { addScannedCode, searchCatalogue } from '../../state/actions/catalogueSearch';
import { recordCheckout } from '../../state/actions/checkout';
import { holdSale, loadHeldSales } from '../../state/actions/heldSales';
import { unitKeyOf } from '../../state/slices/posKeys';
import { SEARCH_ID, focusSearch, isTextEntry } from './focus';

/** The index of the cart line the line keys act on: the line holding the focus, else the chosen one, else the last. */
export function targetLine(): number {
  const { cart, chosenLine } = store();
  if (cart.length === 0) return -1;
  const row = document.activeElement?.closest<HTMLElement>('tr[data-unit-key]');
  const key = row?.dataset.unitKey ?? chosenLine;
  if (key) {
    const index = cart.findIndex((line) => unitKeyOf(line.product) === key);
    if (index >= 0) return index;
  }
  return cart.length - 1;
}

function rowOf(index: number): HTMLElement | null {
  const line = store().cart[index];
  if (!line) return null;
  return document.querySelector<HTMLElement>(`tr[data-unit-key="${unitKeyOf(line.product)}"]`);
}

/** Puts back the text a field held before the burst typed into it (through the field's own input event, so the store follows). */
function restoreField(element: Element | null, before: string): void {
  if (!(element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) || !element.isConnected) return;
  if (element.value === before) return;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')?.set;
  setter?.call(element, before);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

/** The windows this page knows and handles keys for; any other window over the page keeps every key to itself. */
const KNOWN_WINDOWS = '.receipt-window, .held-window, .key-help, .customer-picker';

/** Whether a window the page does not know is open over it (the registration, a payment receipt, the shell's own windows). */
function otherWindowOpen(): boolean {
  return [...document.querySelectorAll('[role="dialog"]')].some((dialog) => !dialog.matches(KNOWN_WINDOWS));
}

/** Whether any window is open over the page. */
function windowOpen(): boolean {
  const s = store();
  return s.receipt !== null || s.paymentReceipt !== null || s.registrationOpenFrom !== null || s.posWindow !== null || otherWindowOpen();
}

/** Escape: the window on top closes, else the search empties, else the focus goes back to the search, else the chosen line is let go. */
function stepBack(): boolean {
  const s = store();
  if (s.posWindow) {
    s.setPosWindow(null);
    return true;
  }
  if (s.registrationOpenFrom) {
    s.closeRegistration();
    return true;
  }
  if (otherWindowOpen()) return false;
  if (s.searchText !== '') {
    void searchCatalogue('');
    focusSearch();
    return true;
  }
  if (document.activeElement?.id !== SEARCH_ID) {
    focusSearch();
    return true;
  }
  if (s.chosenLine) {
    s.setChosenLine(null);
    return true;
  }
  return false;
}

/** Runs a command; answers whether it did something with the key. */
function run(command: PosCommand, pendingType: React.MutableRefObject<{ type: TransactionType; at: number } | null>): boolean {
  const s = store();
  if (command === 'back') return stepBack();
  // The key that opened one of the page's windows closes it again; otherwise a window open over the page takes no keys but Escape.
  if (command === 'help' && s.posWindow === 'keys') {
    s.setPosWindow(null);
    return true;
  }
  if (command === 'held' && s.posWindow === 'held') {
    s.setPosWindow(null);
    return true;
  }
  if (windowOpen()) return false;
  if (command === 'help') {
    s.setPosWindow('keys');
    return true;
  }
  if (command === 'held') {
    void loadHeldSales();
    s.setPosWindow('held');
    return true;
  }

  if (command in CHANNEL_COMMANDS) {
    const method = CHANNEL_COMMANDS[command as keyof typeof CHANNEL_COMMANDS];
    if (s.transactionType === 'estimate') {
      s.showToast('An estimate takes no payment channel.', 'info');
      return true;
    }
    if (s.transactionType === 'return' && method === 'multiple') {
      s.showToast('A return is refunded through one channel; SPLIT is for sales.', 'info');
      return true;
    }
    s.setPaymentMethod(method);
    // The channel's own field takes the focus: the down payment of a credit sale, the first split amount.
    if (s.transactionType === 'sales' && (method === 'credit' || method === 'multiple')) {
      requestAnimationFrame(() => document.querySelector<HTMLInputElement>(method === 'credit' ? '.channel-extra input' : '.split-grid input')?.focus());
    }
    return true;
  }
  if (command in TYPE_COMMANDS) {
    const type = TYPE_COMMANDS[command as keyof typeof TYPE_COMMANDS];
    if (type === s.transactionType) return true;
    // The tabs empty the cart; by key that takes a second press, so a slip of the hand never drops a sale.
    const now = performance.now();
    const pending = pendingType.current;
    if (s.cart.length > 0 && !(pending && pending.type === type && now - pending.at < 4000)) {
      pendingType.current = { type, at: now };
      const word = type === 'return' ? 'Returns' : type === 'estimate' ? 'Estimates' : 'Sales';
      s.showToast(`${capOf(command)} again switches to ${word} and empties the cart (${s.cart.length} ${s.cart.length === 1 ? 'line' : 'lines'}). F10 holds the sale instead.`, 'warning');
      return true;
    }
    pendingType.current = null;
    s.setTransactionType(type);
    return true;
  }
  switch (command) {
    case 'search':
      focusSearch(true);
      return true;
    case 'submit':
      void recordCheckout();
      return true;
    case 'hold':
      void holdSale();
      return true;
    case 'customer':
      s.setPosWindow('customers');
      return true;
    case 'note':
      document.getElementById('checkout-note')?.focus();
      return true;
    default:
      return runLineCommand(command);
  }
}

function runLineCommand(command: PosCommand): boolean {
  const s = store();
  const index = targetLine();
  if (index < 0) {
    s.showToast('The cart is empty.', 'info');
    return true;
  }
  const line = s.cart[index];
  const key = unitKeyOf(line.product);
  switch (command) {
    case 'linePrevious':
    case 'lineNext': {
      const next = Math.min(s.cart.length - 1, Math.max(0, index + (command === 'lineNext' ? 1 : -1)));
      s.setChosenLine(unitKeyOf(s.cart[next].product));
      // The focus leaves a row it was in, so that the chosen line is the one the keys act on.
      if (document.activeElement?.closest('tr[data-unit-key]')) focusSearch();
      requestAnimationFrame(() => rowOf(next)?.scrollIntoView?.({ block: 'nearest' }));
      return true;
    }
    case 'lineMore':
    case 'lineLess':
      s.setChosenLine(key);
      s.setCart((cart) => stepLine(cart, index, command === 'lineMore' ? 1 : -1));
      return true;
    case 'lineRemove':
      s.setCart((cart) => cart.filter((_, i) => i !== index));
      s.setChosenLine(null);
      if (document.activeElement === document.body || !document.activeElement?.isConnected) focusSearch();
      return true;
    case 'lineQuantity': {
      s.setChosenLine(key);
      const field = rowOf(index)?.querySelector<HTMLInputElement>('.qty-control input');
      field?.focus();
      field?.select();
      return true;
    }
    default:
      return false;
  }
}

interface ScanState {
  burst: Burst | null;
  /** Where the focus was when the burst began, and what that field held then. */
  target: Element | null;
  before: string;
}

/** The key's own time: when the system saw it (the event's time stamp), else now. */
const timeOf = (event: KeyboardEvent) => (event.timeStamp > 0 ? event.timeStamp : performance.now());

/** Installs the POS page's key handling while the page is shown. */
export function usePosKeys(): void {
  const pendingType = useRef<{ type: TransactionType; at: number } | null>(null);
  useEffect(() => {
    const scan: ScanState = { burst: null, target: null, before: '' };

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.isComposing || event.defaultPrevented) return;
      if (isModifierOnly(event.key)) return;
      const now = timeOf(event);
      const s = store();
      const active = document.activeElement;

      if (isPrintable(event)) {
        const burst = extendBurst(scan.burst, event.key, now);
        if (burst.text.length === 1) {
          scan.target = active;
          scan.before = active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement ? active.value : '';
        }
        scan.burst = burst;
        // Behind the receipt window nothing is typed into the page.
        if (s.receipt !== null && isTextEntry(active) && !active?.closest('[role="dialog"]')) {
          event.preventDefault();
          return;
        }
        if (commandFor(event, isTextEntry(active)) === 'help' && run('help', pendingType)) event.preventDefault();
        return;
      }

      if (event.key === 'Enter' && !event.altKey && !event.ctrlKey && !event.metaKey) {
        const burst = scan.burst;
        scan.burst = null;
        const fromSearch = scan.target instanceof HTMLElement && scan.target.id === SEARCH_ID;
        const receiptOpen = s.receipt !== null;
        // Scans go to the lookup from the page and from the windows that step aside for them; the customer
        // picker and the registration keep what is typed into them.
        const ownWindow = s.posWindow === 'held' || s.posWindow === 'keys';
        const routed =
          burst !== null &&
          endsScan(burst, now) &&
          s.posWindow !== 'customers' &&
          s.registrationOpenFrom === null &&
          s.paymentReceipt === null &&
          !otherWindowOpen() &&
          (!fromSearch || receiptOpen || ownWindow);
        if (!routed) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (!fromSearch) restoreField(scan.target, scan.before);
        if (receiptOpen) s.setReceipt(null);
        if (ownWindow) s.setPosWindow(null);
        void addScannedCode(burst.text);
        focusSearch();
        return;
      }
      scan.burst = null;

      if (s.receipt !== null || s.paymentReceipt !== null) return;
      if (otherWindowOpen() && !s.registrationOpenFrom) return;
      const command = commandFor(event, isTextEntry(active));
      if (!command) return;
      if (run(command, pendingType)) {
        event.preventDefault();
        event.stopPropagation();
      }
    };

    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);
}
