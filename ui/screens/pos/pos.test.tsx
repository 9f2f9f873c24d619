import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProductService } from '../../services/productService';
import type { TransactionDetails } from '../../services/transactionRecordService';
import { resetStoreForTests, store } from '../../state';
import { addInventory, addProduct, useTill } from '../../test-support/till';
import { PosPage } from './PosPage';

useTill();

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  store().setActiveBranch(1);
  await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Rice Big Bag', sku: 'R10' });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 2, selling_price: 1500 });
  await addProduct({ id: 3, name: 'Beans', sku: 'BEAN7' });
  await addInventory({ branch_id: 1, product_id: 3, quantity: 0, selling_price: 500 });
});

async function renderPos(options: { delay?: null } = {}) {
  const user = userEvent.setup(options);
  render(<PosPage />);
  await waitFor(() => expect(store().catalogue).toHaveLength(3));
  return { user, box: screen.getByRole('combobox', { name: 'Search products' }) };
}

const cartRows = () => within(document.querySelector('.cart-table tbody') as HTMLElement).getAllByRole('row');
const quantities = () => store().cart.map((l) => [l.product.displayName, l.quantity]);

describe('cart totals', () => {
  it('shows the line total with the discount per unit and the net total with it taken once', async () => {
    const { user } = await renderPos();
    const rice = store().catalogue.find((i) => i.id === 1)!;
    act(() => store().setCart([{ product: rice, quantity: 3, discount: 0 }]));
    await user.type(screen.getByRole('spinbutton', { name: 'Discount on Rice' }), '100');
    expect(within(cartRows()[0]).getByText('₦2,700.00')).toBeInTheDocument();
    expect(screen.getByLabelText('Cart total')).toHaveTextContent('₦2,900.00');
  });

  it('never charges below zero, while a row may show a negative total', async () => {
    await renderPos();
    const beans = store().catalogue.find((i) => i.id === 3)!;
    act(() => store().setCart([{ product: beans, quantity: 2, discount: 1200 }]));
    expect(screen.getByLabelText('Cart total')).toHaveTextContent('₦0.00');
    expect(within(cartRows()[0]).getByText('₦-1,400.00')).toBeInTheDocument();
  });
});

describe('quantity field and plus/minus', () => {
  it('refuses letters and signs, keeps an emptied field, and removes it on the next plus anywhere', async () => {
    const { user } = await renderPos();
    const [rice, big] = [store().catalogue.find((i) => i.id === 1)!, store().catalogue.find((i) => i.id === 2)!];
    act(() => store().setCart([{ product: rice, quantity: 2, discount: 0 }, { product: big, quantity: 1, discount: 0 }]));
    const field = screen.getByRole('textbox', { name: 'Quantity of Rice' });
    await user.type(field, 'a-');
    expect(field).toHaveValue('2');
    await user.type(field, '.5');
    expect(field).toHaveValue('2.5');
    await user.clear(field);
    expect(field).toHaveValue('');
    expect(cartRows()).toHaveLength(2);
    expect(screen.getByLabelText('Cart total')).toHaveTextContent('₦1,500.00');
    await user.click(screen.getByRole('button', { name: 'More Rice Big Bag' }));
    expect(quantities()).toEqual([['Rice Big Bag', 2]]);
    await user.click(screen.getByRole('button', { name: 'Less Rice Big Bag' }));
    await user.click(screen.getByRole('button', { name: 'Less Rice Big Bag' }));
    expect(store().cart).toEqual([]);
    expect(screen.getByText('Transaction Cart is Empty')).toBeInTheDocument();
  });
});

