/**
 * The shape of the interface's one store: one slice per concern.
 *
 * App-wide slices (session, branch, sync, activity, notifications, theme,
 * navigation) belong to the shell. Page slices hold only what other pages or
 * the shell read or reload (the cart, the customer list, the recent
 * transactions, the dashboard figures, the receipt windows); a page's private
 * form state stays in its own components.
 */
import type { StateCreator } from 'zustand';
import type { CatalogueItem } from '../../services/productService';
import type { CustomerListRow } from '../../services/customerService';
import type { RecentTransaction } from '../../services/transactionService';
import type { DashboardFigures } from '../../services/dashboardService';
import type { PullSummary, PushSummary, SyncStatus } from '../../sync/syncService';

export type Stage = 'welcome' | 'login' | 'dashboard';
export type PageName = 'Dashboard' | 'POS / Transactions' | 'Inventory' | 'Customers' | 'Sync Center' | 'Settings';
export type ToastType = 'success' | 'error' | 'warning' | 'info';
export type ThemeName = 'light' | 'dark';
/** A branch id as the shell keeps it: a number, or the stored text when it is not numeric, or empty. */
export type ActiveBranch = number | string;

/** The signed-in user as the cloud describes it; only these fields are read. */
export interface SessionUser {
  id?: number | string;
  name?: string;
  usertype?: string;
  role?: string;
  branch_id?: number | string | null;
  branch?: { name?: string } | null;
  business_id?: number | string;
  business?: { name?: string; address?: string; phone?: string; email?: string } | null;
  referral_code?: string;
  [extra: string]: unknown;
}

export interface Branch {
  id: number | string;
  name: string;
  [extra: string]: unknown;
}

export interface ActivityEntry {
  time: string;
  event: string;
}

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
}

export interface SessionSlice {
  stage: Stage;
  checking: boolean;
  user: SessionUser | null;
  setStage: (stage: Stage) => void;
  setChecking: (checking: boolean) => void;
  setUser: (user: SessionUser | null) => void;
}

export interface BranchSlice {
  activeBranch: ActiveBranch;
  branches: Branch[];
  setActiveBranch: (branch: ActiveBranch) => void;
  setBranches: (branches: Branch[]) => void;
}

/** What one manual sync or branch switch brought and sent. */
export interface SyncSummary {
  pull?: PullSummary | null;
  push?: PushSummary | null;
  timestamp: string;
}

/** How far a download has come: records merged of records received, per kind. */
export interface SyncProgress {
  kind: string;
  done: number;
  total: number;
}

export interface SyncSlice {
  online: boolean;
  syncStatus: SyncStatus;
  pendingCount: number;
  lastSyncSummary: SyncSummary | null;
  syncProgress: SyncProgress | null;
  setOnline: (online: boolean) => void;
  setSyncStatus: (status: SyncStatus) => void;
  setPendingCount: (count: number) => void;
  setLastSyncSummary: (summary: SyncSummary | null) => void;
  setSyncProgress: (progress: SyncProgress | null) => void;
}

export interface ActivitySlice {
  activityLog: ActivityEntry[];
  logActivity: (event: string) => void;
}

export interface NotificationSlice {
  notifications: Toast[];
  showToast: (message: string, type?: ToastType) => void;
  dismissToast: (id: string) => void;
}

export interface ThemeSlice {
  theme: ThemeName | string;
  toggleTheme: () => void;
}

export interface NavigationSlice {
  page: PageName;
  focusMode: boolean;
  setPage: (page: PageName) => void;
  setFocusMode: (on: boolean) => void;
}

/** A line of the POS cart: the unit as found, the quantity (a number or the text typed) and the line's discount. */
export interface CartLine {
  product: CatalogueItem;
  quantity: number | string;
  discount: number;
}

export interface PosSlice {
  searchText: string;
  results: CatalogueItem[];
  searching: boolean;
  cart: CartLine[];
  /** The branch's catalogue as last loaded by `loadLocalProducts`. */
  catalogue: CatalogueItem[];
  /** The customer of the transaction being built; null is the walk-in customer. */
  selectedCustomer: CustomerListRow | null;
  setSearchText: (text: string) => void;
  setResults: (results: CatalogueItem[]) => void;
  setSearching: (searching: boolean) => void;
  setCart: (cart: CartLine[] | ((cart: CartLine[]) => CartLine[])) => void;
  setSelectedCustomer: (customer: CustomerListRow | null) => void;
  /** Empties the cart, the search text and the search results. */
  clearCart: () => void;
  loadLocalProducts: () => Promise<void>;
}

export interface CustomersSlice {
  customers: CustomerListRow[];
  customerSearch: string;
  customerPage: number;
  customerTotal: number;
  customerTotalPages: number;
  /** The registration window, opened from the Customers page or from the POS. */
  registrationOpenFrom: 'customers' | 'pos' | null;
  setCustomerSearch: (text: string) => void;
  setCustomerPage: (page: number) => void;
  openRegistration: (from: 'customers' | 'pos') => void;
  closeRegistration: () => void;
  loadCustomers: () => Promise<void>;
}

export interface HistorySlice {
  recentTransactions: RecentTransaction[];
  /** The row whose action menu is open, or null. */
  openRowMenu: string | null;
  setOpenRowMenu: (key: string | null) => void;
  loadRecentTransactions: () => Promise<void>;
}

/** The receipt windows, opened from the POS, the history card and the customer profile. */
export interface ReceiptsSlice {
  /** The transaction shown in the receipt window, or null when it is closed. */
  receipt: unknown;
  /** The repayment, deposit or previous-credit payment shown in the payment receipt window, or null. */
  paymentReceipt: unknown;
  setReceipt: (details: unknown) => void;
  setPaymentReceipt: (record: unknown) => void;
  /** Loads a transaction's details and opens the receipt window. */
  viewReceipt: (type: 'sales' | 'return' | 'estimate', id: string) => Promise<void>;
}

export interface DashboardSlice {
  dashboard: DashboardFigures | null;
  dashboardLoading: boolean;
  dashboardError: string;
  fetchDashboard: (branchId?: ActiveBranch | null) => Promise<void>;
  loadLocalDashboard: (branchId?: ActiveBranch | null) => Promise<void>;
}

export interface SyncCenterSlice {
  branchStats: Record<string, unknown>;
  productsCached: number;
  registeredCustomers: number;
  totalSavedTransactions: number;
  loadBranchStats: () => Promise<void>;
}

/** What a cross-page reload may name. */
export type RefreshKind = 'products' | 'customers' | 'recent' | 'dashboard' | 'branchStats';

export interface RefreshSlice {
  /** Reloads the named lists one after the other; a failure is logged and the next one still runs. */
  refresh: (kinds: readonly RefreshKind[]) => Promise<void>;
}

export type AppState = SessionSlice &
  BranchSlice &
  SyncSlice &
  ActivitySlice &
  NotificationSlice &
  ThemeSlice &
  NavigationSlice &
  PosSlice &
  CustomersSlice &
  HistorySlice &
  ReceiptsSlice &
  DashboardSlice &
  SyncCenterSlice &
  RefreshSlice;

export type SliceCreator<T> = StateCreator<AppState, [], [], T>;
