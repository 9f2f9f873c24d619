/**
 * The audit log written where the sensitive actions happen, through the real
 * SQL plug-in (the side file "tillwise-till.db" beside the till's database).
 * The host's own commands (backups, the credential store) are played by the
 * test; a refused sign-in comes from a loopback server answering as a cloud.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { AuditService, type AuditEntry } from '../../services/auditService';
import { ProductService } from '../../services/productService';
import { ApiService, configureApiTransportForTests } from '../../sync/apiService';
import { syncEngine } from '../../sync/syncService';
import { startCaptureServer, type CaptureServer } from '../../test-support/captureServer';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { installInvoke } from '../../test-support/testInvoke';
import { addInventory, addProduct, emptyTill, one } from '../../test-support/till';
import { resetStoreForTests, store, useStore, type CartLine } from '..';
import { signIn } from '../session/signIn';
import { signOut } from '../session/signOut';
import { recordCheckout } from './checkout';
import { deleteTransactionLocally } from './deleteTransaction';
import { saveApiBaseUrl } from './serverAddress';

let runner: SqlRunner;
let cloud: CaptureServer;
const ADA = { id: 3, name: 'Ada', usertype: 'admin', business_id: 7 };

beforeAll(async () => {
  runner = await startSqlRunner();
  installInvoke(async (command, args) => {
    if (command === 'backup_take') return { file: '/bk/s.db', name: 's.db', kind: 'session', taken_at: new Date().toISOString(), size: 1, sales: 0, unsynced: 0 };
    if (command === 'backup_list') return { folder: '/bk', backups: [] };
    if (command === 'backup_restore') {
      const restored = { file: String(args?.file), name: 'b1.db', kind: 'daily', taken_at: '2026-12-14T10:00:00.000Z', size: 1, sales: 1, unsynced: 0 };
      return { restored, kept: '/bk/before-restore.db' };
    }
    if (command.startsWith('secret_')) return null;
    return runner.invoke(command, args);
  });
  cloud = await startCaptureServer();
  configureApiTransportForTests({ adapter: 'http' });
});
afterAll(async () => {
  configureApiTransportForTests({});
  installInvoke(null);
  await cloud.close();
  await runner.close();
});
beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  resetStoreForTests();
  localStorage.clear();
  await emptyTill();
  const side = await getTillDatabase();
  await side.execute('DELETE FROM audit_entries');
  useStore.setState({ activeBranch: 1, user: ADA });
  await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Beans', sku: 'B1' });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 10, selling_price: 500 });
});

const entries = (): Promise<AuditEntry[]> => AuditService.list();
const kinds = async () => (await entries()).map((e) => e.kind).sort();
const detailsOf = (entry: AuditEntry) => JSON.parse(entry.details ?? 'null') as Record<string, unknown>;

/** Rice and Beans in the cart with the given discounts. */
async function cartWith(riceDiscount: number, beansDiscount: number): Promise<CartLine[]> {
  const items = await ProductService.search('', 1);
  const rice = items.find((i) => i.id === 1)!;
  const beans = items.find((i) => i.id === 2)!;
  const cart = [
    { product: rice, quantity: 2, discount: riceDiscount },
    { product: beans, quantity: '1', discount: beansDiscount },
  ];
  store().setCart(cart);
  return cart;
}

