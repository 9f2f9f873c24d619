import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetStoreForTests, useStore } from '../../state';
import { addInventory, addPackage, addProduct, addVariant, exec, useTill, write } from '../../test-support/till';
import { InventoryPage } from './InventoryPage';
import { stockLevel, unitKey } from '../../domain/inventoryRules';
import { useInventoryView } from '../../state/actions/inventory';

useTill({ quiet: true });

beforeEach(() => {
  resetStoreForTests();
  useStore.setState({ activeBranch: 1 });
  useInventoryView.setState({ search: '', page: 1, items: [], total: 0 });
});

const bodyRows = () => screen.getAllByRole('row').slice(1);
const cellsOf = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent);

describe('stock badges', () => {
  it.each([
    [0, 'out'],
    [-1, 'out'],
    [3, 'low'],
    [5, 'low'],
    [5.5, 'ok'],
    [6, 'ok'],
  ])('stock %s is %s', (stock, level) => expect(stockLevel(stock)).toBe(level));

  it('keys a unit by its product, variant and package ids', () => {
    expect(unitKey({ id: 4, variant_id: null, package_id: 9 })).toBe('4_0_9');
  });
});

describe('inventory page', () => {
  it('lists each unit with its code, detail, type badge, price and stock badge', async () => {
    await addProduct({ id: 1, name: 'Bread', sku: 'BRD' });
    await addInventory({ branch_id: 1, product_id: 1, quantity: 0, selling_price: 1234.5 });
    await addProduct({ id: 2, name: 'Shirt', type: 'variable', sku: 'SHIRT' });
    await addVariant(21, 2, 'Red', 'SH-RED');
    await addInventory({ branch_id: 1, product_id: 2, variant_id: 21, quantity: 5, selling_price: 2000 });
    await addProduct({ id: 3, name: 'Oil', type: 'packaged' });
    await addPackage(31, 3, 'Carton');
    await addInventory({ branch_id: 1, product_id: 3, package_id: 31, quantity: 6, selling_price: 9000 });
    await addProduct({ id: 4, name: 'Sugar' });
    await addInventory({ branch_id: 1, product_id: 4, quantity: -2, selling_price: 100 });
    render(<InventoryPage />);
    await waitFor(() => expect(bodyRows()).toHaveLength(4));
    expect(bodyRows().map(cellsOf)).toEqual([
      ['BRD', 'Bread', 'Standard item', 'standard', '₦1,234.50', '0 items'],
      ['No SKU', 'Oil', 'Carton', 'packaged', '₦9,000.00', '6 items'],
      ['SH-RED', 'Shirt', 'Red', 'variable', '₦2,000.00', '5 items'],
      ['No SKU', 'Sugar', 'Standard item', 'standard', '₦100.00', '-2 items'],
    ]);
    const badges = bodyRows().map((row) => within(row).getByText(/items$/).className);
    expect(badges).toEqual(['table-stock-badge out', 'table-stock-badge ok', 'table-stock-badge low', 'table-stock-badge out']);
    expect(within(bodyRows()[2]).getByText('variable')).toHaveClass('table-badge', 'variable');
    expect(within(bodyRows()[0]).getByText('BRD').tagName).toBe('CODE');
  });

  it('finds the same units in capitals as in small letters, by name or code', async () => {
    await addProduct({ id: 1, name: 'Golden Penny Semovita', sku: 'gp-semo-10' });
    await addProduct({ id: 2, name: 'Indomie Onion', sku: 'IND-ON' });
    const user = userEvent.setup();
    render(<InventoryPage />);
    await waitFor(() => expect(bodyRows()).toHaveLength(2));
    const search = screen.getByPlaceholderText('Search catalog products...');
    for (const [text, expected] of [
      ['SEMOVITA', ['Golden Penny Semovita']],
      ['semovita', ['Golden Penny Semovita']],
      ['GP-SEMO', ['Golden Penny Semovita']],
      ['ind-on', ['Indomie Onion']],
    ] as const) {
      await user.clear(search);
      await user.click(search);
      await user.paste(text);
      await waitFor(() => expect(bodyRows().map((r) => cellsOf(r)[1])).toEqual(expected));
    }
    await user.clear(search);
    await user.paste('rice');
    await waitFor(() => expect(screen.queryAllByRole('row')).toHaveLength(1));
  });

  it('reaches every unit of a catalogue of 120 through its pages, and a search reaches beyond the first page', async () => {
    const statements: Array<[string, (string | number)[]]> = [];
    for (let i = 1; i <= 120; i++) {
      statements.push(['INSERT INTO products (id, business_id, name, sku, type) VALUES (?, 1, ?, ?, ?)', [i, `Item ${String(i).padStart(3, '0')}`, `CODE-${i}`, 'standard']]);
    }
    await write(...statements);
    await exec("INSERT INTO branch_inventories (business_id, branch_id, product_id, quantity, selling_price, status) VALUES (1, 1, 120, 7, 50, 'active')");
    const user = userEvent.setup();
    render(<InventoryPage />);
    const seen: string[] = [];
    await screen.findByText('Showing 1 to 50 of 120 units');
    seen.push(...bodyRows().map((r) => cellsOf(r)[1] ?? ''));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Showing 51 to 100 of 120 units');
    await waitFor(() => expect(cellsOf(bodyRows()[0])[1]).toBe('Item 051'));
    seen.push(...bodyRows().map((r) => cellsOf(r)[1] ?? ''));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Showing 101 to 120 of 120 units');
    await waitFor(() => expect(cellsOf(bodyRows()[0])[1]).toBe('Item 101'));
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();
    seen.push(...bodyRows().map((r) => cellsOf(r)[1] ?? ''));
    expect(seen).toEqual(Array.from({ length: 120 }, (_, i) => `Item ${String(i + 1).padStart(3, '0')}`));

    await user.click(screen.getByPlaceholderText('Search catalog products...'));
    await user.paste('code-120');
    await waitFor(() => expect(bodyRows().map(cellsOf)).toEqual([['CODE-120', 'Item 120', 'Standard item', 'standard', '₦50.00', '7 items']]));
    expect(useInventoryView.getState().page).toBe(1);
  });
});

describe('the page under a list that shrank', () => {
  it('a branch with fewer units than the page on show shows its last page, not an empty one', async () => {
    for (let id = 1; id <= 12; id += 1) {
      await addProduct({ id, name: `Item ${String(id).padStart(2, '0')}` });
      await addInventory({ branch_id: 1, product_id: id, quantity: 9, selling_price: 100 });
    }
    useInventoryView.setState({ page: 5 });
    useStore.setState({ activeBranch: 1 });
    await useStore.getState().refresh(['inventory']);
    const view = useInventoryView.getState();
    expect(view.total).toBe(12);
    expect(view.page).toBe(1);
    expect(view.items).toHaveLength(12);
  });
});
