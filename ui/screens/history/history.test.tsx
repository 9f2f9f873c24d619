import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomerService } from '../../services/customerService';
import { TransactionService } from '../../services/transactionService';
import { resetStoreForTests, store, useStore } from '../../state';
import {
  addCustomer, addInventory, addPackage, addProduct, addVariant, cashReturn, cashSale, countOf, creditSale, exec, line, one, useTill,
} from '../../test-support/till';
import { deleteTransactionLocally } from '../../state/actions/deleteTransaction';
import { RecentTransactionsCard } from './RecentTransactionsCard';
import { startReturnFromSale } from '../../state/actions/startReturn';

useTill();

const toasts = () => store().notifications.map((n) => [n.message, n.type]);
const actions = { print: vi.fn(), share: vi.fn() };

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  useStore.setState({ activeBranch: 1 });
  await addProduct({ id: 1, name: 'Rice' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 20, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Shirt', type: 'variable' });
  await addVariant(21, 2, 'Red');
  await addInventory({ branch_id: 1, product_id: 2, variant_id: 21, quantity: 5, selling_price: 3000 });
  await addProduct({ id: 3, name: 'Oil', type: 'packaged' });
  await addPackage(31, 3, 'Carton');
  await addInventory({ branch_id: 1, product_id: 3, package_id: 31, quantity: 5, selling_price: 9000 });
  await addCustomer(10, 'Emeka', { credit: 0, deposit: 0 });
});

async function mixedSale(customer: number | null = 10): Promise<string> {
  return TransactionService.saveSale(
    cashSale({
      branch: 1,
      customer,
      items: [
        { ...line(1, 2, 950), discount: 50 },
        { ...line(2, 1, 3000), variant_id: 21 },
        { ...line(3, 1.5, 9000), package_id: 31 },
      ],
    }),
  );
}

describe('startReturnFromSale', () => {
  it('replaces the cart with the sale lines at their recorded price, switches to returns and names the sale', async () => {
    const uuid = await mixedSale();
    await store().loadCustomers();
    store().setCart([{ product: { id: 9, name: 'Other', displayName: 'Other', type: 'single', price: 1, stock: 1, variant_id: null, package_id: null, variant_name: null, package_name: null }, quantity: 1, discount: 0 }]);
    for (let i = 0; i < 2; i++) {
      await startReturnFromSale(uuid);
      expect(store().transactionType).toBe('return');
      expect(store().cart.map((l) => [l.product.displayName, l.product.price, l.product.stock, l.quantity, l.discount, l.product.variant_id, l.product.package_id])).toEqual([
        ['Rice', 950, 0, 2, 50, null, null],
        ['Shirt (Red)', 3000, 0, 1, 0, 21, null],
        ['Oil (Carton)', 9000, 0, 1.5, 0, null, 31],
      ]);
    }
    expect(store().cartNote).toBe(`Refund for Sale Reference: ${uuid.substring(0, 8)}`);
    expect(store().selectedCustomer?.name).toBe('Emeka');
    expect(toasts().at(-1)).toEqual(['Loaded 3 items from sale into return cart.', 'success']);
  });

  it('leaves everything as it was when the sale is unknown or its products have left the catalogue', async () => {
    const uuid = await mixedSale(null);
    await startReturnFromSale('missing');
    await exec('DELETE FROM products');
    await startReturnFromSale(uuid);
    expect(toasts()).toEqual([
      ['Original sale not found.', 'error'],
      ['No items found to return.', 'warning'],
    ]);
    expect(store().transactionType).toBe('sales');
    expect(store().cart).toEqual([]);
  });
});

