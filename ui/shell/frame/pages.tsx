/** Which component draws each page of the workspace. Only the shell imports pages. */
import type { ComponentType } from 'react';
import { CustomerProfileView } from '../../screens/customerProfile/CustomerProfileView';
import { CustomersPage } from '../../screens/customers/CustomersPage';
import { DashboardPage } from '../../screens/dashboard/DashboardPage';
import { InventoryPage } from '../../screens/inventory/InventoryPage';
import { CheckoutPanel } from '../../screens/checkout/CheckoutPanel';
import { RecentTransactionsCard } from '../../screens/history/RecentTransactionsCard';
import { PosPage } from '../../screens/pos/PosPage';
import { printTransaction } from '../../state/actions/printReceipt';
import { shareViaWhatsApp } from '../../state/actions/whatsapp';
import { AuditLogPage } from '../../screens/audit/AuditLogPage';
import { SettingsPage } from '../../screens/settings/SettingsPage';
import { ShiftNotice } from '../../screens/shifts/ShiftNotice';
import { ShiftsPage } from '../../screens/shifts/ShiftsPage';
import { SyncCenterPage } from '../../screens/syncCenter/SyncCenterPage';
import type { PageName } from '../../state';

/** The Customers page shows the open customer's profile in place of its directory. */
const CustomersWithProfile = () => <CustomersPage profileView={<CustomerProfileView />} />;

/** The POS page with its checkout column and its recent-transactions card, whose print and share are the receipts'. */
const historyActions = { print: printTransaction, share: shareViaWhatsApp };
const PosWithPanels = () => (
  <PosPage checkoutPanel={<CheckoutPanel />} historyCard={<RecentTransactionsCard actions={historyActions} />} shiftNotice={<ShiftNotice />} />
);

export const PAGES: Record<PageName, ComponentType> = {
  Dashboard: DashboardPage,
  'POS / Transactions': PosWithPanels,
  Inventory: InventoryPage,
  Customers: CustomersWithProfile,
  'Sync Center': SyncCenterPage,
  Settings: SettingsPage,
  'Audit Log': AuditLogPage,
  Shifts: ShiftsPage,
};
