/**
 * The store following the engine and the person at the till, against the
 * real reference cloud (seeded demo shop) and the real SQL plug-in:
 *
 * - a customer registered on the till and renumbered by the upload is the
 *   same customer everywhere page state holds it, and a credit sale made
 *   afterwards lands on the cloud id;
 * - a sign-out resets the person's state once, even when pressed twice, and
 *   a download still running writes nothing into the next session;
 * - a branch switch while a download runs is not lost;
 * - an upload with nothing queued changes no status and writes no log line.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../data/storageKeys';
import { getTillDatabase } from '../data/tillFile';
import { CustomerService } from '../services/customerService';
import { ProductService } from '../services/productService';
import { ApiService, configureApiTransportForTests } from '../sync/apiService';
import { resetSyncEngineForTests, syncEngine } from '../sync/syncService';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { one } from '../test-support/till';
import { recordCheckout } from './actions/checkout';
import { registerCustomer } from './actions/customers';
import { submitDeposit } from './actions/payments';
import { subscribeToEngine } from './engineEvents';
import { adoptSignedInUser } from './session/adoptUser';
import { signOut } from './session/signOut';
import { resetStoreForTests, store } from '.';

let cloud: CloudServer;
let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;
let online = true;
let unsubscribe: () => void = () => undefined;

interface SignedIn {
  token: string;
  user: { id: number; branch_id: number; [key: string]: unknown };
}

async function login(email: string): Promise<SignedIn> {
  const answer = (await ApiService.login(email, cloud.demoPassword)) as any;
  return { token: answer.data.tokens.accessToken, user: answer.data.user };
}

/** Signs `email` in as the sign-in screen does (token, session, workspace stage). */
async function signInAs(email: string): Promise<SignedIn> {
  const who = await login(email);
  ApiService.setAuthToken(who.token);
  adoptSignedInUser(who.user);
  return who;
}

const until = async (check: () => boolean | Promise<boolean>, what: string, ms = 20000): Promise<void> => {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};

const idle = () => syncEngine.whenIdle();

beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online });
  [cloud, bridge] = await Promise.all([startCloudServer({ seed: true }), useRealSqlBridge()]);
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
});
afterAll(async () => {
  unsubscribe();
  configureApiTransportForTests({});
  await Promise.all([cloud?.close(), bridge?.close()]);
});
beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  await cloud.faults({ mode: 'off' });
  online = true;
  unsubscribe();
  localStorage.clear();
  resetSyncEngineForTests();
  resetStoreForTests();
  ApiService.setBaseUrl(cloud.baseUrl);
  unsubscribe = subscribeToEngine();
});

