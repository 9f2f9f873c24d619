/**
 * The POS page's keys: one table that says which key does what, read by the
 * page's key handler, by the key caps drawn on the buttons and by the help
 * window. Pure: a key press comes in as its `key`, `code` and modifiers.
 *
 * Keys left alone: the ones the till swallows for itself (F5, Ctrl+R,
 * Ctrl+Shift+I; state/session/listeners.ts), and the ones the web view
 * keeps for fields and moving the focus (typing, Tab, Shift+Tab, Enter and
 * Space on a button). What is bound: the function keys F1–F12 except F5,
 * Alt with a letter or an arrow, Escape, and "?" outside text fields.
 */

/** What a key asks the POS page to do. */
export type PosCommand =
  | 'help'
  | 'search'
  | 'cash'
  | 'pos'
  | 'transfer'
  | 'credit'
  | 'deposit'
  | 'split'
  | 'hold'
  | 'held'
  | 'submit'
  | 'sales'
  | 'returns'
  | 'estimates'
  | 'customer'
  | 'note'
  | 'linePrevious'
  | 'lineNext'
  | 'lineMore'
  | 'lineLess'
  | 'lineQuantity'
  | 'lineRemove'
  | 'back';

/** A key with its modifiers; `key` is compared without case, `code` (when given) as an alternative. */
export interface Chord {
  key: string;
  code?: string;
  alt?: boolean;
  ctrl?: boolean;
  shift?: boolean;
}

export type KeyGroup = 'Find and add' | 'Cart line' | 'Checkout' | 'Windows';

export interface KeyBinding {
  command: PosCommand;
  /** The chords that run the command; the first is the one shown. */
  chords: Chord[];
  /** The key cap's text. */
  cap: string;
  /** What the help window says the key does. */
  label: string;
  group: KeyGroup;
  /** True when the key also works while the cashier types in a text field (function keys, Alt chords, Escape). */
  inFields: boolean;
}

const alt = (key: string, code?: string): Chord => ({ key, code, alt: true });

export const KEY_BINDINGS: readonly KeyBinding[] = [
  { command: 'search', chords: [{ key: 'F2' }], cap: 'F2', label: 'Go to the product search', group: 'Find and add', inFields: true },
  { command: 'cash', chords: [{ key: 'F3' }], cap: 'F3', label: 'Pay (or refund) by CASH', group: 'Checkout', inFields: true },
  { command: 'pos', chords: [{ key: 'F4' }], cap: 'F4', label: 'Pay (or refund) by POS card', group: 'Checkout', inFields: true },
  { command: 'transfer', chords: [{ key: 'F6' }], cap: 'F6', label: 'Pay (or refund) by TRANSFER', group: 'Checkout', inFields: true },
  { command: 'credit', chords: [{ key: 'F7' }], cap: 'F7', label: 'Sell on CREDIT', group: 'Checkout', inFields: true },
  { command: 'deposit', chords: [{ key: 'F8' }], cap: 'F8', label: "Pay from the customer's DEPOSIT", group: 'Checkout', inFields: true },
  { command: 'split', chords: [{ key: 'F9' }], cap: 'F9', label: 'SPLIT the payment (sales)', group: 'Checkout', inFields: true },
  { command: 'hold', chords: [{ key: 'F10' }], cap: 'F10', label: 'Hold this sale and start a new one', group: 'Checkout', inFields: true },
  { command: 'held', chords: [{ key: 'F11' }], cap: 'F11', label: 'Held sales: resume one', group: 'Windows', inFields: true },
  { command: 'submit', chords: [{ key: 'F12' }], cap: 'F12', label: 'Submit the transaction', group: 'Checkout', inFields: true },
  { command: 'sales', chords: [alt('s', 'KeyS')], cap: 'Alt+S', label: 'Transaction type: Sales', group: 'Checkout', inFields: true },
  { command: 'returns', chords: [alt('r', 'KeyR')], cap: 'Alt+R', label: 'Transaction type: Returns', group: 'Checkout', inFields: true },
  { command: 'estimates', chords: [alt('e', 'KeyE')], cap: 'Alt+E', label: 'Transaction type: Estimates', group: 'Checkout', inFields: true },
  { command: 'customer', chords: [alt('c', 'KeyC')], cap: 'Alt+C', label: 'Choose the customer', group: 'Checkout', inFields: true },
  { command: 'note', chords: [alt('n', 'KeyN')], cap: 'Alt+N', label: 'Write the note', group: 'Checkout', inFields: true },
  { command: 'linePrevious', chords: [alt('ArrowUp')], cap: 'Alt+↑', label: 'Choose the cart line above', group: 'Cart line', inFields: true },
  { command: 'lineNext', chords: [alt('ArrowDown')], cap: 'Alt+↓', label: 'Choose the cart line below', group: 'Cart line', inFields: true },
  {
    command: 'lineMore',
    chords: [alt('=', 'Equal'), alt('+', 'NumpadAdd')],
    cap: 'Alt+=',
    label: 'One more of the chosen line (the last one unless chosen)',
    group: 'Cart line',
    inFields: true,
  },
  {
    command: 'lineLess',
    chords: [alt('-', 'Minus'), alt('-', 'NumpadSubtract')],
    cap: 'Alt+−',
    label: 'One less of the chosen line (none left removes it)',
    group: 'Cart line',
    inFields: true,
  },
  { command: 'lineQuantity', chords: [alt('q', 'KeyQ')], cap: 'Alt+Q', label: "Type the chosen line's quantity (Enter goes back to the search)", group: 'Cart line', inFields: true },
  { command: 'lineRemove', chords: [alt('x', 'KeyX'), alt('Delete')], cap: 'Alt+X', label: 'Remove the chosen line', group: 'Cart line', inFields: true },
  { command: 'help', chords: [{ key: 'F1' }, { key: '?', shift: true }], cap: 'F1', label: 'This list of keys ("?" works too, outside text fields)', group: 'Windows', inFields: true },
  { command: 'back', chords: [{ key: 'Escape' }], cap: 'Esc', label: 'Back: close the window on top, else empty the search', group: 'Windows', inFields: true },
];

