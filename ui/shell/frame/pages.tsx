/** Which component draws each page of the workspace. Only the shell imports pages. */
import type { ComponentType } from 'react';
import { CustomersPage } from '../../screens/customers/CustomersPage';
import { DashboardPage } from '../../screens/dashboard/DashboardPage';
import { InventoryPage } from '../../screens/inventory/InventoryPage';
import { PosPage } from '../../screens/pos/PosPage';
import { SettingsPage } from '../../screens/settings/SettingsPage';
import { SyncCenterPage } from '../../screens/syncCenter/SyncCenterPage';
import type { PageName } from '../store';

export const PAGES: Record<PageName, ComponentType> = {
  Dashboard: DashboardPage,
  'POS / Transactions': PosPage,
  Inventory: InventoryPage,
  Customers: CustomersPage,
  'Sync Center': SyncCenterPage,
  Settings: SettingsPage,
};
