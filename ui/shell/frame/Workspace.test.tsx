/** The workspace draws only pages the signed-in user may open, whatever page the last user left chosen. */
import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetStoreForTests, store, useStore } from '../../state';
import type { PageName } from '../../state/types';
import { useTill } from '../../test-support/till';
import { Workspace } from './Workspace';

useTill({ quiet: true });

beforeEach(() => {
  localStorage.clear();
  resetStoreForTests();
  useStore.setState({ activeBranch: 1 });
});

describe('a page left open by the last user', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown> | null, PageName, PageName, string]>([
    ['cashier without settings, Inventory left open', { name: 'ada', usertype: 'cashier' }, null, 'Inventory', 'Dashboard', 'Shop Intelligence Dashboard'],
    ['cashier without settings, Customers left open', { name: 'ada', usertype: 'cashier' }, null, 'Customers', 'Dashboard', 'Shop Intelligence Dashboard'],
    ['cashier refused inventory', { name: 'ada', usertype: 'cashier' }, { can_access_inventory: false }, 'Inventory', 'Dashboard', 'Shop Intelligence Dashboard'],
    ['cashier allowed inventory', { name: 'ada', usertype: 'cashier' }, { can_access_inventory: true }, 'Inventory', 'Inventory', 'Stock Inventory Directory'],
    ['administrator', { name: 'ada', usertype: 'admin' }, null, 'Inventory', 'Inventory', 'Stock Inventory Directory'],
    ['cashier, the Audit Log left open', { name: 'ada', usertype: 'cashier' }, { can_access_inventory: true }, 'Audit Log', 'Dashboard', 'Shop Intelligence Dashboard'],
    ['administrator, the Audit Log left open', { name: 'ada', usertype: 'admin' }, null, 'Audit Log', 'Audit Log', 'Sensitive actions taken at this till, newest first. Entries cannot be changed or removed.'],
  ])('%s', async (_name, user, settings, left, shown, heading) => {
    if (settings) localStorage.setItem('tillwise_cashier_settings', JSON.stringify(settings));
    store().setUser(user);
    store().setPage(left);
    render(<Workspace />);
    expect(await screen.findByText(heading)).toBeInTheDocument();
    await waitFor(() => expect(store().page).toBe(shown));
    if (shown !== left) expect(screen.queryByText('Stock Inventory Directory')).not.toBeInTheDocument();
  });
});
