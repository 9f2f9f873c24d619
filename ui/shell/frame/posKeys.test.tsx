/**
 * The POS page as the shell puts it together (search, cart, checkout panel,
 * history card and the windows over the workspace), worked by keys and scans
 * alone, against the real SQL plug-in. Keys are typed with user-event: with
 * no delay between them a run of keys arrives like a scanner's, with 90 ms
 * or more like a person's.
 */
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { KEY_BINDINGS } from '../../domain/keyMap';
import { syncEngine } from '../../sync/syncService';
import { resetStoreForTests, store, useStore } from '../../state';
import { isBlockedKey } from '../../state/session/listeners';
import { addInventory, addProduct, countOf, useTill } from '../../test-support/till';
import { PAGES } from './pages';
import { WorkspaceDialogs } from './WorkspaceDialogs';

const printHtml = vi.hoisted(() => vi.fn(async (_html: string) => true));
vi.mock('../../data/printing', () => ({ printHtml }));

useTill({ quiet: true });

beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  printHtml.mockClear();
  localStorage.clear();
  resetStoreForTests();
  const side = await getTillDatabase();
  await side.execute('DELETE FROM held_sales');
  useStore.setState({ activeBranch: 1, user: { id: 3, name: 'Ada', usertype: 'admin', business_id: 1 } });
  await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Rice Big Bag', sku: 'R100' });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 20, selling_price: 1500 });
  await addProduct({ id: 3, name: 'Beans', sku: 'BEAN7' });
  await addInventory({ branch_id: 1, product_id: 3, quantity: 9, selling_price: 500 });
});

const Pos = PAGES['POS / Transactions'];

async function renderPos(delay: number | null = null) {
  const user = userEvent.setup({ delay });
  render(
    <>
      <Pos />
      <WorkspaceDialogs />
    </>,
  );
  await waitFor(() => expect(store().catalogue).toHaveLength(3));
  const box = screen.getByRole('combobox', { name: 'Search products' });
  box.focus();
  return { user, box };
}

const lines = () => store().cart.map((l) => [l.product.displayName, l.quantity]);
const messages = () => store().notifications.map((n) => n.message);

/** A scanner: the code and Enter with no time between the keys (after a moment's pause, as a hand moves the scanner). */
async function scan(code: string) {
  await new Promise((r) => setTimeout(r, 120));
  await userEvent.setup({ delay: null }).keyboard(`${code}{Enter}`);
}

