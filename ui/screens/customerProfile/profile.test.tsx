import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TransactionService } from '../../services/transactionService';
import { syncEngine } from '../../sync/syncService';
import { resetStoreForTests, useStore } from '../../state';
import { addCustomer, addProduct, countOf, creditSale, exec, line, one, rows, useTill } from '../../test-support/till';
import { CustomerProfileView } from './CustomerProfileView';
import { creditStatusText, limitMeter, methodText, saleIdText } from './profileRules';

useTill({ quiet: true });

beforeEach(() => {
  resetStoreForTests();
  useStore.setState({ user: { id: 4, name: 'Amaka', business_id: 2 }, activeBranch: 1 });
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const toasts = () => useStore.getState().notifications.map((n) => [n.type, n.message]);

/** A customer owing 3,000 + 5,000 on two open credit sales, with one more sale repaid in full. */
async function seedDebtor(): Promise<string[]> {
  await addProduct({ id: 1, name: 'Rice' });
  await exec("INSERT INTO product_variants (id, product_id, name) VALUES (11, 1, '50kg')");
  await exec("INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, sync_status) VALUES (7, 'Ada Obi', '0807', 10000, 8000, 0, 1)");
  const uuids: string[] = [];
  for (const [amount, at] of [
    [1000, '2025-01-01T09:00:00.000Z'],
    [3000, '2025-01-02T09:00:00.000Z'],
    [5000, '2025-01-03T09:00:00.000Z'],
  ] as const) {
    const uuid = await TransactionService.saveSale(creditSale({ branch: 1, items: [{ ...line(1, 1, amount), variant_id: 11 }], customer: 7 }));
    await exec('UPDATE sales SET created_at = ? WHERE local_uuid = ?', [at, uuid]);
    uuids.push(uuid);
  }
  // The oldest sale has been repaid in full; the debt left is the other two.
  await exec("UPDATE sales SET amount_due = 0, credit_status = 'paid' WHERE local_uuid = ?", [uuids[0]]);
  await exec('UPDATE customers SET credit_balance = 8000 WHERE id = 7');
  return uuids;
}

async function openProfile(id = 7) {
  await act(() => useStore.getState().openCustomerProfile(id));
  return render(<CustomerProfileView />);
}

describe('profile texts', () => {
  it.each([
    ['partially_paid', 'partially paid'],
    ['', 'unpaid'],
    [null, 'unpaid'],
    ['paid', 'paid'],
  ])('reads the credit status %s as %s', (status, text) => expect(creditStatusText(status)).toBe(text));

  it('capitalises methods, names unsent sales by their uuid and meters the limit', () => {
    expect(methodText('deposit_balance')).toBe('Deposit Balance');
    expect(saleIdText({ remote_id: null, local_uuid: 'ab12cd34-0000' })).toBe('Sale ID: #AB12CD34');
    expect(saleIdText({ remote_id: 981, local_uuid: 'x' })).toBe('Sale ID: #981');
    expect(limitMeter(800, 1000)).toEqual({ percent: 80, fill: 80, tone: 'success' });
    expect(limitMeter(1500, 1000)).toMatchObject({ fill: 100, tone: 'danger' });
  });
});

describe('customer profile', () => {
  it('lists a fully repaid credit sale with a paid pill, and every tab with its texts', async () => {
    await seedDebtor();
    const user = userEvent.setup();
    await openProfile();
    expect(screen.getByText('Phone: 0807 | Email: No email')).toBeInTheDocument();
    expect(screen.getByText('From 3 active credit sales')).toBeInTheDocument();
    expect(screen.getByText('80.0% limit utilized')).toBeInTheDocument();
    const cards = screen.getAllByRole('article');
    expect(cards).toHaveLength(3);
    const repaid = cards[2];
    expect(within(repaid).getByText('paid')).toHaveClass('success');
    expect(within(repaid).getByText('Unpaid Balance').nextSibling).toHaveTextContent('₦0.00');
    expect(within(repaid).getByText('Total Paid').nextSibling).toHaveTextContent('₦1,000.00');
    expect(within(cards[0]).getByText('partially paid')).toHaveClass('warning');

    await user.click(within(cards[0]).getByRole('button', { name: /Show Details/ }));
    expect(within(cards[0]).getByText('Rice (50kg)')).toBeInTheDocument();
    await user.click(within(cards[1]).getByRole('button', { name: /Show Details/ }));
    expect(within(cards[0]).queryByText('Rice (50kg)')).toBeNull();

    for (const [tab, empty] of [
      ['Credit Repayments', 'No repayments history found.'],
      ['Deposit History', 'No deposits found.'],
      ['Previous Credits', 'No previous credit payment history found.'],
    ]) {
      await user.click(screen.getByRole('tab', { name: tab }));
      expect(screen.getByText(empty)).toBeInTheDocument();
    }
    await user.click(screen.getByRole('tab', { name: 'Shopping History' }));
    expect(screen.getAllByText('1 items')).toHaveLength(3);
    expect(useStore.getState().profileTab).toBe('shopping-history');
  });

  it('prefills the repayment with the whole debt and repays every open sale with it', async () => {
    const uuids = await seedDebtor();
    const user = userEvent.setup();
    await openProfile();
    await user.click(screen.getByRole('button', { name: /New Credit Payment/ }));
    const dialog = screen.getByRole('dialog', { name: 'Record Credit Repayment' });
    expect(within(dialog).getByLabelText('Repayment Amount (₦) *')).toHaveValue(8000);
    await user.click(within(dialog).getByRole('button', { name: 'Record Repayment' }));
    await waitFor(() => expect(toasts()).toContainEqual(['success', 'Repayment recorded successfully!']));
    expect(await rows('SELECT local_uuid, amount_due, credit_status FROM sales ORDER BY created_at')).toEqual(
      uuids.map((local_uuid) => ({ local_uuid, amount_due: 0, credit_status: 'paid' })),
    );
    expect(await one('SELECT customer_id, user_id, branch_id, business_id, total_payment, payment_method FROM credit_payments')).toEqual({
      customer_id: 7, user_id: 4, branch_id: 1, business_id: 2, total_payment: 8000, payment_method: 'cash',
    });
    expect(await countOf('credit_payment_sales')).toBe(2);
    expect(await one('SELECT credit_balance FROM customers WHERE id = 7')).toEqual({ credit_balance: 0 });
    expect(useStore.getState().activityLog.map((e) => e.event)).toContain('Repayment of ₦8,000.00 recorded for customer ID: 7');
    // The profile reloaded: no debt left, so only "New Deposit" stays.
    await waitFor(() => expect(screen.queryByRole('button', { name: /New Credit Payment/ })).toBeNull());
    expect(screen.queryByRole('button', { name: /Previous Credit Payment/ })).toBeNull();
    expect(screen.getByRole('button', { name: /New Deposit/ })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks before taking more than the debt; declined writes nothing, confirmed takes the debt below zero', async () => {
    await seedDebtor();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const user = userEvent.setup();
    await openProfile();
    await user.click(screen.getByRole('button', { name: /New Credit Payment/ }));
    const amount = screen.getByLabelText('Repayment Amount (₦) *');
    await user.clear(amount);
    await user.type(amount, '9000');
    await user.click(screen.getByRole('button', { name: 'Record Repayment' }));
    expect(confirm).toHaveBeenCalledWith('Repayment of ₦9,000.00 exceeds customer outstanding debt of ₦8,000.00. Proceed?');
    expect(await countOf('credit_payments')).toBe(0);
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    confirm.mockReturnValue(true);
    await user.click(screen.getByRole('button', { name: 'Record Repayment' }));
    await waitFor(() => expect(toasts()).toContainEqual(['success', 'Repayment recorded successfully!']));
    expect(await one('SELECT credit_balance FROM customers WHERE id = 7')).toEqual({ credit_balance: -1000 });
  });

  it('refuses a repayment of 0 and a deposit of 0', async () => {
    await seedDebtor();
    const user = userEvent.setup();
    await openProfile();
    await user.click(screen.getByRole('button', { name: /New Credit Payment/ }));
    await user.clear(screen.getByLabelText('Repayment Amount (₦) *'));
    await user.type(screen.getByLabelText('Repayment Amount (₦) *'), '0');
    await user.click(screen.getByRole('button', { name: 'Record Repayment' }));
    expect(toasts()).toEqual([['error', 'Please enter a valid repayment amount.']]);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));

    await user.click(screen.getByRole('button', { name: /New Deposit/ }));
    await user.type(screen.getByLabelText('Amount (₦) *'), '0');
    await user.click(screen.getByRole('button', { name: 'Save Deposit' }));
    expect(toasts()).toContainEqual(['warning', 'Please enter a valid amount.']);
    expect(await countOf('customer_deposits')).toBe(0);
    expect(await countOf('credit_payments')).toBe(0);
  });

  it('takes a deposit and shows it in its tab and the summary', async () => {
    await addCustomer(3, 'Bayo');
    const user = userEvent.setup();
    await openProfile(3);
    await user.click(screen.getByRole('button', { name: /New Deposit/ }));
    await user.type(screen.getByLabelText('Amount (₦) *'), '2500');
    await user.selectOptions(screen.getByLabelText('Payment Method *'), 'transfer');
    await user.click(screen.getByRole('button', { name: 'Save Deposit' }));
    await waitFor(() => expect(toasts()).toContainEqual(['success', 'Deposit recorded successfully!']));
    expect(await one('SELECT amount, payment_method, staff_id, branch_id FROM customer_deposits')).toEqual({ amount: 2500, payment_method: 'transfer', staff_id: 4, branch_id: 1 });
    await user.click(screen.getByRole('tab', { name: 'Deposit History' }));
    const table = await screen.findByRole('table');
    expect(within(table).getByText('₦2,500.00')).toBeInTheDocument();
    expect(within(table).getByText('Transfer')).toBeInTheDocument();
    expect(within(screen.getByRole('complementary')).getByText('₦2,500.00')).toBeInTheDocument();
    await user.click(within(table).getByRole('button', { name: /Print Receipt/ }));
    expect(useStore.getState().paymentReceipt).toMatchObject({ type: 'deposit', amount: 2500, customer_name: 'Bayo' });
  });

  it('refuses a previous-credit payment one cent above the debt and takes one equal to it', async () => {
    await exec("INSERT INTO customers (id, name, phone, credit_balance, deposit_balance, sync_status) VALUES (8, 'Chika', '0808', 1500, 300, 1)");
    const user = userEvent.setup();
    await openProfile(8);
    await user.click(screen.getByRole('button', { name: /Previous Credit Payment/ }));
    expect(screen.getByText('₦1,500.00', { selector: '.cp-note strong' })).toBeInTheDocument();
    const amount = screen.getByLabelText('Repayment Amount (₦) *');
    await user.type(amount, '1500.01');
    await user.click(screen.getByRole('button', { name: 'Save Repayment' }));
    expect(toasts()).toEqual([['warning', "Payment amount cannot exceed customer's outstanding credit balance."]]);
    expect(await countOf('customer_previous_credit_payments')).toBe(0);

    await user.clear(amount);
    await user.type(amount, '1500');
    await user.selectOptions(screen.getByLabelText('Payment Method *'), 'deposit');
    await user.click(screen.getByRole('button', { name: 'Save Repayment' }));
    await waitFor(() => expect(toasts()).toContainEqual(['success', 'Previous credit payment recorded successfully!']));
    expect(await one('SELECT credit_balance, deposit_balance FROM customers WHERE id = 8')).toEqual({ credit_balance: 0, deposit_balance: 300 });
  });

  it('draws the first cards of a long history at once and then every one of its 40 sales, newest first', async () => {
    await addProduct({ id: 1, name: 'Rice' });
    await exec("INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, sync_status) VALUES (9, 'Busy Buyer', '0809', 0, 0, 0, 1)");
    for (let i = 0; i < 40; i++) {
      const uuid = await TransactionService.saveSale(creditSale({ branch: 1, items: [line(1, 1, 100 + i)], customer: 9 }));
      await exec('UPDATE sales SET created_at = ? WHERE local_uuid = ?', [`2025-02-${String(1 + (i % 28)).padStart(2, '0')}T${String(10 + Math.floor(i / 28)).padStart(2, '0')}:00:00.000Z`, uuid]);
    }
    const { container } = await openProfile(9);
    const cards = () => container.querySelectorAll('.cp-sale');
    expect(cards().length).toBeGreaterThan(0);
    await waitFor(() => expect(cards()).toHaveLength(40));
    const totals = [...cards()].map((card) => within(card as HTMLElement).getByText('Total Amount').nextSibling?.textContent);
    // The newest sale (28 February, 10:00; the 28th sale, 127 naira) comes first.
    expect(totals[0]).toBe('₦127.00');
  });
});