/**
 * The keys that are not keys of the page's table but are typed or pressed in
 * the search box, shown in the help window beside the table.
 */
export const SEARCH_KEYS: ReadonlyArray<readonly [cap: string, label: string]> = [
  ['↑ ↓', 'Move through the suggestions'],
  ['Enter', 'Add the highlighted suggestion, the only match, or the unit whose code was typed or scanned'],
  ['3*', 'A number and * before a scan or a search adds that many (3* then the scan adds 3)'],
  ['***', 'The whole list'],
];

/**
 * Chords the page never binds: the till swallows the first three
 * (state/session/listeners.ts), Ctrl+L locks the till (shell/stages), and
 * Tab moves the focus.
 */
export const RESERVED_CHORDS: readonly Chord[] = [
  { key: 'F5' },
  { key: 'r', ctrl: true },
  { key: 'I', ctrl: true, shift: true },
  { key: 'l', ctrl: true },
  { key: 'Tab' },
  { key: 'Tab', shift: true },
];

/** A key press as the page sees it. */
export interface KeyPress {
  key: string;
  code?: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

function matches(chord: Chord, press: KeyPress): boolean {
  if (!!chord.alt !== !!press.altKey || !!chord.ctrl !== !!press.ctrlKey || press.metaKey) return false;
  const sameKey = chord.key.toLowerCase() === press.key.toLowerCase() || (chord.code !== undefined && chord.code === press.code);
  if (!sameKey) return false;
  // Shift matters for the function keys and Escape (Shift+F3 is not F3); a
  // printable key's own shift ("?" is Shift+/, "+" is Shift+=) does not.
  if (press.key.length > 1 && chord.key.length > 1) return !!chord.shift === !!press.shiftKey;
  return true;
}

/**
 * The command for a key press, or null. `typing` says the focus is in a text
 * field: there only the keys that cannot be typed run commands ("?" types).
 */
export function commandFor(press: KeyPress, typing: boolean): PosCommand | null {
  for (const binding of KEY_BINDINGS) {
    for (const chord of binding.chords) {
      if (!matches(chord, press)) continue;
      const printable = chord.key.length === 1 && !chord.alt && !chord.ctrl;
      if (typing && (printable || !binding.inFields)) return null;
      return binding.command;
    }
  }
  return null;
}

/** The key cap of a command ('' when it has none). */
export function capOf(command: PosCommand): string {
  return KEY_BINDINGS.find((b) => b.command === command)?.cap ?? '';
}

/** The chord in the `aria-keyshortcuts` form ("Alt+S", "F3"). */
export function shortcutOf(command: PosCommand): string {
  const binding = KEY_BINDINGS.find((b) => b.command === command);
  if (!binding) return '';
  return binding.chords
    .map((c) => [c.ctrl ? 'Control' : '', c.alt ? 'Alt' : '', c.shift && c.key.length > 1 ? 'Shift' : '', c.key.length === 1 ? c.key.toUpperCase() : c.key].filter(Boolean).join('+'))
    .join(' ');
}

/** The channel each channel key chooses. */
export const CHANNEL_COMMANDS = {
  cash: 'cash',
  pos: 'pos',
  transfer: 'transfer',
  credit: 'credit',
  deposit: 'deposit',
  split: 'multiple',
} as const satisfies Partial<Record<PosCommand, string>>;

/** The transaction type each type key chooses. */
export const TYPE_COMMANDS = {
  sales: 'sales',
  returns: 'return',
  estimates: 'estimate',
} as const satisfies Partial<Record<PosCommand, string>>;