describe('keys for every step of a sale', () => {
  it('finds, adds, pays by cash, submits and closes the receipt without the pointer', async () => {
    const { user, box } = await renderPos();
    await user.type(box, 'R1{Enter}');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1]]));
    // The arrow keys point at a suggestion; Enter adds that one.
    await user.type(box, 'ric');
    await screen.findByText('Rice Big Bag');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(box).toHaveAttribute('aria-activedescendant', 'pos-suggestion-1');
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Rice Big Bag');
    // Past the last it goes round to the first, and back.
    await user.keyboard('{ArrowDown}');
    expect(box).toHaveAttribute('aria-activedescendant', 'pos-suggestion-0');
    await user.keyboard('{ArrowUp}{Enter}');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1], ['Rice Big Bag', 1]]));
    // A quantity and * before a scan or a search adds that many.
    await user.type(box, '3*');
    expect(screen.getByText('Quantity 3: scan or search the item to add 3 of it.')).toBeInTheDocument();
    await scan('BEAN7');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1], ['Rice Big Bag', 1], ['Beans', 3]]));
    await user.type(box, '2*bea');
    await screen.findByText('Adds 2 of the one chosen');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1], ['Rice Big Bag', 1], ['Beans', 5]]));
    await user.type(box, '***');
    await waitFor(() => expect(document.querySelectorAll('.suggestion')).toHaveLength(3));

    await user.keyboard('{Escape}');
    expect(box).toHaveValue('');
    await user.keyboard('{F3}');
    expect(screen.getByRole('button', { name: 'CASH' })).toHaveAttribute('aria-pressed', 'true');
    await user.keyboard('{F12}');
    const receipt = await screen.findByRole('dialog', { name: 'Receipt' });
    expect(await countOf('sales')).toBe(1);
    expect(within(receipt).getByRole('button', { name: 'Close' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(box).toHaveFocus());
    expect(store().cart).toEqual([]);
  });

  it('chooses, raises, lowers, types and removes cart lines by key, the last line unless one is chosen', async () => {
    const { user, box } = await renderPos();
    for (const code of ['R1', 'R100', 'BEAN7']) await scan(code);
    await waitFor(() => expect(lines()).toHaveLength(3));
    const marked = () => document.querySelector('tr.target-line .cart-item-name')?.textContent;
    expect(marked()).toBe('Beans');
    await user.keyboard('{Alt>}={/Alt}{Alt>}={/Alt}');
    expect(lines()).toEqual([['Rice', 1], ['Rice Big Bag', 1], ['Beans', 3]]);
    await user.keyboard('{Alt>}{ArrowUp}{ArrowUp}{/Alt}');
    expect(marked()).toBe('Rice');
    expect(screen.getByLabelText('Keys for line 1')).toHaveTextContent('Line 1: Rice');
    await user.keyboard('{Alt>}q{/Alt}');
    const field = screen.getByRole('textbox', { name: 'Quantity of Rice' });
    expect(field).toHaveFocus();
    await user.keyboard('4{Enter}');
    expect(box).toHaveFocus();
    expect(lines()[0]).toEqual(['Rice', '4']);
    await user.keyboard('{Alt>}-{/Alt}');
    expect(lines()[0]).toEqual(['Rice', 3]);
    await user.keyboard('{Alt>}{ArrowDown}{/Alt}{Alt>}x{/Alt}');
    expect(lines()).toEqual([['Rice', 3], ['Beans', 3]]);
    // Removing the chosen line makes the last line the one the keys act on.
    expect(marked()).toBe('Beans');
    await user.keyboard('{Alt>}-{/Alt}{Alt>}-{/Alt}{Alt>}-{/Alt}');
    expect(lines()).toEqual([['Rice', 3]]);
    // A new line becomes the one the keys act on.
    await user.keyboard('{Alt>}{ArrowUp}{/Alt}');
    await scan('R100');
    await waitFor(() => expect(marked()).toBe('Rice Big Bag'));
  });

  it('switches the type by key only on a second press while the cart has lines, and refuses channels the type has not', async () => {
    const { user } = await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toHaveLength(1));
    await user.keyboard('{Alt>}r{/Alt}');
    expect(store().transactionType).toBe('sales');
    expect(messages()).toEqual(['Alt+R again switches to Returns and empties the cart (1 line). F10 holds the sale instead.']);
    await user.keyboard('{Alt>}r{/Alt}');
    expect(store().transactionType).toBe('return');
    expect(store().cart).toEqual([]);
    await user.keyboard('{F9}');
    expect(store().checkout.paymentMethod).toBe('');
    await user.keyboard('{F8}');
    expect(store().checkout.paymentMethod).toBe('deposit');
    await user.keyboard('{Alt>}e{/Alt}{F3}');
    expect(store().transactionType).toBe('estimate');
    expect(messages()).toContain('An estimate takes no payment channel.');
    await user.keyboard('{Alt>}s{/Alt}{F7}');
    expect(store().checkout.paymentMethod).toBe('credit');
    // The credit sale's down payment takes the focus, and F9 the first split amount.
    await waitFor(() => expect(screen.getByRole('spinbutton', { name: 'Down Payment' })).toHaveFocus());
    await user.keyboard('{F9}');
    await waitFor(() => expect(document.querySelector('.split-grid input')).toHaveFocus());
  });

  it('steps back with Escape: the window on top, then the search text, then back to the search', async () => {
    const { user, box } = await renderPos();
    await user.keyboard('{Alt>}c{/Alt}');
    expect(screen.getByRole('dialog', { name: 'Select Customer Profile' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    // "?" typed into the search is text; outside a text field it opens the keys.
    await user.type(box, 'a?');
    expect(box).toHaveValue('a?');
    expect(store().posWindow).toBeNull();
    await user.keyboard('{Escape}');
    expect(box).toHaveValue('');
    await user.keyboard('{Alt>}n{/Alt}');
    expect(screen.getByRole('textbox', { name: /NOTE/ })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(box).toHaveFocus();
    screen.getByRole('button', { name: 'CASH' }).focus();
    await user.keyboard('?');
    const keys = screen.getByRole('dialog', { name: 'Keyboard keys' });
    expect(within(keys).getByText('Pay (or refund) by CASH')).toBeInTheDocument();
    await user.keyboard('{F12}');
    expect(await countOf('sales')).toBe(0);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(screen.getByRole('button', { name: 'CASH' })).toHaveFocus());
    await user.keyboard('{F1}');
    expect(screen.getByRole('dialog', { name: 'Keyboard keys' })).toBeInTheDocument();
    await user.keyboard('{F1}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows each key on its control and binds none the till swallows', async () => {
    await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toHaveLength(1));
    const capOf = (name: string | RegExp, role = 'button') => screen.getByRole(role, { name }).querySelector('.keycap')?.getAttribute('data-key');
    expect(['CASH', 'POS', 'TRANSFER', 'CREDIT', 'DEPOSIT', 'SPLIT', 'SUBMIT COMPLETED SALE', /^Hold/, /^Held/].map((n) => capOf(n))).toEqual([
      'F3', 'F4', 'F6', 'F7', 'F8', 'F9', 'F12', 'F10', 'F11',
    ]);
    expect(['Sales', 'Returns', 'Estimates'].map((n) => capOf(n, 'tab'))).toEqual(['Alt+S', 'Alt+R', 'Alt+E']);
    expect(screen.getByRole('button', { name: 'CASH' })).toHaveAttribute('aria-keyshortcuts', 'F3');
    expect(screen.getByRole('button', { name: 'Remove Rice' })).toHaveAttribute('aria-keyshortcuts', 'Alt+X Alt+Delete');
    for (const binding of KEY_BINDINGS) {
      for (const chord of binding.chords) {
        expect(isBlockedKey({ key: chord.key, ctrlKey: !!chord.ctrl, shiftKey: !!chord.shift }), binding.command).toBe(false);
      }
    }
  });
});

describe('scans land anywhere on the page', () => {
  it('goes to the lookup from a quantity, discount or note field, which keep what they held; typing by hand stays there', async () => {
    const { box } = await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1]]));
    const quantity = screen.getByRole('textbox', { name: 'Quantity of Rice' });
    const person = userEvent.setup({ delay: 120 });
    await person.click(quantity);
    await person.keyboard('{Backspace}5');
    expect(quantity).toHaveValue('5');
    await scan('BEAN7');
    await waitFor(() => expect(lines()).toEqual([['Rice', '5'], ['Beans', 1]]));
    expect(quantity).toHaveValue('5');
    expect(box).toHaveFocus();

    // A digit typed by hand and Enter stay in the field.
    await person.tripleClick(quantity);
    await person.keyboard('7{Enter}');
    expect(lines()).toEqual([['Rice', '7'], ['Beans', 1]]);

    const discount = screen.getByRole('spinbutton', { name: 'Discount on Beans' });
    await person.click(discount);
    await person.keyboard('50');
    await scan('R100');
    await waitFor(() => expect(lines()).toHaveLength(3));
    expect(store().cart[1].discount).toBe(50);

    const note = screen.getByRole('textbox', { name: /NOTE/ });
    await person.click(note);
    await person.keyboard('paid');
    await scan('BEAN7');
    await waitFor(() => expect(lines()[1]).toEqual(['Beans', 2]));
    expect(store().cartNote).toBe('paid');

    // A scan with a channel button focused: the Enter does not press it.
    screen.getByRole('button', { name: 'SUBMIT COMPLETED SALE' }).focus();
    await scan('R100');
    await waitFor(() => expect(lines()[2]).toEqual(['Rice Big Bag', 2]));
    expect(await countOf('sales')).toBe(0);
  });

  it('closes the receipt window and starts the next sale with a scan typed over it', async () => {
    const { user } = await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toHaveLength(1));
    await user.keyboard('{F3}{F12}');
    await screen.findByRole('dialog', { name: 'Receipt' });
    await waitFor(() => expect(store().checkout.processing).toBe(false));
    await scan('BEAN7');
    expect(screen.queryByRole('dialog', { name: 'Receipt' })).toBeNull();
    await waitFor(() => expect(lines()).toEqual([['Beans', 1]]));
    expect(await countOf('sales')).toBe(1);
    // Enter by hand still just closes it.
    await user.keyboard('{F3}{F12}');
    await screen.findByRole('dialog', { name: 'Receipt' });
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('dialog', { name: 'Receipt' })).toBeNull();
    expect(store().cart).toEqual([]);
  });

  it('adds a scan typed right after the submit once the sale is recorded, not into the sale or lost with its cart', async () => {
    await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toHaveLength(1));
    store().setPaymentMethod('cash');
    await userEvent.setup({ delay: null }).keyboard('{F12}BEAN7{Enter}');
    await waitFor(() => expect(lines()).toEqual([['Beans', 1]]));
    await waitFor(() => expect(store().checkout.processing).toBe(false));
    const db = await getTillDatabase();
    expect(db).toBeTruthy();
    expect(await countOf('sale_items')).toBe(1);
    expect(await countOf('sale_items', 'product_id = 1')).toBe(1);
  });
});