describe('a customer registered here and renumbered by the cloud', () => {
  it('is the same customer at the POS, in the profile and in the directory, and a credit sale lands on its cloud id', async () => {
    const who = await signInAs('admin@mamankechi.ng');
    await syncEngine.initialSync(who.user.branch_id, true);
    await idle();
    const registered = await registerCustomer({
      name: 'Ngozi Renumbered',
      phone: '08055550101',
      email: '',
      address: '',
      credit_limit: '50000',
      previous_credit_balance: '',
    });
    expect(registered).toBe(true);
    const chosen = store().selectedCustomer!;
    expect(chosen.id).toBeLessThan(0);
    await store().openCustomerProfile(Number(chosen.id));

    // The upload the registration queued gives the customer its cloud id; the store follows it.
    await until(() => Number(store().selectedCustomer?.id) > 0, 'the POS customer to take its cloud id');
    const cloudId = Number(store().selectedCustomer!.id);
    await until(() => store().selectedCustomerId === cloudId, 'the open profile to follow the new id');
    expect(store().customerProfile?.customer.id).toBe(cloudId);

    // A credit sale of one unit with part paid down.
    const [unit] = (await ProductService.search('', who.user.branch_id)).filter((i) => i.price > 100 && (i.stock ?? 0) > 5);
    store().setCart([{ product: unit, quantity: 2, discount: 0 }]);
    const total = unit.price * 2;
    const down = Math.floor(total / 3);
    store().setPaymentMethod('credit');
    store().setCheckout({ downPayment: String(down), downPaymentMethod: 'cash' });
    await recordCheckout();
    expect(store().receipt?.transaction?.customer_name).toBe('Ngozi Renumbered');

    const sale = await one<{ customer_id: number; local_uuid: string }>('SELECT customer_id, local_uuid FROM sales ORDER BY rowid DESC LIMIT 1');
    expect(sale.customer_id).toBe(cloudId);
    const after = await CustomerService.findById(cloudId);
    expect(Number(after!.credit_balance)).toBeCloseTo(total - down, 2);
    store().setCustomerSearch('Ngozi Renumbered');
    await store().refresh(['customers']);
    expect(store().customers.find((c) => Number(c.id) === cloudId)?.total_purchases).toBeGreaterThan(0);

    // The engine uploads the sale by itself; the cloud books it on the cloud id with the same debt.
    await until(async () => (await one<{ n: number }>('SELECT COUNT(*) AS n FROM sales WHERE sync_status = 0')).n === 0, 'the sale to upload');
    const customers = (await ApiService.getCustomers()) as any;
    const list: any[] = Array.isArray(customers.data) ? customers.data : (customers.data?.data ?? []);
    const inCloud = list.find((c: any) => Number(c.id) === cloudId);
    expect(Number(inCloud.credit_balance)).toBeCloseTo(total - down, 2);
  });

  it('a deposit taken on the open profile after the renumbering reaches the right customer', async () => {
    const who = await signInAs('admin@mamankechi.ng');
    await syncEngine.initialSync(who.user.branch_id, true);
    await idle();
    await registerCustomer({ name: 'Tunde Deposit', phone: '08055550102', email: '', address: '', credit_limit: '', previous_credit_balance: '' });
    const local = store().selectedCustomer!;
    await store().openCustomerProfile(Number(local.id));
    const stale = store().customerProfile!.customer;
    await until(() => Number(store().selectedCustomer?.id) > 0, 'the cloud id');
    const cloudId = Number(store().selectedCustomer!.id);

    // The form was filled from the profile as it was before the renumbering.
    expect(await submitDeposit(stale, { amount: '2500', paymentMethod: 'cash', description: 'float' })).toBe(true);
    const deposit = await one<{ customer_id: number }>('SELECT customer_id FROM customer_deposits ORDER BY rowid DESC LIMIT 1');
    expect(deposit.customer_id).toBe(cloudId);
    expect(Number((await CustomerService.findById(cloudId))!.deposit_balance)).toBe(2500);
    await until(() => Number(store().customerProfile?.customer.deposit_balance) === 2500, 'the profile to show the deposit');
  });
});

