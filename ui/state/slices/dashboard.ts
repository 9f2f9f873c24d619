/**
 * The dashboard figures of the active branch: asked of the cloud, or computed
 * from the till's own records when the cloud cannot be reached.
 *
 * The cloud-only extras (branch list, insights, notifications with the shop
 * health rating, referral figures) are kept in browser storage by the cloud
 * load and the download, so the local load can show them too. When even the
 * local figures cannot be computed, the figures are zeros and the error text
 * names the failure: a shop is never shown takings it did not make.
 */
import { failureText } from '../../data/failure';
import { STORAGE_KEYS, readStored, writeStored } from '../../data/storageKeys';
import { DashboardService, type HourlyEntry } from '../../services/dashboardService';
import { ApiService } from '../../sync/apiService';
import { parseBranchId } from '../branchId';
import { sessionGuard } from '../session/generation';
import { validBranches } from './app';
import type { Branch, DashboardFilters, DashboardSlice, DashboardView, SliceCreator } from '../types';

/** The cloud dashboard's answer as this loader reads it; every member may be absent. */
interface CloudDashboardData {
  [group: string]: unknown;
  active_branch?: { id?: unknown } | null;
  user?: unknown;
}

export const DEFAULT_HEALTH_RATING = 85;
export const DEFAULT_HEALTH_MESSAGE = 'Your shop performance health looks strong. Sales are steady.';
/** Hours the hourly chart always shows, with or without takings. */
const MARKED_HOURS = [8, 10, 12, 14, 16, 18, 20];

/** Every figure at zero, no series, no insights; the health rating as it was. */
export function zeroFigures(health: Pick<DashboardView, 'healthRating' | 'healthMessage' | 'referral'>): DashboardView {
  return {
    kpi: { gross_sales: 0, net_sales: 0, gross_profit: 0, total_credit: 0 },
    sales_breakdown: { cash: 0, pos: 0, transfer: 0, credit: 0 },
    payment_balances: {},
    financial: { credit_payments: 0, expenses: 0, total_discounts: 0, total_returns: 0 },
    deposits: { deposit_sales: 0, today_deposit: 0, total_deposit_balance: 0, credit_payments_by_deposit: 0 },
    operations: { restock_amount: 0, estimates_amount: 0, walk_in_count: 0, low_stock_count: 0 },
    chart: [],
    hourly_sales: [],
    insights: [],
    notifications: {},
    healthRating: health.healthRating,
    healthMessage: health.healthMessage,
    referral: health.referral,
  };
}

/** Today's UTC date, YYYY-MM-DD. */
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** The hours with takings, and the marked hours even without. */
export function visibleHours(hours: HourlyEntry[]): HourlyEntry[] {
  return hours.filter((entry) => Number(entry.amount) > 0 || MARKED_HOURS.includes(Number(entry.hour)));
}

/** The health rating and message of a notifications object's "health_score" item, or null when it has none. */
export function healthFrom(notifications: unknown): { healthRating: number; healthMessage: string } | null {
  const items = (notifications as { health?: { items?: unknown } } | null)?.health?.items;
  if (!Array.isArray(items)) return null;
  const item = items.find((entry) => entry && (entry as { type?: unknown }).type === 'health_score') as
    | { message?: unknown }
    | undefined;
  if (!item) return null;
  const message = String(item.message ?? '');
  const digits = /\d+/.exec(message);
  return { healthRating: digits ? Number.parseInt(digits[0], 10) : 80, healthMessage: message };
}

function parseStored<T>(key: Parameters<typeof readStored>[0]): T | null {
  const text = readStored(key);
  return text === null ? null : (JSON.parse(text) as T);
}

const present = (value: unknown): boolean => value !== undefined && value !== null;
const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

