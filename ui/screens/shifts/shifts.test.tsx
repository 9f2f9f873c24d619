/**
 * The Shifts page on the real SQL plug-in: a float counted note by note
 * opens the shift; the closing count window is blind (nothing about what
 * the drawer should hold until the count is in), then shows expected,
 * counted, over or short and the POS and transfer totals beside the Z
 * report; the POS page's line shows while no shift is open; the question at
 * log-out.
 */
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ShiftService } from '../../services/shiftService';
import { TransactionService } from '../../services/transactionService';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { installInvoke } from '../../test-support/testInvoke';
import { cashSale, line, stockProduct } from '../../test-support/till';
import { resetStoreForTests, store, useStore, type SessionUser } from '../../state';
import { askToSignOut, loadShifts, openShift } from '../../state/actions/shifts';
import { ShiftNotice } from './ShiftNotice';
import { ShiftsPage } from './ShiftsPage';
import { SignOutShiftQuestion } from './SignOutShiftQuestion';

let runner: SqlRunner;
const printed: string[] = [];

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  runner = await startSqlRunner();
  installInvoke((command, args) => {
    if (command === 'print_html') {
      printed.push(String(args?.html ?? ''));
      return Promise.resolve(true);
    }
    return runner.invoke(command, args);
  });
  await stockProduct({ id: 1, branch: 1, quantity: 1000, price: 100 });
});
afterAll(async () => {
  installInvoke(null);
  await runner?.close();
  vi.restoreAllMocks();
});

let nextId = 900;
function signIn(): SessionUser {
  const user: SessionUser = { id: nextId++, name: 'Tunde Bakare', usertype: 'cashier', business_id: 1, business: { name: 'Mama Nkechi Provisions' } };
  useStore.setState({ user, activeBranch: 1, stage: 'dashboard' });
  return user;
}

beforeEach(() => {
  resetStoreForTests();
});

async function typeIn(user: ReturnType<typeof userEvent.setup>, label: string, text: string) {
  const field = screen.getByLabelText(label);
  await user.clear(field);
  await user.type(field, text);
}

describe('the Shifts page', () => {
  it('opens a shift with a float counted by notes, then closes it blind and shows short ₦100 with the Z report', async () => {
    const person = signIn();
    const user = userEvent.setup();
    render(<ShiftsPage />);
    await screen.findByText('Open your shift');
    await typeIn(user, 'Float: ₦1,000 notes', '3');
    await typeIn(user, 'Float: ₦500 notes', '2');
    await typeIn(user, 'Float: ₦200 notes', '5');
    expect(screen.getByText('Float counted').nextSibling).toHaveTextContent('₦5,000.00');
    await user.click(screen.getByRole('button', { name: /Open Shift/ }));
    await screen.findByText('Your shift is open');

    await TransactionService.saveSale({ ...cashSale({ branch: 1, items: [line(1, 12, 100)] }), user_id: Number(person.id) });

    await user.click(screen.getByRole('button', { name: /Close Shift/ }));
    const counting = screen.getByRole('dialog', { name: 'Close Shift · Blind Count' });
    // Blind: nothing in the window tells what the drawer should hold.
    expect(within(counting).queryByText(/Expected/)).toBeNull();
    expect(counting.textContent).not.toMatch(/6,200|₦1,200/);
    await typeIn(user, 'Closing count: ₦1,000 notes', '6');
    await typeIn(user, 'Closing count: coins and other cash', '100');
    await user.click(within(counting).getByRole('button', { name: /Submit Count/ }));

    const result = await screen.findByRole('dialog', { name: /Shift closed · Z report No\. \d+/ });
    expect(within(result).getByText('Expected cash').nextSibling).toHaveTextContent('₦6,200.00');
    expect(within(result).getByText('Counted cash').nextSibling).toHaveTextContent('₦6,100.00');
    expect(within(result).getByText('short ₦100.00')).toBeInTheDocument();
    expect(within(result).getByText('Card terminal (POS) net').nextSibling).toHaveTextContent('₦0.00');
    const frame = within(result).getByTitle(/Z report No\./) as HTMLIFrameElement;
    expect(frame.getAttribute('srcdoc')).toContain('Over/short: short ₦100');
    expect(printed.at(-1)).toBe(frame.getAttribute('srcdoc'));

    await user.click(within(result).getByRole('button', { name: 'Done' }));
    await screen.findByText('Open your shift');
    expect(screen.getByRole('cell', { name: 'short ₦100.00' })).toBeInTheDocument();
  });

  it('refuses a count that is not a number of notes, and keeps the shift open', async () => {
    signIn();
    const user = userEvent.setup();
    render(<ShiftsPage />);
    await screen.findByText('Open your shift');
    await typeIn(user, 'Float: ₦500 notes', 'two');
    await user.click(screen.getByRole('button', { name: /Open Shift/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The number of ₦500 notes must be a whole number.');
    expect(screen.queryByText('Your shift is open')).toBeNull();
  });
});

describe('whose shifts the page shows', () => {
  it("shows nothing of the last person's open shift while the next person's cannot be read", async () => {
    signIn();
    await openShift({ mode: 'amount', notes: {}, other: '', amount: '3000' });
    await loadShifts();
    expect(store().myShift).not.toBeNull();
    signIn();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing = vi.spyOn(ShiftService, 'openShiftOf').mockRejectedValueOnce('database is locked');
    render(<ShiftsPage />);
    expect(await screen.findByText('Shifts could not be loaded: database is locked')).toBeInTheDocument();
    expect(screen.queryByText('Your shift is open')).toBeNull();
    expect(screen.queryByText(/₦3,000/)).toBeNull();
    failing.mockRestore();
  });

  it('says why when the shifts cannot be read, and reads them again on "Try again"', async () => {
    signIn();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing = vi.spyOn(ShiftService, 'openShiftOf').mockRejectedValueOnce('disk I/O error');
    render(<ShiftsPage />);
    expect(await screen.findByText('Shifts could not be loaded: disk I/O error')).toBeInTheDocument();
    expect(screen.queryByText('Open your shift')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Open your shift')).toBeInTheDocument();
    failing.mockRestore();
  });
});

describe('the POS page’s line about the drawer', () => {
  it('shows while no shift is open and goes once one is', async () => {
    signIn();
    const { rerender } = render(<ShiftNotice />);
    expect(await screen.findByRole('status')).toHaveTextContent('No shift open: sales are not counted to a cash drawer.');
    await userEvent.click(screen.getByRole('button', { name: /Open shift/ }));
    expect(store().page).toBe('Shifts');
    await openShift({ mode: 'amount', notes: {}, other: '', amount: '2000' });
    rerender(<ShiftNotice />);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('logging out with the shift open', () => {
  it('asks to close it or keep it open', async () => {
    signIn();
    await openShift({ mode: 'amount', notes: {}, other: '', amount: '1500' });
    render(<SignOutShiftQuestion />);
    await askToSignOut();
    const question = await screen.findByRole('dialog', { name: 'Your shift is still open' });
    expect(question).toHaveTextContent('with a float of ₦1,500.00');
    await userEvent.click(within(question).getByRole('button', { name: /Close Shift Now/ }));
    expect(store().page).toBe('Shifts');
    expect(store().stage).toBe('dashboard');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
