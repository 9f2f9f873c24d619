/** The workspace frame: permission-gated entries, the user's avatar, the branch name, the sync widget and its progress, the theme switch. */
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetStoreForTests, store, useStore } from '../../state';
import { Header } from './Header';
import { Sidebar } from './Sidebar';

beforeEach(() => {
  localStorage.clear();
  resetStoreForTests();
});

const entries = () => within(screen.getByRole('navigation', { name: 'Workspace' })).getAllByRole('button').map((b) => b.textContent);

describe('sidebar', () => {
  it.each([
    ['no settings stored, cashier', { name: 'ada', usertype: 'cashier' }, null, ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'SQLite Sync Center', 'Client Settings']],
    ['inventory allowed in camel case', { name: 'ada', usertype: 'cashier' }, { canAccessInventory: 1 }, ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Stock Inventory', 'SQLite Sync Center', 'Client Settings']],
    ['customers allowed', { name: 'ada', role: 'cashier' }, { can_access_customers: 'yes' }, ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Customer Directory', 'SQLite Sync Center', 'Client Settings']],
    ['administrator sees all', { name: 'ada', usertype: 'admin' }, { can_access_inventory: false }, ['Dashboard Overview', 'POS / Transactions', 'Shifts & Cash', 'Stock Inventory', 'Customer Directory', 'SQLite Sync Center', 'Client Settings', 'Audit Log']],
  ])('%s', (_name, user, settings, expected) => {
    if (settings) localStorage.setItem('tillwise_cashier_settings', JSON.stringify(settings));
    store().setUser(user);
    render(<Sidebar />);
    expect(entries()).toEqual(expected);
  });

  it('shows the avatar letters, name and role; defaults without a user; an entry opens its page', async () => {
    store().setUser({ name: 'ada', usertype: 'cashier' });
    const { unmount } = render(<Sidebar />);
    expect(screen.getByText('AD')).toBeInTheDocument();
    expect(screen.getByText('cashier')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'SQLite Sync Center' }));
    expect(store().page).toBe('Sync Center');
    expect(screen.getByRole('button', { name: 'SQLite Sync Center' })).toHaveAttribute('aria-current', 'page');
    unmount();
    store().setUser(null);
    render(<Sidebar />);
    expect(screen.getByText('SH')).toBeInTheDocument();
    expect(screen.getByText('Shop Manager')).toBeInTheDocument();
    expect(screen.getByText('Operator')).toBeInTheDocument();
  });
});

describe('header', () => {
  it('names the active branch from the list (ids as text), else the user’s branch, else "Main Branch"', () => {
    const { rerender } = render(<Header />);
    expect(screen.getByTitle('Current Active Branch')).toHaveTextContent('Main Branch');
    store().setUser({ name: 'ada', branch: { name: 'Wuse Market' } });
    rerender(<Header />);
    expect(screen.getByTitle('Current Active Branch')).toHaveTextContent('Wuse Market');
    store().setBranches([{ id: 7, name: 'Garki Counter' }]);
    store().setActiveBranch('7');
    rerender(<Header />);
    expect(screen.getByTitle('Current Active Branch')).toHaveTextContent('Garki Counter');
    expect(screen.getByText('Dashboard', { selector: 'strong' })).toBeInTheDocument();
  });

  it('shows the network state, the queued badge, the running download’s progress, and switches the theme', async () => {
    useStore.setState({ online: false, pendingCount: 3 });
    render(<Header />);
    expect(screen.getByTitle('Network Connection Status')).toHaveTextContent('Offline');
    expect(screen.getByTitle('3 transactions queued offline')).toHaveTextContent('3');
    expect(screen.getByText('Sync Products')).toBeInTheDocument();

    store().setSyncStatus('syncing');
    store().setSyncProgress({ kind: 'products', done: 1200, total: 20000 });
    expect(await screen.findByText('Syncing...')).toBeInTheDocument();
    expect(screen.getByText('Products 1,200 / 20,000')).toBeInTheDocument();
    store().setSyncStatus('idle');
    expect(await screen.findByText('Sync Products')).toBeInTheDocument();
    expect(screen.queryByText(/1,200/)).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: 'Switch to Dark Mode' }));
    expect(store().theme).toBe('dark');
    expect(screen.getByRole('button', { name: 'Switch to Light Mode' })).toBeInTheDocument();
  });
});
