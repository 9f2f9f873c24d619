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
import type { CartLine, CheckoutForm, PaymentMethod, TransactionType } from '../domain/cart';
import type { CatalogueItem } from '../services/productService';
import type { HeldSlice } from './slices/held';
import type { PosKeysSlice } from './slices/posKeys';
import type { Customer, CustomerListRow, CustomerProfile } from '../services/customerService';
import type { RecentTransaction } from '../services/transactionService';
import type { TransactionDetails } from '../services/transactionRecordService';
import type { ChannelBalance, DashboardFigures, PaymentChannel } from '../services/dashboardService';
import type { BackupInfo, BackupKind } from '../data/backup';
import type { PullSummary, PushSummary, RefusedEntry, SyncStatus } from '../sync/syncService';
import type { ShiftsSlice } from './slices/shifts';

export type Stage = 'welcome' | 'login' | 'dashboard';
export type PageName = 'Dashboard' | 'POS / Transactions' | 'Inventory' | 'Customers' | 'Sync Center' | 'Settings' | 'Audit Log' | 'Shifts';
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

/** The sign-in form; its fields stay filled until sign-out. */
export interface SignInForm {
  identifier: string;
  password: string;
  passwordShown: boolean;
  signingIn: boolean;
  error: string;
}

export interface SessionSlice {
  stage: Stage;
  checking: boolean;
  user: SessionUser | null;
  /** The welcome carousel's current slide, 0 to 3. */
  slideIndex: number;
  signInForm: SignInForm;
  /** The server address as typed on the Settings page (or the sign-in screen's server settings). */
  apiUrlText: string;
  setStage: (stage: Stage) => void;
  setChecking: (checking: boolean) => void;
  setUser: (user: SessionUser | null) => void;
  setSlideIndex: (index: number) => void;
  setSignInForm: (changes: Partial<SignInForm>) => void;
  setApiUrlText: (text: string) => void;
  /** True while a sign-out runs; the log-out button shows it and cannot be pressed again. */
  signingOut: boolean;
  setSigningOut: (on: boolean) => void;
  /** Changes whenever the signed-in user's cashier settings may have changed (a session began, a download ran); pages that gate on rights read it to draw again. */
  rightsVersion: number;
  bumpRights: () => void;
  /**
   * Whether the signed-in user may see or use the thing named by `key`
   * (administrators always may; otherwise the downloaded cashier settings
   * decide, with `fallback` when they say nothing).
   */
  cashierAllows: (key: string, fallback?: boolean) => boolean;
}

