/** What the Sync Center shows for a given state: figure cards, the summary lines, branch cards and which buttons can be pressed. */
import { render, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetStoreForTests, store, useStore } from '../../state';
import { SyncCenterPage } from './SyncCenterPage';

let online = true;
beforeAll(() => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
});
afterAll(() => {
  online = true;
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  online = true;
  store().setBranches([
    { id: 1, name: 'Wuse Market' },
    { id: 2, name: 'Garki Counter' },
  ]);
  store().setActiveBranch(1);
});

const button = (name: RegExp | string) => screen.getByRole('button', { name });

describe('buttons', () => {
  it.each([
    // online, status, pending, pull enabled, push enabled, branch buttons enabled
    [true, 'idle', 3, true, true, true],
    [true, 'idle', 0, true, false, true],
    [true, 'syncing', 3, false, false, false],
    [false, 'offline', 3, false, false, false],
    [true, 'error', 1, true, true, true],
  ] as const)('online %s, status %s, %i queued: pull %s, push %s, branches %s', (isOnline, status, pending, pullOn, pushOn, branchesOn) => {
    online = isOnline;
    useStore.setState({ syncStatus: status, pendingCount: pending, online: isOnline });
    render(<SyncCenterPage />);
    expect(button(/PULL CLOUD CATALOG/)).toHaveProperty('disabled', !pullOn);
    expect(button(/PUSH OFFLINE QUEUE/)).toHaveProperty('disabled', !pushOn);
    expect(button('Sync Now')).toHaveProperty('disabled', !branchesOn);
    expect(button('Switch & Sync')).toHaveProperty('disabled', !branchesOn);
    const offlineLine = 'Offline: Manual sync triggers are disabled until server connection is restored.';
    expect(screen.queryByText(offlineLine) !== null).toBe(!isOnline);
    expect(screen.getByText(isOnline ? 'ONLINE (Cloud Connected)' : 'OFFLINE (SQLite Registry Mode)')).toBeInTheDocument();
  });
});

describe('figure cards', () => {
  it('queued count in the danger colour above 0, success colour at 0; last sync "Never" until a stamp exists', () => {
    useStore.setState({ pendingCount: 3 });
    const { unmount } = render(<SyncCenterPage />);
    expect(screen.getByTestId('pending-count')).toHaveTextContent('3');
    expect(screen.getByTestId('pending-count')).toHaveClass('text-danger');
    expect(screen.getByText('Never')).toBeInTheDocument();
    unmount();
    useStore.setState({ pendingCount: 0 });
    localStorage.setItem('tillwise_last_sync_timestamp', '2025-01-31T09:05:07.123Z');
    render(<SyncCenterPage />);
    expect(screen.getByTestId('pending-count')).toHaveClass('text-success');
    expect(screen.getByText('2025-01-31T09:05:07.123Z')).toBeInTheDocument();
  });
});

describe('last sync summary', () => {
  it('is absent until a summary exists', () => {
    render(<SyncCenterPage />);
    expect(screen.queryByText('Last Sync Summary')).toBeNull();
  });

  it('a pull alone shows only the download column with its seven lines', () => {
    store().setLastSyncSummary({
      pull: { products: 120, customers: 4, expenses: 2, sales: 0, returns: 1, estimates: 3, payments: 5 },
      push: null,
      timestamp: '31/01/2025, 10:00:00',
    });
    render(<SyncCenterPage />);
    const banner = screen.getByRole('region', { name: 'Last Sync Summary' });
    expect(within(banner).getByText('31/01/2025, 10:00:00')).toBeInTheDocument();
    expect(within(banner).queryByText(/Uploaded to Server/)).toBeNull();
    const lines = within(banner).getAllByText(/ loaded$/).map((p) => p.textContent);
    expect(lines).toEqual([
      'Products: 120 loaded',
      'Customers: 4 loaded',
      'Expenses: 2 loaded',
      'Sales History: 0 loaded',
      'Returns History: 1 loaded',
      'Estimates: 3 loaded',
      'Credit Repayments: 5 loaded',
    ]);
  });

  it('a push shows the failed part only where something failed', () => {
    store().setLastSyncSummary({ pull: null, push: { customersSynced: 2, customersFailed: 0, txSynced: 5, txFailed: 1 }, timestamp: 'now' });
    render(<SyncCenterPage />);
    const banner = screen.getByRole('region', { name: 'Last Sync Summary' });
    expect(within(banner).queryByText(/Downloaded from Server/)).toBeNull();
    const lines = within(banner).getAllByText(/ synced/).map((p) => p.textContent);
    expect(lines).toEqual(['Customers: 2 synced', 'Transactions: 5 synced (1 failed)']);
    expect(within(banner).getByText('(1 failed)', { exact: false })).toHaveClass('text-danger');
  });
});

describe('branch cards, storage and log', () => {
  it('marks the active branch (ids compared as text), shows its counts and the low-stock warning', () => {
    store().setActiveBranch('2');
    useStore.setState({
      branchStats: { '1': { sales: 12, expenses: 3, lowStock: 0 }, '2': { sales: 4, expenses: 0, lowStock: 2 } },
      productsCached: 300,
      registeredCustomers: 41,
      totalSavedTransactions: 77,
    });
    render(<SyncCenterPage />);
    const active = screen.getByRole('article', { name: 'Garki Counter' });
    expect(active).toHaveClass('active');
    expect(within(active).getByText('ACTIVE')).toBeInTheDocument();
    expect(within(active).getByText('2 Low Stock')).toHaveClass('pill-warning');
    expect(within(active).getByRole('button', { name: 'Sync Now' })).toBeInTheDocument();
    const other = screen.getByRole('article', { name: 'Wuse Market' });
    expect(within(other).getByText('12 Sales')).toBeInTheDocument();
    expect(within(other).getByText('0 Low Stock')).not.toHaveClass('pill-warning');
    expect(within(other).getByRole('button', { name: 'Switch & Sync' })).toBeInTheDocument();
    expect(screen.getByText('Products Cached:').nextSibling).toHaveTextContent('300');
    expect(screen.getByText('Total Saved Transactions:').nextSibling).toHaveTextContent('77');
  });

  it('the log stream shows at most 20 lines, newest first, and the status in capitals', () => {
    for (let i = 1; i <= 22; i += 1) store().logActivity(`line ${i}`);
    useStore.setState({ syncStatus: 'syncing' });
    render(<SyncCenterPage />);
    const log = screen.getByRole('region', { name: 'SQLite Local Log Stream' });
    const items = within(log).getAllByRole('listitem');
    expect(items).toHaveLength(20);
    expect(items[0]).toHaveTextContent(/^\[\d\d:\d\d:\d\d\] line 22$/);
    expect(within(log).getByText('SYNCING')).toBeInTheDocument();
  });

  it('lists the records the cloud refused with kind, amount and reason', () => {
    store().setRefusedRecords([
      { kind: 'sale', localKey: 'u-1', time: '2025-01-31T09:05:07.123Z', amount: 2500, reason: 'The product is no longer sold.' },
    ]);
    render(<SyncCenterPage />);
    const table = screen.getByRole('region', { name: 'Records the cloud refused' });
    expect(within(table).getByText('sale')).toBeInTheDocument();
    expect(within(table).getByText('₦2,500.00')).toBeInTheDocument();
    expect(within(table).getByText('The product is no longer sold.')).toBeInTheDocument();
  });
});