describe('deleteTransactionLocally', () => {
  it('removes a credit sale with its lines, payments and allocations, leaving stock and the debt as they are', async () => {
    const uuid = await TransactionService.saveSale(creditSale({ branch: 1, items: [line(1, 3, 1000)], customer: 10, downPayment: 1000 }));
    const plan = await CustomerService.planRepayment(10, 500);
    await CustomerService.recordRepayment({ customerId: 10, totalPayment: 500, paymentMethod: 'cash', appliedSales: plan, userId: 1, branchId: 1, businessId: 1 });
    const before = await one('SELECT credit_balance FROM customers WHERE id = 10');
    expect(await countOf('credit_payment_sales')).toBe(1);
    vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);

    await deleteTransactionLocally(uuid, 'sale');
    expect(await countOf('sales')).toBe(1);

    await deleteTransactionLocally(uuid, 'sale');
    expect(window.confirm).toHaveBeenLastCalledWith('Are you sure you want to delete this sale transaction locally? This cannot be undone.');
    for (const table of ['sales', 'sale_items', 'sale_payments', 'credit_payment_sales']) expect(await countOf(table)).toBe(0);
    expect(await one('SELECT quantity FROM branch_inventories WHERE product_id = 1')).toEqual({ quantity: 17 });
    expect(await one('SELECT credit_balance FROM customers WHERE id = 10')).toEqual(before);
    expect(toasts()).toEqual([['Transaction deleted successfully.', 'success']]);
    expect(store().activityLog.map((e) => e.event)).toContain(`Deleted sale transaction locally: ${uuid}`);
  });

  it('removes a return and an estimate with their lines', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const ret = await TransactionService.saveReturn(cashReturn({ branch: 1, items: [line(1, 1, 1000)] }));
    const est = await TransactionService.saveEstimate({ user_id: 1, branch_id: 1, customer_id: null, total_amount: 10, total_margin: 0, items: [line(1, 1, 10)] });
    await deleteTransactionLocally(ret, 'return');
    await deleteTransactionLocally(est, 'estimate');
    for (const table of ['sale_returns', 'sale_return_items', 'sale_return_payments', 'estimates', 'estimate_items']) expect(await countOf(table)).toBe(0);
    expect(await one('SELECT quantity FROM branch_inventories WHERE product_id = 1')).toEqual({ quantity: 21 });
  });

  it.each(['sale', 'return', 'estimate'] as const)('a %s no longer on the till is reported not found, and nothing else is touched', async (type) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const kept = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 1, 1000)] }));
    await deleteTransactionLocally('0b1c2d3e-0000-4000-8000-000000000000', type);
    expect(toasts()).toEqual([['Transaction not found on this till: it may have been deleted already. Nothing was deleted.', 'warning']]);
    expect(store().activityLog.filter((e) => /^Deleted /.test(e.event))).toEqual([]);
    expect(await countOf('sales', 'local_uuid = ?', [kept])).toBe(1);
  });

  it('deleting the same sale twice: deleted, then not found', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const uuid = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 1, 1000)] }));
    await deleteTransactionLocally(uuid, 'sales');
    await deleteTransactionLocally(uuid, 'sales');
    expect(toasts()).toEqual([
      ['Transaction deleted successfully.', 'success'],
      ['Transaction not found on this till: it may have been deleted already. Nothing was deleted.', 'warning'],
    ]);
  });
});

describe('Recent Transactions card', () => {
  it('says when there is nothing, and lists the newest four with their menus', async () => {
    const user = userEvent.setup();
    render(<RecentTransactionsCard actions={actions} />);
    expect(screen.getByText('No recent transactions found.')).toBeInTheDocument();

    const credit = await TransactionService.saveSale(creditSale({ branch: 1, items: [line(1, 1, 1000)], customer: 10 }));
    await new Promise((r) => setTimeout(r, 5));
    for (let i = 0; i < 4; i++) {
      await mixedSale();
      await new Promise((r) => setTimeout(r, 5));
    }
    await act(() => store().loadRecentTransactions());
    expect(screen.getAllByText('Cash Sale')).toHaveLength(4);
    expect(screen.queryByText('Credit Sale')).toBeNull();
    expect(screen.getAllByText('(Local)')).toHaveLength(4);

    await act(async () => {
      useStore.setState({ recentTransactions: [{ id: 77, local_uuid: credit, date: new Date().toISOString(), total: 1000, status: 'credit', type: 'sale', subtype: 'Credit Sale' }] });
    });
    expect(screen.getByText('(#77)')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'More Actions' }));
    let menu = screen.getByRole('menu');
    expect(within(menu).queryByText(/Return Items/)).toBeNull();
    expect(within(menu).queryByText(/Delete Transaction/)).toBeNull();
    await user.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    for (const usertype of ['super admin', 'branch_admin', 'admin']) {
      act(() => store().setUser({ usertype }));
      await user.click(screen.getByRole('button', { name: 'More Actions' }));
      menu = screen.getByRole('menu');
      expect(within(menu).queryByText(/Delete Transaction/) !== null).toBe(usertype === 'admin');
      await user.click(screen.getByRole('button', { name: 'More Actions' }));
      expect(screen.queryByRole('menu')).toBeNull();
    }

    await user.click(screen.getByRole('button', { name: 'Print Receipt' }));
    await user.click(screen.getByRole('button', { name: 'Download PDF' }));
    expect(actions.print.mock.calls).toEqual([[credit, 'sale'], [credit, 'sale']]);
  });

  it('offers "Return Items" on a paid sale and fills the return cart from the menu', async () => {
    const user = userEvent.setup();
    const uuid = await mixedSale();
    await store().loadRecentTransactions();
    render(<RecentTransactionsCard actions={actions} />);
    await user.click(screen.getByRole('button', { name: 'More Actions' }));
    await user.click(screen.getByRole('menuitem', { name: /Return Items/ }));
    expect(screen.queryByRole('menu')).toBeNull();
    await vi.waitFor(() => expect(store().cart).toHaveLength(3));
    expect(store().cartNote).toContain(uuid.substring(0, 8));
  });
});
