/** Which component draws each page of the workspace. Only the shell imports pages. */
import type { ComponentType } from 'react';
import { CustomerProfileView } from '../../screens/customerProfile/CustomerProfileView';
import { CustomersPage } from '../../screens/customers/CustomersPage';
import { DashboardPage } from '../../screens/dashboard/DashboardPage';
import { InventoryPage } from '../../screens/inventory/InventoryPage';
import { PosPage } from '../../screens/pos/PosPage';
import { SettingsPage } from '../../screens/settings/SettingsPage';
import { SyncCenterPage } from '../../screens/syncCenter/SyncCenterPage';
import type { PageName } from '../store';

/** The Customers page shows the open customer's profile in place of its directory. */
const CustomersWithProfile = () => <CustomersPage profileView={<CustomerProfileView />} />;

export const PAGES: Record<PageName, ComponentType> = {
  Dashboard: DashboardPage,
  'POS / Transactions': PosPage,
  Inventory: InventoryPage,
  Customers: CustomersWithProfile,
  'Sync Center': SyncCenterPage,
  Settings: SettingsPage,
};