describe('at checkout', () => {
  it.each([
    ['a sale without discounts', 'sales' as const, [0, 0], []],
    ['a sale with one discounted line', 'sales' as const, [300, 0], ['line_discount']],
    ['a return with two discounted lines', 'return' as const, [200, 50], ['line_discount', 'line_discount', 'return_recorded']],
    ['a return without discounts', 'return' as const, [0, 0], ['return_recorded']],
    ['an estimate with a discount', 'estimate' as const, [0, 100], ['line_discount']],
  ])('%s', async (_name, type, [riceOff, beansOff], expected) => {
    store().setTransactionType(type);
    await cartWith(riceOff, beansOff);
    store().setPaymentMethod('cash');
    await recordCheckout();
    expect(store().cart).toEqual([]);
    expect(await kinds()).toEqual(expected);
    for (const entry of await entries()) {
      expect(entry).toMatchObject({ user_id: 3, user_name: 'Ada', business_id: 7, branch_id: 1, sync_status: 0 });
    }
  });

  it('writes each discount with its percentage of the line and the transaction it belongs to', async () => {
    await cartWith(300, 0);
    store().setPaymentMethod('cash');
    await recordCheckout();
    const [entry] = await entries();
    const sale = await one<{ local_uuid: string }>('SELECT local_uuid FROM sales');
    expect(entry.summary).toBe('Discount of ₦300.00 (15%) on Rice × 2 in a sale');
    expect(detailsOf(entry)).toMatchObject({ percent: 15, discount: 300, quantity: 2, unit_price: 1000, product_id: 1, transaction_type: 'sale' });
    expect(detailsOf(entry).local_uuid).toBe(sale.local_uuid);
  });

  it('are written after the cart is emptied, so a scan meanwhile starts the next sale, and still name the recorded lines', async () => {
    const record = AuditService.record.bind(AuditService);
    const cartAtWrite: number[] = [];
    vi.spyOn(AuditService, 'record').mockImplementation((...args: Parameters<typeof AuditService.record>) => {
      cartAtWrite.push(store().cart.length);
      return record(...args);
    });
    store().setTransactionType('return');
    await cartWith(200, 50);
    store().setPaymentMethod('cash');
    await recordCheckout();
    expect(cartAtWrite).toEqual([0, 0, 0]);
    const summaries = (await entries()).map((e) => e.summary).sort();
    expect(summaries).toEqual([
      'Discount of ₦200.00 (10%) on Rice × 2 in a return',
      'Discount of ₦50.00 (10%) on Beans × 1 in a return',
      'Return of ₦2,250.00 refunded by cash',
    ]);
  });

  it('a return names its refund', async () => {
    store().setTransactionType('return');
    await cartWith(0, 0);
    store().setPaymentMethod('transfer');
    await recordCheckout();
    const [entry] = await entries();
    expect(entry.summary).toBe('Return of ₦2,500.00 refunded by transfer');
    expect(detailsOf(entry)).toMatchObject({ total_refund: 2500, payment_method: 'transfer', lines: 2 });
  });
});

describe('deleting a transaction', () => {
  it('is written with what the history showed of it; a record no longer on the till writes nothing', async () => {
    await cartWith(0, 0);
    store().setPaymentMethod('cash');
    await recordCheckout();
    await store().loadRecentTransactions();
    const [sale] = store().recentTransactions;
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await deleteTransactionLocally(sale.local_uuid, 'sale');
    await deleteTransactionLocally(sale.local_uuid, 'sale');
    const written = await entries();
    expect(written.map((e) => e.kind)).toEqual(['transaction_deleted']);
    expect(written[0].summary).toBe('Deleted a sale of ₦2,500.00 from this till');
    expect(detailsOf(written[0])).toMatchObject({ local_uuid: sale.local_uuid, total: 2500, uploaded: false });
  });
});

describe('a cart emptied with lines in it', () => {
  it.each([
    ['cleared at the till', () => store().clearCart(), 'cleared at the till'],
    ['dropped by a branch switch', () => store().clearCart('branch switched to 2'), 'branch switched to 2'],
    ['dropped by choosing another transaction type', () => store().setTransactionType('estimate'), 'transaction type set to estimate'],
  ])('%s', async (_name, empty, reason) => {
    await cartWith(0, 0);
    empty();
    await vi.waitFor(async () => expect(await kinds()).toEqual(['cart_cleared']));
    const [entry] = await entries();
    expect(detailsOf(entry)).toMatchObject({ reason, total: 2500 });
    expect(entry.summary).toBe(`Cart cleared with 2 lines worth ₦2,500.00 (${reason})`);
  });

  it('an empty cart emptied writes nothing', async () => {
    store().clearCart();
    store().setTransactionType('return');
    // A write started by either would be in the log by the time this entry is.
    await AuditService.record('sale_held', 'marker', { businessId: null, branchId: null, userId: null, userName: null });
    expect(await kinds()).toEqual(['sale_held']);
  });

  it('left at sign-out is booked to the person who signed out, before the next one starts', async () => {
    vi.spyOn(ApiService, 'logout').mockResolvedValue({ success: true });
    await cartWith(100, 0);
    await signOut();
    expect(store().user).toBeNull();
    expect(store().cart).toEqual([]);
    const written = await entries();
    expect(written.map((e) => e.kind)).toEqual(['cart_abandoned']);
    expect(written[0]).toMatchObject({ user_id: 3, user_name: 'Ada', branch_id: 1 });
  });
});

