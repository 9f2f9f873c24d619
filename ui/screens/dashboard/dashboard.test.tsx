import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomerService } from '../../services/customerService';
import { resetStoreForTests, useStore, type SessionUser } from '../../state';
import { addCustomer, useTill } from '../../test-support/till';
import { DashboardPage } from './DashboardPage';
import { barHeights, healthTone, HOUR_SCALE_FLOOR, WEEK_SCALE_FLOOR } from './dashboardRules';

useTill({ quiet: true });

const CASHIER: SessionUser = { id: 12, name: 'Tunde', usertype: 'cashier', business_id: 1 };
const ADMIN: SessionUser = { id: 1, name: 'Ifeoma', usertype: ' Admin ', business_id: 1 };

beforeEach(() => {
  resetStoreForTests();
  localStorage.clear();
  useStore.setState({ activeBranch: 1, branches: [{ id: 1, name: 'Main' }, { id: 2, name: 'Annex' }] });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const BLOCKS = ['Cash Balance', 'POS Balance', 'Transfer Balance', 'Revenue & Channel Performance', '7-Day Sales Performance', 'Smart Business Insights', 'Financials & Operations'];

describe('bars and the health meter', () => {
  it.each([
    ['a week of zeros', [0, 0, 0, 0, 0, 0, 0], WEEK_SCALE_FLOOR, [10, 10, 10, 10, 10, 10, 10]],
    ['100,000 beside a busiest day of 200,000', [100_000, 200_000], WEEK_SCALE_FLOOR, [80, 150]],
    ['a small week scaled to 50,000', [25_000], WEEK_SCALE_FLOOR, [80]],
    ['hours under 10,000', [5_000, 0], HOUR_SCALE_FLOOR, [80, 10]],
    ['a busy hour', [40_000, 20_000], HOUR_SCALE_FLOOR, [150, 80]],
  ])('draws %s', (_name, amounts, floor, heights) => {
    expect(barHeights(amounts, floor)).toEqual(heights);
  });

  it.each([
    [75, 'warning'],
    [76, 'success'],
    [0, 'warning'],
    [100, 'success'],
  ])('draws a rating of %s in the %s colour', (rating, tone) => expect(healthTone(rating)).toBe(tone));
});

describe('dashboard page', () => {
  it('shows a cashier without settings every block but the gross profit, and no branch or staff filter', () => {
    useStore.setState({ user: CASHIER });
    render(<DashboardPage />);
    for (const block of BLOCKS) expect(screen.getByText(block)).toBeInTheDocument();
    expect(screen.queryByText('Gross Profit')).toBeNull();
    expect(screen.getByText('Gross Sales')).toBeInTheDocument();
    expect(screen.queryByLabelText('Staff')).toBeNull();
    expect(screen.queryByLabelText('Branch')).toBeNull();
    expect(screen.getByText('SHIFT SUMMARY')).toBeInTheDocument();
    expect(screen.getByText('LOCAL DATABASE ENGINE')).toBeInTheDocument();
  });

  it('shows an administrator every block with the branch and staff filters', () => {
    useStore.setState({ user: ADMIN });
    localStorage.setItem('tillwise_cashier_settings', JSON.stringify({ cash_balance: false, gross_profit: false }));
    render(<DashboardPage />);
    for (const block of [...BLOCKS, 'Gross Profit']) expect(screen.getByText(block)).toBeInTheDocument();
    expect(within(screen.getByLabelText('Branch')).getAllByRole('option').map((o) => o.textContent)).toEqual(['Main', 'Annex']);
    expect(within(screen.getByLabelText('Staff')).getAllByRole('option').map((o) => o.textContent)).toEqual(['All Team', 'Ifeoma (Me)']);
  });

  it('hides what the cashier settings hide, whole widgets included, with the dividers only between drawn groups', () => {
    useStore.setState({ user: CASHIER });
    localStorage.setItem(
      'tillwise_cashier_settings',
      JSON.stringify({
        cash_balance: 0, posBalance: 'no', showTransferBalance: false,
        gross_sales: false, net_sales: false, total_credit: false, sales_breakdown: false,
        charts: false, insights: 'false',
        deposit_sales: false, today_deposit: false, total_deposit_balance: false, credit_payments_by_deposit: false,
      }),
    );
    const { container } = render(<DashboardPage />);
    for (const block of BLOCKS.slice(0, 6)) expect(screen.queryByText(block)).toBeNull();
    expect(screen.getByText('Financials & Operations')).toBeInTheDocument();
    expect(screen.getByText('Walk-in Count')).toBeInTheDocument();
    expect(container.querySelectorAll('.db-divider')).toHaveLength(0);
  });

  it('shows the end date only for a range, keeping it, and never reloads on a filter change', async () => {
    useStore.setState({ user: CASHIER });
    const fetchDashboard = vi.fn().mockResolvedValue(undefined);
    useStore.setState({ fetchDashboard });
    const user = userEvent.setup();
    render(<DashboardPage />);
    expect(screen.queryByLabelText('End')).toBeNull();
    await user.selectOptions(screen.getByLabelText('Timeframe'), 'range');
    const end = screen.getByLabelText('End');
    await user.clear(end);
    await user.type(end, '2025-02-03');
    await user.selectOptions(screen.getByLabelText('Timeframe'), 'single');
    expect(screen.queryByLabelText('End')).toBeNull();
    expect(useStore.getState().dashboardFilters.endDate).toBe('2025-02-03');
    expect(fetchDashboard).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Update' }));
    expect(fetchDashboard).toHaveBeenCalledWith(1);
    act(() => useStore.setState({ dashboardLoading: true, dashboardError: 'Subscription expired' }));
    expect(screen.getByRole('button', { name: 'Syncing...' })).toBeDisabled();
    expect(screen.getByRole('alert')).toHaveTextContent('Subscription expired');
  });

  it('draws the local figures: a deposit taken today counts in the cash balance and in today\'s new deposits', async () => {
    useStore.setState({ user: ADMIN });
    await addCustomer(5, 'Ada');
    await CustomerService.saveDepositOffline({ customerId: 5, amount: 4200, paymentMethod: 'cash', description: null, userId: 1, branchId: 1, businessId: 1 });
    await act(() => useStore.getState().loadLocalDashboard(1));
    const { container } = render(<DashboardPage />);
    const cash = container.querySelector('.db-balance.cash') as HTMLElement;
    expect(within(cash).getByText('₦4,200.00', { selector: '.db-balance-value' })).toBeInTheDocument();
    expect(within(cash).getByText('Deposits').nextSibling).toHaveTextContent('₦4,200.00');
    expect(within(cash).getByText('Returns').nextSibling).toHaveTextContent('-₦0.00');
    expect(screen.getByText("Today's New Deposits").nextSibling).toHaveTextContent('₦4,200.00');
    const weekBars = container.querySelectorAll('[aria-label="7-Day Sales Performance"] .db-bar');
    expect([...weekBars].map((b) => (b as HTMLElement).style.height)).toEqual(Array(7).fill('10px'));
    expect(within(screen.getByRole('img', { name: 'Hourly Sales Today' })).getAllByText(/h$/).map((l) => l.textContent)).toEqual(['8h', '10h', '12h', '14h', '16h', '18h', '20h']);
    expect(container.querySelectorAll('.db-divider')).toHaveLength(2);
    expect(screen.getByText('No active insights found for this filter tab.')).toBeInTheDocument();
  });

  it('filters insights by tab, shows the health block on "All" only and tags stock quantities', async () => {
    useStore.setState({ user: ADMIN });
    act(() =>
      useStore.setState((s) => ({
        dashboard: {
          ...s.dashboard,
          healthRating: 75,
          healthMessage: 'Health is at 75%.',
          insights: [
            { message: 'Rice is low', level: 'high', quantity: 0 },
            { message: 'Sales grew', level: 'info' },
          ],
        },
      })),
    );
    const user = userEvent.setup();
    const { container } = render(<DashboardPage />);
    expect(container.querySelector('.db-meter-fill')).toHaveClass('warning');
    expect(screen.getByText('Stock Quantity: 0')).toBeInTheDocument();
    expect(screen.getAllByRole('listitem').filter((li) => li.closest('.db-insights'))).toHaveLength(2);
    await user.click(screen.getByRole('tab', { name: 'Tips' }));
    expect(screen.queryByText('Shop Health Rating')).toBeNull();
    expect(screen.getByText('Sales grew')).toBeInTheDocument();
    expect(screen.queryByText('Rice is low')).toBeNull();
    await user.click(screen.getByRole('tab', { name: 'Warnings' }));
    expect(screen.getByText('No active insights found for this filter tab.')).toBeInTheDocument();
    act(() => useStore.setState((s) => ({ dashboard: { ...s.dashboard, healthRating: 76 } })));
    await user.click(screen.getByRole('tab', { name: 'All' }));
    expect(container.querySelector('.db-meter-fill')).toHaveClass('success');
  });
});