export const createDashboardSlice: SliceCreator<DashboardSlice> = (set, get) => ({
  dashboard: zeroFigures({ healthRating: DEFAULT_HEALTH_RATING, healthMessage: DEFAULT_HEALTH_MESSAGE, referral: null }),
  dashboardFilters: { dateType: 'single', startDate: todayUtc(), endDate: todayUtc(), staff: 'all' } as DashboardFilters,
  dashboardLoading: false,
  dashboardError: '',
  setDashboardFilters: (changes) => set((state) => ({ dashboardFilters: { ...state.dashboardFilters, ...changes } })),

  loadLocalDashboard: async (branchId) => {
    const app = get();
    let branch: string | number = '';
    try {
      const active = branchId ?? app.activeBranch;
      branch = active !== '' && active !== null && active !== undefined ? active : (readStored(STORAGE_KEYS.activeBranchId) ?? '1');
      if (app.activeBranch === '') app.setActiveBranch(parseBranchId(branch));
      app.logActivity(`Loading local SQLite dashboard calculations for Branch ID: ${branch}...`);
      const { dateType, startDate, endDate } = get().dashboardFilters;
      const serviceStarted = performance.now();
      const figures = await DashboardService.getDashboardData(branch, dateType, startDate, endDate);
      try {
        // The local figures' own time, for a benchmark in the window.
        performance.clearMeasures('DashboardService.getDashboardData');
        performance.measure('DashboardService.getDashboardData', { start: serviceStarted, end: performance.now() });
      } catch {
        // A web view without user timing keeps no figure.
      }

      const cachedBranches = parseStored<Branch[]>(STORAGE_KEYS.cachedBranches);
      if (cachedBranches !== null) get().setBranches(cachedBranches);
      const referral = parseStored<DashboardView['referral']>(STORAGE_KEYS.dashboardReferral);
      const health = healthFrom(parseStored(STORAGE_KEYS.dashboardNotifications));
      set((state) => ({
        dashboard: {
          ...state.dashboard,
          kpi: figures.kpi,
          sales_breakdown: figures.sales_breakdown,
          payment_balances: figures.payment_balances,
          financial: figures.financial,
          deposits: figures.deposits ?? state.dashboard.deposits,
          operations: figures.operations ?? state.dashboard.operations,
          chart: figures.chart,
          hourly_sales: visibleHours(figures.hourly_sales),
          insights: figures.insights ?? [],
          notifications: figures.notifications ?? {},
          ...(referral !== null ? { referral } : {}),
          ...(health ?? {}),
        },
      }));
      // A later good load takes down the banner of an earlier failed one.
      set({ dashboardError: '' });
      get().logActivity(`Loaded actual SQLite metrics for Branch ID: ${branch}`);
    } catch (error) {
      console.warn('Failed to load actual SQLite dashboard data, using static mock fallbacks:', error);
      get().logActivity(`Error querying offline SQLite metrics: ${failureText(error)}`);
      set((state) => ({
        dashboard: zeroFigures(state.dashboard),
        dashboardError: `The figures of branch ${branch} could not be computed from this till's records: ${failureText(error)}`,
      }));
    }
  },

  fetchDashboard: async (branchId) => {
    const live = sessionGuard();
    set({ dashboardLoading: true, dashboardError: '' });
    console.log('[Dashboard] Querying api/dashboard/admin...');
    try {
      const requested = branchId !== undefined && branchId !== null && branchId !== '' ? branchId : get().activeBranch;
      const { dateType, startDate, endDate, staff } = get().dashboardFilters;
      const params: Record<string, unknown> = { date_type: dateType, start_date: startDate, end_date: endDate, user_id: staff };
      if (requested !== '' && requested !== null && requested !== undefined) params.branch_id = requested;
      let answer: Awaited<ReturnType<typeof ApiService.getDashboardAdmin>>;
      try {
        answer = await ApiService.getDashboardAdmin(params);
      } catch (error) {
        console.warn('[Dashboard] API connection failed. Loading local database copy.', error);
        if (!live()) return;
        set({ dashboardError: '' });
        await get().loadLocalDashboard();
        return;
      }
      // An answer for a session that has ended writes nothing into the next one.
      if (!live()) return;
      const data = answer && answer.success === true && isRecord(answer.data) ? (answer.data as CloudDashboardData) : null;
      if (!data) {
        const message = answer && typeof answer.message === 'string' && answer.message !== '' ? answer.message : '';
        set({ dashboardError: message || 'Failed to load dashboard metrics.' });
        return;
      }
      applyCloudFigures(data, requested);
      console.log('[Dashboard] Metrics synchronized successfully.');
    } finally {
      set({ dashboardLoading: false });
    }

    /** Moves the cloud's answer into the state and keeps its extras in browser storage. */
    function applyCloudFigures(data: CloudDashboardData, requested: unknown): void {
      const next: Partial<DashboardView> = {};
      // Each group is taken only in the shape the page draws (a record, or a list), so a bad answer leaves the last figures.
      for (const group of ['kpi', 'sales_breakdown', 'payment_balances', 'financial', 'deposits', 'operations'] as const) {
        if (isRecord(data[group])) (next as Record<string, unknown>)[group] = data[group];
      }
      if (Array.isArray(data.chart)) next.chart = data.chart as DashboardView['chart'];
      if (Array.isArray(data.hourly_sales)) next.hourly_sales = visibleHours(data.hourly_sales as HourlyEntry[]);
      if (Array.isArray(data.branches)) {
        const branches = validBranches(data.branches);
        get().setBranches(branches);
        writeStored(STORAGE_KEYS.cachedBranches, JSON.stringify(branches));
        const hasRequested =
          requested !== '' && requested !== null && requested !== undefined && branches.some((b) => String(b.id) === String(requested));
        if (!hasRequested) {
          const chosen = data.active_branch?.id ?? branches[0]?.id;
          if (present(chosen)) {
            get().setActiveBranch(parseBranchId(chosen));
            writeStored(STORAGE_KEYS.activeBranchId, String(chosen));
          }
        }
      }
      if (Array.isArray(data.insights)) {
        next.insights = data.insights as DashboardView['insights'];
        writeStored(STORAGE_KEYS.dashboardInsights, JSON.stringify(data.insights));
      }
      if (isRecord(data.notifications)) {
        writeStored(STORAGE_KEYS.dashboardNotifications, JSON.stringify(data.notifications));
        next.notifications = data.notifications as DashboardView['notifications'];
        Object.assign(next, healthFrom(data.notifications as Parameters<typeof healthFrom>[0]) ?? {});
      }
      const referral = isRecord(data.user) ? data.user.referral : undefined;
      if (isRecord(referral)) {
        next.referral = referral as DashboardView['referral'];
        writeStored(STORAGE_KEYS.dashboardReferral, JSON.stringify(referral));
      }
      set((state) => ({ dashboard: { ...state.dashboard, ...next } }));
    }
  },
});