describe('search box', () => {
  it('adds the single result on Enter and empties the box', async () => {
    const { user, box } = await renderPos();
    await user.type(box, 'bean');
    await screen.findByText('Out of Stock');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Beans', 1]]));
    expect(box).toHaveValue('');
    expect(store().activityLog.map((e) => e.event)).toContain('Warning: Product stock is 0. Overriding to sell.');
  });

  it('looks an exact code up when several units match, and warns past the stock', async () => {
    const { user, box } = await renderPos();
    await user.type(box, 'R10{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Rice Big Bag', 1]]));
    await user.type(box, 'R10{Enter}');
    await user.type(box, 'R10{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Rice Big Bag', 3]]));
    expect(store().activityLog.map((e) => e.event)).toContain('Warning: Adding item beyond available stock (2 items)');
  });

  it('changes nothing for a code that matches no unit exactly', async () => {
    const { user, box } = await renderPos();
    await user.type(box, 'XYZ9');
    await screen.findByText('No match found');
    await user.keyboard('{Enter}');
    await new Promise((r) => setTimeout(r, 50));
    expect(store().cart).toEqual([]);
    expect(box).toHaveValue('XYZ9');
  });

  it('adds a typed quantity plus one when the unit is scanned again', async () => {
    const { user, box } = await renderPos();
    await user.type(box, 'R1{Enter}');
    await waitFor(() => expect(store().cart).toHaveLength(1));
    const field = screen.getByRole('textbox', { name: 'Quantity of Rice' });
    await user.clear(field);
    await user.type(field, '5');
    await user.type(box, 'R1{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Rice', 6]]));
  });

  it('adds each fast scan exactly once while searches for earlier keystrokes are still answering', async () => {
    // Older (shorter) texts answer last, as a slow search for the first keystrokes would.
    const realSearch = ProductService.search.bind(ProductService);
    vi.spyOn(ProductService, 'search').mockImplementation(async (term, branch) => {
      const answer = await realSearch(term, branch);
      await new Promise((r) => setTimeout(r, term.trim() === '' ? 0 : 160 - 40 * term.length));
      return answer;
    });
    const { user, box } = await renderPos({ delay: null });
    await user.type(box, 'R1{Enter}R10{Enter}R1{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Rice', 2], ['Rice Big Bag', 1]]));
    await new Promise((r) => setTimeout(r, 250));
    expect(quantities()).toEqual([['Rice', 2], ['Rice Big Bag', 1]]);
    expect(box).toHaveValue('');
    expect(store().results).toEqual([]);
    expect(store().searching).toBe(false);
    expect(document.querySelector('.suggestion-box')).toBeNull();
  });

  it('keeps the next code typed while an earlier scan is still being added', async () => {
    const realSearch = ProductService.search.bind(ProductService);
    vi.spyOn(ProductService, 'search').mockImplementation(async (term, branch) => {
      await new Promise((r) => setTimeout(r, term === 'BEAN7' ? 120 : 0));
      return realSearch(term, branch);
    });
    const { user, box } = await renderPos({ delay: null });
    await user.type(box, 'BEAN7{Enter}R1');
    await waitFor(() => expect(quantities()).toEqual([['Beans', 1]]));
    expect(box).toHaveValue('R1');
  });

  it('adds the only unit of the results on Enter with an empty box', async () => {
    const { user, box } = await renderPos();
    act(() => store().setResults([store().catalogue[0]]));
    await user.click(box);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(store().cart).toHaveLength(1));
  });
});

describe('typing right after the receipt window closes', () => {
  /** The receipt window is open over the page; the lists reload slowly behind it, as after a checkout. */
  async function receiptClosedWhileListsReload(delayMs: number) {
    const realSearch = ProductService.search.bind(ProductService);
    vi.spyOn(ProductService, 'search').mockImplementation(async (term, branch) => {
      const answer = await realSearch(term, branch);
      if (term === '') await new Promise((r) => setTimeout(r, delayMs));
      return answer;
    });
    const { user, box } = await renderPos({ delay: null });
    act(() => store().setReceipt({} as TransactionDetails));
    box.blur();
    const reload = store().refresh(['products', 'recent']);
    act(() => store().setReceipt(null));
    return { user, box, reload };
  }

  it('keeps every key typed and shows the answer for the typed text, not the reloaded list', async () => {
    const { user, box, reload } = await receiptClosedWhileListsReload(150);
    expect(box).toHaveFocus();
    await user.keyboard('rice');
    expect(box).toHaveValue('rice');
    await reload;
    await waitFor(() => expect(store().searching).toBe(false));
    expect(box).toHaveValue('rice');
    const shown = [...document.querySelectorAll('.suggestion b')].map((b) => b.textContent);
    expect(shown).toEqual(['Rice', 'Rice Big Bag']);
    expect(store().catalogue).toHaveLength(3);
  });

  it('adds a scan typed while the lists reload, once', async () => {
    const { user, reload } = await receiptClosedWhileListsReload(150);
    await user.keyboard('BEAN7{Enter}');
    await reload;
    await waitFor(() => expect(quantities()).toEqual([['Beans', 1]]));
    expect(store().searchText).toBe('');
  });

  it('adds the one unit found for a name typed while the lists reload on Enter', async () => {
    const { user, reload } = await receiptClosedWhileListsReload(150);
    await user.keyboard('be');
    await reload;
    await user.keyboard('{Enter}');
    await waitFor(() => expect(quantities()).toEqual([['Beans', 1]]));
  });
});
