import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CustomerListRow } from '../../services/customerService';
import { ProductService } from '../../services/productService';
import { resetStoreForTests, store, useStore } from '../../state';
import { syncEngine } from '../../sync/syncService';
import { addCustomer, addInventory, addProduct, countOf, useTill } from '../../test-support/till';
import { CheckoutPanel } from './CheckoutPanel';

useTill();

const row = (id: number, name: string, phone: string, credit: number, limit: number, deposit: number): CustomerListRow => ({
  id, name, phone, email: null, credit_balance: credit, credit_limit: limit, deposit_balance: deposit, updated_at: null, last_sync_at: null,
  local_uuid: null, sync_status: 1, active_credit_count: 0, total_purchases: 0, last_payment_date: null,
});

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  useStore.setState({ activeBranch: 1, customers: [row(10, 'Emeka Obi', '08031112222', 1000, 3000, 500), row(11, 'Ngozi', '07099998888', 0, 0, 0)] });
  await addProduct({ id: 1, name: 'Rice' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addCustomer(10, 'Emeka Obi', { credit: 1000, deposit: 500 });
  const [rice] = await ProductService.search('rice', 1);
  store().setCart([{ product: rice, quantity: 3, discount: 100 }]);
});

describe('checkout panel', () => {
  it('shows the net total and asks for a method first', async () => {
    const user = userEvent.setup();
    render(<CheckoutPanel />);
    expect(screen.getByTestId('total-due')).toHaveTextContent('₦2,900.00');
    await user.click(screen.getByRole('button', { name: 'SUBMIT COMPLETED SALE' }));
    expect(store().notifications.map((n) => n.message)).toEqual(['Please select a payment method.']);
    expect(await countOf('sales')).toBe(0);
  });

  it('shows what a credit sale does to the debt, and the refund grid without SPLIT for returns', async () => {
    const user = userEvent.setup();
    render(<CheckoutPanel />);
    await user.click(screen.getByRole('button', { name: 'CREDIT' }));
    expect(screen.getByText('Customer profile required for CREDIT payment.')).toBeInTheDocument();
    act(() => store().setSelectedCustomer(useStore.getState().customers[0]));
    await user.type(screen.getByRole('spinbutton', { name: 'Down Payment' }), '400');
    const amounts = () => [...document.querySelectorAll('.amount-row')].map((r) => r.textContent);
    expect(amounts()).toEqual([
      'Remaining Debt:₦2,500.00', 'Credit Limit:₦3,000.00', 'Current Debt:₦1,000.00', 'Available Credit:₦2,000.00', 'Post-Sale Debt:₦3,500.00',
    ]);
    expect(screen.getByText('Exceeds Credit Limit!')).toBeInTheDocument();
    expect(screen.getByRole('radiogroup', { name: 'Down payment method' })).toBeInTheDocument();

    await user.click(screen.getByRole('tab', { name: 'Returns' }));
    expect(store().cart).toEqual([]);
    expect(screen.getByText('REFUND CHANNEL')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'SPLIT' })).toBeNull();
    expect(screen.getByRole('button', { name: 'CREDIT' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'SUBMIT SALES RETURN' })).toBeInTheDocument();
  });

  it('picks a customer by name or phone, offers the walk-in customer, and says when nothing matches', async () => {
    const user = userEvent.setup();
    render(<CheckoutPanel />);
    await user.click(screen.getByRole('button', { name: 'Choose customer' }));
    const dialog = screen.getByRole('dialog', { name: 'Select Customer Profile' });
    expect(within(dialog).getByText('Walk-in Customer')).toBeInTheDocument();
    await user.type(within(dialog).getByPlaceholderText('Search customer by name or phone...'), '0709');
    expect(within(dialog).queryByText('Walk-in Customer')).toBeNull();
    expect(within(dialog).getByText('Ngozi')).toBeInTheDocument();
    expect(within(dialog).queryByText('Emeka Obi')).toBeNull();
    await user.clear(within(dialog).getByRole('textbox'));
    await user.type(within(dialog).getByRole('textbox'), 'walk');
    expect(within(dialog).getByText('Walk-in Customer')).toBeInTheDocument();
    expect(within(dialog).getByText('No customer profiles matched "walk"')).toBeInTheDocument();
    await user.clear(within(dialog).getByRole('textbox'));
    await user.type(within(dialog).getByRole('textbox'), 'EMEKA');
    await user.click(within(dialog).getByText('Emeka Obi'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().selectedCustomer?.id).toBe(10);
    expect(screen.getByText('Debt: ₦1,000.00')).toBeInTheDocument();
    expect(screen.getByText('Dep: ₦500.00')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Clear customer' }));
    expect(store().selectedCustomer).toBeNull();
    await user.click(screen.getByRole('button', { name: 'New Customer' }));
    expect(store().registrationOpenFrom).toBe('pos');
  });
});