describe('a sign-in', () => {
  beforeEach(() => {
    ApiService.setBaseUrl(`${cloud.origin}/api`);
    useStore.setState({ user: null });
    store().setSignInForm({ identifier: ' cas@shop.ng ', password: 'not-this-one' });
  });

  it.each([
    ['refused with 401', { status: 401, body: { success: false, message: 'Invalid credentials.' } }, 401],
    ['refused with 429', { status: 429, body: { success: false, message: 'Too many attempts.' } }, 429],
    ['answered success false', { status: 200, body: { success: false, message: 'Account disabled.' } }, 200],
  ])('%s is written with the identifier, never the password', async (_name, answer, status) => {
    cloud.answer(answer);
    await signIn();
    expect(store().signInForm.signingIn).toBe(false);
    await vi.waitFor(async () => expect(await kinds()).toEqual(['sign_in_failed']));
    const written = await entries();
    expect(written[0].summary).toBe('Sign-in refused for "cas@shop.ng"');
    expect(detailsOf(written[0])).toMatchObject({ identifier: 'cas@shop.ng', status, message: answer.body.message });
    expect(written[0].details).not.toContain('not-this-one');
  });

  it('that gets no answer is not a refusal and writes nothing', async () => {
    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    await signIn();
    expect(store().signInForm.error).toContain('Unable to connect');
    await AuditService.record('sale_held', 'marker', { businessId: null, branchId: null, userId: null, userName: null });
    expect(await kinds()).toEqual(['sale_held']);
  });
});

describe('the cloud address', () => {
  it.each([
    ['an administrator moves it', ADA, 'https://other.cloud.ng/api/', ['cloud_address_changed']],
    ['an administrator saves the same address', ADA, 'https://cloud.example.ng/api', []],
    ['a cashier of a bound till is refused', { id: 4, name: 'Cas', usertype: 'cashier' }, 'https://evil.example/api', []],
  ])('%s', async (_name, user, text, expected) => {
    ApiService.setBaseUrl('https://cloud.example.ng/api');
    localStorage.setItem('tillwise_cloud_bound', 'https://cloud.example.ng/api');
    useStore.setState({ user });
    saveApiBaseUrl(text);
    await AuditService.record('sale_held', 'marker', { businessId: null, branchId: null, userId: null, userName: null });
    const written = (await entries()).filter((e) => e.kind !== 'sale_held');
    expect(written.map((e) => e.kind)).toEqual(expected);
    if (expected.length > 0) {
      expect(detailsOf(written[0])).toEqual({ from: 'https://cloud.example.ng/api', to: 'https://other.cloud.ng/api' });
    }
  });
});

describe('a backup restored', () => {
  it('is written before the page reloads; a cashier is refused and nothing is written', async () => {
    useStore.setState({ user: { id: 4, name: 'Cas', usertype: 'cashier' } });
    expect((await store().restoreFromBackup('/bk/b1.db')).ok).toBe(false);
    expect(await entries()).toEqual([]);
    useStore.setState({ user: ADA });
    expect(await store().restoreFromBackup('/bk/b1.db')).toEqual({ ok: true, message: '' });
    const written = await entries();
    expect(written.map((e) => e.kind)).toEqual(['backup_restored']);
    expect(detailsOf(written[0])).toEqual({ file: '/bk/b1.db', kind: 'daily', taken_at: '2026-12-14T10:00:00.000Z', kept_before_restore: '/bk/before-restore.db' });
  });
});