export interface BranchSlice {
  activeBranch: ActiveBranch;
  branches: Branch[];
  setActiveBranch: (branch: ActiveBranch) => void;
  setBranches: (branches: Branch[]) => void;
  /**
   * Makes the stored "tillwise_active_branch_id" the active branch when it is
   * set and differs (as text) from the active one; answers whether it did.
   */
  adoptStoredBranch: () => boolean;
  /** The active branch, else the stored one, else empty text: the branch a manual sync uses. */
  syncBranch: () => ActiveBranch;
  /** Makes the branch active, empties the cart, downloads it when online and reloads every list. */
  switchBranch: (branchId: ActiveBranch) => Promise<void>;
  /** True while a branch switch waits for the running download or downloads the new branch; the branch choices are disabled. */
  branchSwitching: boolean;
  setBranchSwitching: (on: boolean) => void;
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

/** A queued record the cloud refused, with the cloud's reason; it stays queued. */
export type RefusedRecord = RefusedEntry;

export interface SyncSlice {
  /** The web view's network flag: what starts uploads. */
  online: boolean;
  /** Whether the cloud answered the last request (false after one that got no answer, until one does). */
  cloudReachable: boolean;
  syncStatus: SyncStatus;
  pendingCount: number;
  lastSyncSummary: SyncSummary | null;
  /** The running download's progress, or null when none runs. */
  syncProgress: SyncProgress | null;
  /** Every kind of the running download seen so far, in the order they arrived. */
  syncProgressKinds: SyncProgress[];
  refusedRecords: RefusedRecord[];
  setOnline: (online: boolean) => void;
  setSyncStatus: (status: SyncStatus) => void;
  setPendingCount: (count: number) => void;
  setLastSyncSummary: (summary: SyncSummary | null) => void;
  setSyncProgress: (progress: SyncProgress | null) => void;
  setRefusedRecords: (records: RefusedRecord[]) => void;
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

export type { CartLine, CheckoutForm, DownPaymentMethod, PaymentMethod, SplitAmounts, TransactionType } from '../domain/cart';

export interface PosSlice {
  searchText: string;
  results: CatalogueItem[];
  searching: boolean;
  cart: CartLine[];
  /** The branch's catalogue as last loaded by `loadLocalProducts`. */
  catalogue: CatalogueItem[];
  /** The customer of the transaction being built; null is the walk-in customer. */
  selectedCustomer: CustomerListRow | null;
  transactionType: TransactionType;
  /** The note stored with the transaction. */
  cartNote: string;
  checkout: CheckoutForm;
  setSearchText: (text: string) => void;
  setResults: (results: CatalogueItem[]) => void;
  setSearching: (searching: boolean) => void;
  setCart: (cart: CartLine[] | ((cart: CartLine[]) => CartLine[])) => void;
  setSelectedCustomer: (customer: CustomerListRow | null) => void;
  /** Sets the transaction type and empties the cart (noted in the audit log when it had lines); method, note and customer stay. */
  setTransactionType: (type: TransactionType) => void;
  setCartNote: (note: string) => void;
  /** Sets the channel and empties the down payment and the split amounts. */
  setPaymentMethod: (method: PaymentMethod) => void;
  setCheckout: (changes: Partial<CheckoutForm>) => void;
  /** Empties the cart, the search text and the search results; a cart with lines is noted in the audit log with the reason. */
  clearCart: (reason?: string) => void;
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
  /** What is typed in the registration window; kept after "Cancel", emptied by a successful registration. */
  registrationDraft: RegistrationDraft;
  setRegistrationDraft: (draft: RegistrationDraft) => void;
  /** The customer whose profile replaces the directory, or null; shown once its profile is loaded. */
  selectedCustomerId: number | null;
  customerProfile: CustomerProfile | null;
  /** The profile's open tab; it stays when another profile opens. */
  profileTab: ProfileTab;
  /** The customer the edit window was filled from, or null while it is closed. */
  editingCustomer: Customer | null;
  setProfileTab: (tab: ProfileTab) => void;
  /** Loads the customer's profile and shows it; an unknown id changes nothing. */
  openCustomerProfile: (id: number) => Promise<void>;
  /** Loads the shown profile again; does nothing when none is shown. */
  reloadOpenProfile: () => Promise<void>;
  /** Leaves the profile for the directory (without reloading it). */
  closeCustomerProfile: () => void;
  openCustomerEdit: (customer: Customer) => void;
  closeCustomerEdit: () => void;
}

/** The registration window's fields, as typed. */
export interface RegistrationDraft {
  name: string;
  phone: string;
  email: string;
  address: string;
  credit_limit: string;
  previous_credit_balance: string;
}

export type ProfileTab = 'credit-sales' | 'credit-repayments' | 'deposit-history' | 'previous-credits' | 'shopping-history';

export interface HistorySlice {
  recentTransactions: RecentTransaction[];
  /** The row whose action menu is open, or null. */
  openRowMenu: string | null;
  setOpenRowMenu: (key: string | null) => void;
  loadRecentTransactions: () => Promise<void>;
}

/** A customer's repayment, deposit or previous-credit payment, as the payment receipt window prints it. */
export interface PaymentReceiptRecord {
  local_uuid?: string | null;
  created_at?: string | null;
  payment_method?: string | null;
  amount?: number | string | null;
  total_payment?: number | string | null;
  description?: string | null;
  note?: string | null;
  type: 'repayment' | 'deposit' | 'previous_credit_payment' | string;
  /** The name of the customer whose profile is open; "Customer" when absent. */
  customer_name?: string | null;
  [extra: string]: unknown;
}

/** The receipt windows, opened from the POS, the history card and the customer profile. */
export interface ReceiptsSlice {
  /** The transaction shown in the receipt window, or null when it is closed. */
  receipt: TransactionDetails | null;
  /** The repayment, deposit or previous-credit payment shown in the payment receipt window, or null. */
  paymentReceipt: PaymentReceiptRecord | null;
  setReceipt: (details: TransactionDetails | null) => void;
  setPaymentReceipt: (record: PaymentReceiptRecord | null) => void;
  /**
   * The receipt details of a sale ("sale" or "sales"), return or estimate,
   * named for the signed-in user's shop; null when they cannot be loaded.
   */
  loadTransactionDetails: (id: string, type: 'sale' | 'sales' | 'return' | 'estimate') => Promise<TransactionDetails | null>;
  /**
   * Loads a transaction's details and opens the receipt window; when they
   * cannot be loaded, notifies "Could not load transaction details for receipt view.".
   */
  viewReceipt: (type: 'sale' | 'sales' | 'return' | 'estimate', id: string) => Promise<void>;
}

/** The user's referral figures as the cloud reports them. */
export interface ReferralFigures {
  referral_code?: string;
  total_referrals?: number;
  successful_referrals?: number;
  pending_referrals?: number;
  [extra: string]: unknown;
}

/**
 * The figures the Dashboard page draws: the figure groups of one load (the
 * channel balances may be missing until a load brings them), the shop health
 * rating and message, and the referral figures.
 */
export interface DashboardView extends Omit<DashboardFigures, 'payment_balances'> {
  payment_balances: Partial<Record<PaymentChannel, ChannelBalance>>;
  healthRating: number;
  healthMessage: string;
  referral: ReferralFigures | null;
}

/** The dashboard's filters: one day ("single") or a range of UTC days, and the staff ("all" or a user id). */
export interface DashboardFilters {
  dateType: 'single' | 'range';
  startDate: string;
  endDate: string;
  staff: string;
}

export interface DashboardSlice {
  dashboard: DashboardView;
  dashboardFilters: DashboardFilters;
  dashboardLoading: boolean;
  /** The text of the dashboard's error banner; empty when there is none. */
  dashboardError: string;
  setDashboardFilters: (changes: Partial<DashboardFilters>) => void;
  /** Loads the figures from the cloud; falls back to `loadLocalDashboard` when the request fails. */
  fetchDashboard: (branchId?: ActiveBranch | null) => Promise<void>;
  /** Computes the figures from the local database; never throws. */
  loadLocalDashboard: (branchId?: ActiveBranch | null) => Promise<void>;
}

/** A branch's local record counts as the Sync Center shows them. */
export interface BranchStats {
  sales: number;
  expenses: number;
  lowStock: number;
}

export interface SyncCenterSlice {
  branchStats: Record<string, BranchStats>;
  productsCached: number;
  registeredCustomers: number;
  totalSavedTransactions: number;
  loadBranchStats: () => Promise<void>;
}

/** What a cross-page reload may name. */
export type RefreshKind = 'products' | 'customers' | 'recent' | 'dashboard' | 'branchStats' | 'profile' | 'inventory';

export interface RefreshSlice {
  /** Reloads the named lists one after the other; a failure is logged and the next one still runs. */
  refresh: (kinds: readonly RefreshKind[]) => Promise<void>;
}

/** Backups of the till's database, taken and restored by the host. */
export interface BackupSlice {
  /** False where no host answers backup commands; null until first asked. */
  backupAvailable: boolean | null;
  /** The folder the backups go to, as the host names it. */
  backupFolder: string;
  /** The backups in that folder, newest first. */
  backups: BackupInfo[];
  lastBackup: BackupInfo | null;
  /** The last backup's failure (e.g. a folder that cannot be written); '' after a good one. */
  backupError: string;
  backupBusy: boolean;
  /** True when the last good backup is more than two days old (looked at on every list and every hour). */
  backupStale: boolean;
  /** Lists the folder; false when it could not be listed. Never throws. */
  loadBackups: () => Promise<boolean>;
  /** Takes a backup now; null when none was taken (the failure is kept in `backupError`). */
  backUp: (kind: BackupKind) => Promise<BackupInfo | null>;
  /** Takes a daily backup when today (UTC) has none yet. */
  backUpIfDue: (now?: number) => Promise<BackupInfo | null>;
  /** A due backup now, then a look every hour while the workspace is open. */
  startBackupSchedule: () => void;
  stopBackupSchedule: () => void;
  /** The system's folder chooser; the chosen folder is remembered. True when one was chosen. */
  changeBackupFolder: () => Promise<boolean>;
  resetBackupFolder: () => Promise<void>;
  /** The system's file chooser for a backup file; null when cancelled. */
  pickBackupFile: () => Promise<string | null>;
  /** Restores the file; the host then reloads the page. A refusal's text comes back with nothing changed. */
  restoreFromBackup: (file: string) => Promise<{ ok: boolean; message: string }>;
}

export type AppState = SessionSlice &
  BranchSlice &
  SyncSlice &
  ActivitySlice &
  NotificationSlice &
  ThemeSlice &
  NavigationSlice &
  PosSlice &
  HeldSlice &
  PosKeysSlice &
  CustomersSlice &
  HistorySlice &
  ReceiptsSlice &
  DashboardSlice &
  SyncCenterSlice &
  RefreshSlice &
  BackupSlice &
  ShiftsSlice;

export type SliceCreator<T> = StateCreator<AppState, [], [], T>;