describe('held sales by key', () => {
  it('holds with F10 and resumes from F11 with the arrows and Enter', async () => {
    const { user } = await renderPos();
    await scan('R1');
    await waitFor(() => expect(lines()).toHaveLength(1));
    await user.keyboard('{F4}{F10}');
    await waitFor(() => expect(store().cart).toEqual([]));
    expect(await screen.findByRole('button', { name: /^Held \(1\)/ })).toBeInTheDocument();
    await scan('BEAN7');
    await waitFor(() => expect(lines()).toEqual([['Beans', 1]]));
    await user.keyboard('{F10}');
    await waitFor(() => expect(store().heldSales).toHaveLength(2));
    await user.keyboard('{F11}');
    const list = screen.getByRole('dialog', { name: 'Held Sales (2)' });
    const entries = within(list).getAllByRole('button', { name: /Walk-in Customer/ });
    await waitFor(() => expect(entries[0]).toHaveFocus());
    await user.keyboard('{ArrowDown}');
    expect(entries[1]).toHaveFocus();
    await user.keyboard('{ArrowUp}{Enter}');
    await waitFor(() => expect(lines()).toEqual([['Rice', 1]]));
    expect(store().checkout.paymentMethod).toBe('pos');
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(store().heldSales).toHaveLength(1));
    await act(async () => {
      await user.keyboard('{F11}{Escape}');
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
