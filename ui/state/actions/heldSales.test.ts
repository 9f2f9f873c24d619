/**
 * Holding and resuming sales through the store, against the real SQL plug-in
 * (held sales and the audit log in the side file, the catalogue and the
 * customers in the till's database).
 */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { AuditService } from '../../services/auditService';
import { ProductService } from '../../services/productService';
import { syncEngine } from '../../sync/syncService';
import { heldBackScan } from '../../test-support/heldBackScan';
import { addInventory, addProduct, exec, useTill } from '../../test-support/till';
import type { CustomerListRow } from '../../services/customerService';
import { resetStoreForTests, store, useStore, type CartLine } from '..';
import { beginSession, endSession } from '../session/handOver';
import { holdSale, loadHeldSales, resumeHeldSale } from './heldSales';

useTill();

const ADA = { id: 3, name: 'Ada', business_id: 7 };
const BOLA = { id: 4, name: 'Bola', business_id: 7 };

const emeka: CustomerListRow = {
  id: -1, name: 'Emeka', phone: '0803', email: null, credit_balance: 100, credit_limit: 5000, deposit_balance: 0, updated_at: null,
  last_sync_at: null, local_uuid: '11111111-1111-4111-8111-111111111111', sync_status: 0, active_credit_count: 0, total_purchases: 0, last_payment_date: null,
};

async function unit(id: number) {
  const [item] = (await ProductService.search('', 1)).filter((i) => i.id === id);
  return item;
}

async function cartOf(...lines: Array<[number, number | string, number?]>): Promise<CartLine[]> {
  const out: CartLine[] = [];
  for (const [id, quantity, discount] of lines) out.push({ product: await unit(id), quantity, discount: discount ?? 0 });
  return out;
}

const messages = () => store().notifications.map((n) => n.message);
const audit = async () => (await AuditService.list({ limit: 50 })).reverse().filter((e) => e.kind === 'sale_held' || e.kind === 'sale_resumed');
const cartView = () => store().cart.map((l) => [l.product.displayName, l.product.price, l.quantity, l.discount]);

beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  resetStoreForTests();
  const side = await getTillDatabase();
  await side.execute('DELETE FROM held_sales');
  await side.execute('DELETE FROM audit_entries');
  useStore.setState({ activeBranch: 1, user: ADA });
  await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
  await addInventory({ id: 1, branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Beans', sku: 'B2' });
  await addInventory({ id: 2, branch_id: 1, product_id: 2, quantity: 5, selling_price: 500 });
  await addProduct({ id: 3, name: 'Oil', sku: 'O3' });
  await addInventory({ id: 3, branch_id: 1, product_id: 3, quantity: 5, selling_price: 2000 });
  await exec('INSERT INTO customers (id, name, phone, credit_balance, credit_limit, local_uuid, sync_status) VALUES (?, ?, ?, ?, ?, ?, 0)', [
    emeka.id, emeka.name, emeka.phone, emeka.credit_balance, emeka.credit_limit, emeka.local_uuid,
  ]);
});

/** A credit sale to Emeka with a note and a down payment, in the cart. */
async function buildSale() {
  useStore.setState({
    cart: await cartOf([1, '2.', 50], [2, 1], [3, 3]),
    selectedCustomer: emeka,
    cartNote: 'for Friday',
    transactionType: 'sales',
    searchText: 'be',
    chosenLine: '2//',
  });
  store().setPaymentMethod('credit');
  store().setCheckout({ downPayment: '500', downPaymentMethod: 'transfer' });
}

describe('hold', () => {
  it('parks the cart with its customer, note, type and channel, empties the POS and writes the audit log', async () => {
    await buildSale();
    await holdSale();
    const s = store();
    expect([s.cart, s.selectedCustomer, s.cartNote, s.searchText, s.transactionType, s.chosenLine]).toEqual([[], null, '', '', 'sales', null]);
    expect(s.checkout).toMatchObject({ paymentMethod: '', downPayment: '', downPaymentMethod: 'cash' });
    expect(s.heldSales).toHaveLength(1);
    const [held] = s.heldSales;
    expect(held).toMatchObject({
      user_id: 3,
      branch_id: 1,
      transaction_type: 'sales',
      note: 'for Friday',
      total_amount: 1000 * 2 + 500 + 2000 * 3 - 50,
      payment: { paymentMethod: 'credit', downPayment: '500', downPaymentMethod: 'transfer' },
      customer: { id: -1, local_uuid: emeka.local_uuid, name: 'Emeka' },
    });
    expect(held.lines.map((l) => [l.name, l.quantity, l.discount, l.price])).toEqual([
      ['Rice', '2.', 50, 1000],
      ['Beans', 1, 0, 500],
      ['Oil', 3, 0, 2000],
    ]);
    const [entry] = await audit();
    expect(entry).toMatchObject({ kind: 'sale_held', user_id: 3, user_name: 'Ada', summary: 'Held a sale of 3 lines, ₦8,450.00' });
    expect(JSON.parse(entry.details ?? '{}')).toMatchObject({ held_uuid: held.local_uuid, lines: 3, total: 8450, customer_id: -1, payment_method: 'credit' });
    expect(messages()).toEqual(['Sale held. Resume it from Held (1).']);
  });

  it('holds nothing from an empty cart or while a checkout runs', async () => {
    await holdSale();
    expect(messages()).toEqual(['There is nothing to hold: the cart is empty.']);
    useStore.setState({ cart: await cartOf([1, 1]) });
    store().setCheckout({ processing: true });
    await holdSale();
    expect(store().cart).toHaveLength(1);
    expect(await audit()).toEqual([]);
    expect(store().heldSales).toEqual([]);
  });

  it.each([
    ['a hold', async () => holdSale(), []],
    ['a resume', async () => resumeHeldSale(store().heldSales[0].local_uuid), ['Oil']],
  ])('%s takes a code scanned just before the press into the sale it holds, not into the cart after it', async (_name, press, cartAfter) => {
    useStore.setState({ cart: await cartOf([3, 1]) });
    await holdSale();
    useStore.setState({ cart: await cartOf([1, 1]) });
    const scan = await heldBackScan('B2', 1);
    const pressed = press();
    scan.release();
    await Promise.all([scan.added, pressed]);
    expect(store().cart.map((l) => l.product.name)).toEqual(cartAfter);
    expect(store().heldSales.map((h) => h.lines.map((l) => l.name))).toContainEqual(['Rice', 'Beans']);
  });
});