describe('the hand-over at sign-out', () => {
  it('resets the person\'s state once, keeps the till\'s, and a second press joins the running sign-out', async () => {
    await signInAs('cashier@mamankechi.ng');
    const [unit] = await ProductService.search('', store().activeBranch);
    store().setCart(unit ? [{ product: unit, quantity: 1, discount: 0 }] : []);
    store().setCartNote('table 4');
    store().setSelectedCustomer({ id: 9, name: 'Walk', active_credit_count: 0, total_purchases: 0, last_payment_date: null } as any);
    store().setLastSyncSummary({ pull: null, push: null, timestamp: 'earlier' });
    store().setPage('Customers');
    store().logActivity('kept across people');
    const logout = vi.spyOn(ApiService, 'logout');

    const first = signOut();
    const second = signOut();
    expect(store().signingOut).toBe(true);
    await Promise.all([first, second]);

    expect(logout).toHaveBeenCalledTimes(1);
    const s = store();
    expect(s.signingOut).toBe(false);
    expect([s.stage, s.user, s.cart, s.cartNote, s.selectedCustomer, s.lastSyncSummary, s.page]).toEqual(['welcome', null, [], '', null, null, 'Dashboard']);
    expect(s.activityLog.some((e) => e.event === 'kept across people')).toBe(true);
    expect(localStorage.getItem(STORAGE_KEYS.authToken)).toBeNull();

    // The next person signs in and stays signed in.
    await signInAs('admin@mamankechi.ng');
    expect(store().stage).toBe('dashboard');
  });

  it('a download still running at sign-out writes none of the signed-in keys back', async () => {
    const who = await signInAs('cashier@mamankechi.ng');
    await cloud.faults({ mode: 'delay', delay_ms: 1500, count: 1, paths: ['/transactions/sync/download'] });
    const download = syncEngine.initialSync(who.user.branch_id, true).catch(() => null);
    await new Promise((r) => setTimeout(r, 200));
    await signOut();
    await download;
    await idle();
    await new Promise((r) => setTimeout(r, 300));
    for (const key of [
      STORAGE_KEYS.cashierSettings,
      STORAGE_KEYS.cachedBranches,
      STORAGE_KEYS.activeBranchId,
      STORAGE_KEYS.lastSyncTimestamp,
      STORAGE_KEYS.dashboardInsights,
    ]) {
      expect([key, localStorage.getItem(key)]).toEqual([key, null]);
    }
    expect(store().lastSyncSummary).toBeNull();
    expect(store().syncProgress).toBeNull();
  });

  it('the next user starts with their own cashier settings, not the last user\'s', async () => {
    const cashier = await signInAs('cashier@mamankechi.ng');
    await syncEngine.initialSync(cashier.user.branch_id);
    await idle();
    const cashierSettings = localStorage.getItem(STORAGE_KEYS.cashierSettings);
    expect(cashierSettings).not.toBeNull();
    await signOut();
    expect(localStorage.getItem(STORAGE_KEYS.cashierSettings)).toBeNull();

    // The administrator's download in the same program run is not skipped as "already downloaded".
    const admin = await signInAs('admin@mamankechi.ng');
    const pull = await syncEngine.initialSync(admin.user.branch_id);
    expect(pull).not.toBeNull();
    await signOut();

    // The cashier signing in again starts with the settings last downloaded for them, before any download.
    await signInAs('cashier@mamankechi.ng');
    expect(localStorage.getItem(STORAGE_KEYS.cashierSettings)).toBe(cashierSettings);
  });
});

describe('the branch switch', () => {
  it('while a download of the old branch runs, the new branch wins and is the one downloaded', async () => {
    const who = await signInAs('admin@mamankechi.ng');
    await store().fetchDashboard();
    const other = store().branches.map((b) => Number(b.id)).find((id) => id !== Number(who.user.branch_id))!;
    expect(other).toBeDefined();
    await cloud.faults({ mode: 'delay', delay_ms: 1200, count: 1, paths: ['/transactions/sync/download'] });
    const running = syncEngine.initialSync(who.user.branch_id, true).catch(() => null);
    await new Promise((r) => setTimeout(r, 100));
    const switching = store().switchBranch(other);
    expect(store().branchSwitching).toBe(true);
    await Promise.all([running, switching]);
    await idle();
    expect(store().branchSwitching).toBe(false);
    expect(store().activeBranch).toBe(other);
    expect(localStorage.getItem(STORAGE_KEYS.activeBranchId)).toBe(String(other));
    expect(store().lastSyncSummary?.pull).toBeTruthy();
  });
});

describe('the quiet upload', () => {
  it('with nothing queued, an upload run changes no status and writes no activity line', async () => {
    await signInAs('admin@mamankechi.ng');
    await idle();
    // Nothing queued in the side file either: the audit entries of the earlier tests' sign-outs count as queued.
    await (await getTillDatabase()).execute('UPDATE audit_entries SET sync_status = 1');
    const statuses: string[] = [];
    const stop = syncEngine.subscribe((event) => {
      if (event.type === 'status') statuses.push(event.status);
    });
    statuses.length = 0;
    const before = store().activityLog.length;
    await syncEngine.pushPending();
    await syncEngine.pushPending();
    stop();
    expect(statuses).toEqual([]);
    expect(store().activityLog.length).toBe(before);
    expect(store().syncStatus).toBe('idle');
  });
});
