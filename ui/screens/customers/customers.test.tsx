import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TransactionService } from '../../services/transactionService';
import { ApiService } from '../../sync/apiService';
import { syncEngine } from '../../sync/syncService';
import { resetStoreForTests, useStore } from '../../state';
import { addCustomer, addProduct, countOf, creditSale, exec, line, one, useTill } from '../../test-support/till';
import { CustomersPage } from './CustomersPage';
import { barTone, creditStatus, pagingBar, utilisation } from './customerRules';
import { RegistrationDialog } from './RegistrationDialog';

useTill({ quiet: true });

let online = false;
beforeEach(() => {
  resetStoreForTests();
  online = false;
  vi.spyOn(syncEngine, 'isOnline').mockImplementation(() => online);
  vi.spyOn(syncEngine, 'pushPending').mockResolvedValue(null);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const toasts = () => useStore.getState().notifications.map((n) => [n.type, n.message]);
const bodyRows = () => screen.getAllByRole('row').slice(1);

async function addCustomers(count: number): Promise<void> {
  for (let i = 1; i <= count; i++) await addCustomer(i, `Customer ${String(i).padStart(2, '0')}`, { phone: `080${i}` });
}

describe('utilisation rules', () => {
  it.each([
    [700, 1000, 'Good', 'success'],
    [700.01, 1000, 'High', 'success'],
    [800, 1000, 'High', 'success'],
    [800.01, 1000, 'High', 'danger'],
    [900, 1000, 'High', 'danger'],
    [900.5, 1000, 'Critical', 'danger'],
    [1500, 1000, 'Critical', 'danger'],
    [0, 0, 'Good', 'success'],
  ])('a debt of %s against a limit of %s is %s with a %s bar', (debt, limit, status, tone) => {
    const u = utilisation({ credit_balance: debt, credit_limit: limit });
    expect(creditStatus(u)).toBe(status);
    expect(barTone(u)).toBe(tone);
  });

  it('has a paging bar only beyond one page, never past the total', () => {
    expect(pagingBar(1, 10, 10)).toBeNull();
    expect(pagingBar(3, 23, 10)).toEqual({ text: 'Showing 21 to 23 of 23 customers', lastPage: 3 });
  });
});

describe('customer directory', () => {
  it('pages ten at a time by name, and a search returns to page 1', async () => {
    await addCustomers(23);
    const user = userEvent.setup();
    render(<CustomersPage />);
    await screen.findByText('Showing 1 to 10 of 23 customers');
    expect(bodyRows()).toHaveLength(10);
    expect(within(bodyRows()[0]).getByRole('button', { name: 'Customer 01' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Previous' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(await screen.findByRole('button', { name: 'Next' }));
    await screen.findByText('Showing 21 to 23 of 23 customers');
    expect(screen.getByText('Page 3 of 3')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();
    await waitFor(() => expect(bodyRows()).toHaveLength(3));

    await user.click(screen.getByPlaceholderText('Search customers by name or phone...'));
    await user.paste('customer 1');
    await waitFor(() => expect(bodyRows()).toHaveLength(10));
    expect(useStore.getState().customerPage).toBe(1);
    expect(screen.queryByText(/Showing/)).toBeNull();
    expect(within(bodyRows()[0]).getByText('Customer 10')).toBeInTheDocument();
    await user.clear(screen.getByPlaceholderText('Search customers by name or phone...'));
    await user.paste('0807');
    await waitFor(() => expect(bodyRows()).toHaveLength(1));
    expect(screen.getByText('Customer 07')).toBeInTheDocument();
  });

  it('shows the empty message across the table when nothing matches', async () => {
    render(<CustomersPage />);
    expect(await screen.findByText('No customers found. Add your first customer by clicking "Register Customer".')).toHaveAttribute('colspan', '10');
  });

  it('draws the limit bar, the status pill, the debt and the network state of each account', async () => {
    await exec(
      'INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, sync_status) VALUES ' +
        "(1, 'Ada', '1', 1000, 800, 0, 1), (2, 'Bola', '2', 1000, 950, 50, 0), (3, 'Chidi', '3', 0, 0, 0, 1)",
    );
    render(<CustomersPage />);
    const [ada, bola, chidi] = await waitFor(() => {
      const rows = bodyRows();
      expect(rows).toHaveLength(3);
      return rows;
    });
    expect(within(ada).getByText('High')).toHaveClass('cu-pill');
    expect(ada.querySelector('.cu-bar-fill')).toHaveClass('success');
    expect(ada.querySelector('.cu-bar-fill')).toHaveStyle({ width: '80%' });
    expect(within(bola).getByText('Critical')).toBeInTheDocument();
    expect(bola.querySelector('.cu-bar-fill')).toHaveClass('danger');
    expect(within(bola).getByText('Offline')).toBeInTheDocument();
    expect(within(chidi).getByText('N/A')).toBeInTheDocument();
    expect(within(chidi).getByText('-')).toBeInTheDocument();
    expect(within(chidi).getByText('Synced')).toBeInTheDocument();
    expect(within(chidi).getByText('Never')).toBeInTheDocument();
  });
});

describe('registration', () => {
  it('refuses a phone of blanks and writes nothing', async () => {
    const user = userEvent.setup();
    act(() => useStore.getState().openRegistration('customers'));
    render(<RegistrationDialog />);
    await user.type(screen.getByLabelText('Customer Name *'), 'Ngozi');
    await user.type(screen.getByLabelText('Phone Number *'), '   ');
    await user.click(screen.getByRole('button', { name: 'Register Customer' }));
    expect(toasts()).toEqual([['warning', 'Name and Phone are required.']]);
    expect(await countOf('customers')).toBe(0);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('registers from the POS, selects the new customer for the sale and keeps text typed before a cancel', async () => {
    const user = userEvent.setup();
    act(() => useStore.getState().openRegistration('pos'));
    const { rerender } = render(<RegistrationDialog />);
    await user.type(screen.getByLabelText('Customer Name *'), 'Ngozi Eze');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => useStore.getState().openRegistration('pos'));
    rerender(<RegistrationDialog />);
    expect(screen.getByLabelText('Customer Name *')).toHaveValue('Ngozi Eze');
    await user.type(screen.getByLabelText('Phone Number *'), ' 08031234567 ');
    await user.type(screen.getByLabelText('Credit Limit (₦)'), '5000');
    await user.type(screen.getByLabelText('Opening Debt (₦)'), '1200.5');
    await user.click(screen.getByRole('button', { name: 'Register Customer' }));

    await waitFor(() => expect(useStore.getState().selectedCustomer?.name).toBe('Ngozi Eze'));
    expect(useStore.getState().selectedCustomer).toMatchObject({ id: -1, phone: '08031234567', credit_limit: 5000, credit_balance: 1200.5, sync_status: 0 });
    expect(useStore.getState().registrationOpenFrom).toBeNull();
    expect(toasts()).toContainEqual(['success', 'Customer profile created successfully!']);
    expect(useStore.getState().customers.map((c) => c.name)).toEqual(['Ngozi Eze']);
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => useStore.getState().openRegistration('customers'));
    rerender(<RegistrationDialog />);
    expect(screen.getByLabelText('Customer Name *')).toHaveValue('');
  });
});

describe('edit and delete', () => {
  it('sets the debt to 0 when the outstanding debt is cleared', async () => {
    await exec("INSERT INTO customers (id, name, phone, email, credit_limit, credit_balance, sync_status) VALUES (5, 'Emeka', '0805', 'e@x.ng', 2000, 750, 1)");
    const user = userEvent.setup();
    render(<CustomersPage />);
    await user.click(await screen.findByRole('button', { name: /Edit/ }));
    const debt = screen.getByLabelText('Outstanding Debt (₦)');
    expect(debt).toHaveValue(750);
    expect(screen.getByLabelText('Email Address')).toHaveValue('e@x.ng');
    await user.clear(debt);
    await user.click(screen.getByRole('button', { name: 'Update Customer' }));
    await waitFor(() => expect(toasts()).toContainEqual(['success', 'Customer details updated successfully!']));
    expect(await one('SELECT credit_balance, credit_limit, sync_status FROM customers WHERE id = 5')).toEqual({ credit_balance: 0, credit_limit: 2000, sync_status: 0 });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('deletes after confirmation, keeps the sales, asks the cloud when online, and does nothing when declined', async () => {
    await addProduct({ id: 1, name: 'Rice' });
    await addCustomer(9, 'Femi');
    await TransactionService.saveSale(creditSale({ branch: 1, items: [line(1, 2, 500)], customer: 9 }));
    await exec("INSERT INTO customer_deposits (local_uuid, customer_id, amount, payment_method, created_at) VALUES ('d1', 9, 100, 'cash', '2025-01-01T00:00:00.000Z')");
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const cloudDelete = vi.spyOn(ApiService, 'deleteCustomer').mockRejectedValue(new Error('gone'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const user = userEvent.setup();
    render(<CustomersPage />);
    await user.click(await screen.findByRole('button', { name: /Delete/ }));
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete customer "Femi"?');
    expect(await countOf('customers')).toBe(1);

    confirm.mockReturnValue(true);
    online = true;
    await user.click(screen.getByRole('button', { name: /Delete/ }));
    await waitFor(() => expect(cloudDelete).toHaveBeenCalledWith(9));
    expect(toasts()).toContainEqual(['success', 'Customer "Femi" has been deleted successfully!']);
    expect(await countOf('customers')).toBe(0);
    expect(await countOf('customer_deposits')).toBe(0);
    expect(await countOf('sales', 'customer_id = 9')).toBe(1);
    expect(console.error).toHaveBeenCalledWith('API delete failed (might be already deleted or local customer):', expect.any(Error));
    await screen.findByText(/No customers found/);
  });
});