describe('resume', () => {
  it('reads the customer again by local_uuid, takes the prices of now, leaves out units no longer sold and holds the cart first', async () => {
    await buildSale();
    await holdSale();
    const [held] = store().heldSales;
    // Meanwhile: the cloud accepted Emeka as customer 55 (and the shop changed his limit), Rice costs more, Beans left the branch.
    await exec('UPDATE customers SET id = 55, credit_limit = 9000, sync_status = 1 WHERE local_uuid = ?', [emeka.local_uuid]);
    await exec('UPDATE branch_inventories SET selling_price = 1200 WHERE id = 1');
    await exec("UPDATE branch_inventories SET status = 'inactive' WHERE id = 2");
    // Another sale is being built, a return by cash.
    useStore.setState({ cart: await cartOf([3, 1]), transactionType: 'return', cartNote: 'damaged' });
    store().setPaymentMethod('cash');
    useStore.setState({ notifications: [] });

    await resumeHeldSale(held.local_uuid);

    const s = store();
    expect(cartView()).toEqual([
      ['Rice', 1200, '2.', 50],
      ['Oil', 2000, 3, 0],
    ]);
    expect(s.selectedCustomer).toMatchObject({ id: 55, name: 'Emeka', credit_limit: 9000, local_uuid: emeka.local_uuid });
    expect([s.cartNote, s.transactionType, s.checkout.paymentMethod, s.checkout.downPayment, s.checkout.downPaymentMethod]).toEqual([
      'for Friday', 'sales', 'credit', '500', 'transfer',
    ]);
    // The return that was in the cart is held now, and the resumed sale is no longer held.
    expect(s.heldSales.map((h) => [h.transaction_type, h.note, h.payment.paymentMethod, h.lines.length])).toEqual([['return', 'damaged', 'cash', 1]]);
    expect(await (await getTillDatabase()).select('SELECT local_uuid FROM held_sales WHERE local_uuid = ?', [held.local_uuid])).toEqual([]);
    expect(messages()).toEqual([
      'Held sale resumed: 2 lines. The sale that was in the cart is held.',
      'No longer sold here, left out: Beans.',
      'Price changed since it was held: Rice ₦1,000.00 → ₦1,200.00.',
    ]);
    const entries = await audit();
    expect(entries.map((e) => e.kind)).toEqual(['sale_held', 'sale_held', 'sale_resumed']);
    expect(entries[2].summary).toBe(`Resumed a sale held at ${held.created_at}: 2 of 3 lines`);
    expect(JSON.parse(entries[2].details ?? '{}')).toMatchObject({
      held_uuid: held.local_uuid, dropped: ['Beans'], repriced: ['Rice ₦1,000.00 → ₦1,200.00'], customer_id: 55, customer_gone: false, removed_from_held: true,
    });
  });

  it('resumes for the walk-in customer, saying so, when the customer is gone', async () => {
    await buildSale();
    await holdSale();
    await exec('DELETE FROM customers');
    useStore.setState({ notifications: [] });
    await resumeHeldSale(store().heldSales[0].local_uuid);
    expect(store().selectedCustomer).toBeNull();
    expect(store().cart).toHaveLength(3);
    expect(messages()).toContain('The customer Emeka is no longer on this till; the sale is for the walk-in customer.');
  });

  it('runs one hold or resume at a time: a resume pressed twice resumes once', async () => {
    await buildSale();
    await holdSale();
    const uuid = store().heldSales[0].local_uuid;
    await Promise.all([resumeHeldSale(uuid), resumeHeldSale(uuid)]);
    expect(store().cart).toHaveLength(3);
    expect(store().heldSales).toEqual([]);
    expect((await audit()).map((e) => e.kind)).toEqual(['sale_held', 'sale_resumed']);
    expect(messages()).toContain('That sale is no longer held.');
  });
});

describe('held sales belong to their cashier', () => {
  it('are hidden from another cashier, and still there for the same cashier after a sign-out', async () => {
    await buildSale();
    await holdSale();
    const uuid = store().heldSales[0].local_uuid;

    endSession();
    expect(store().heldSales).toEqual([]);
    beginSession(BOLA);
    useStore.setState({ user: BOLA, activeBranch: 1 });
    await loadHeldSales();
    expect(store().heldSales).toEqual([]);
    await resumeHeldSale(uuid);
    expect(store().cart).toEqual([]);
    expect(messages()).toContain('That sale is no longer held.');

    endSession();
    beginSession(ADA);
    useStore.setState({ user: ADA, activeBranch: 1 });
    await loadHeldSales();
    expect(store().heldSales.map((h) => h.local_uuid)).toEqual([uuid]);
    // In another branch the list is that branch's.
    useStore.setState({ activeBranch: 2 });
    await loadHeldSales();
    expect(store().heldSales).toEqual([]);
  });
});
