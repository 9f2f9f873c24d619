import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CustomerListRow } from '../../services/customerService';
import { ProductService } from '../../services/productService';
import { resetStoreForTests, store, useStore } from '..';
import { syncEngine } from '../../sync/syncService';
import { heldBackScan } from '../../test-support/heldBackScan';
import { addCustomer, addInventory, addProduct, countOf, exec, one, rows, useTill } from '../../test-support/till';
import { recordCheckout } from './checkout';

useTill();

async function customer(id: number): Promise<CustomerListRow> {
  return { ...(await one<CustomerListRow>('SELECT * FROM customers WHERE id = ?', [id])), active_credit_count: 0, total_purchases: 0, last_payment_date: null };
}

/** A cart of 3 × Rice at 1,000 with 100 off the line, and 2 × Beans at 500: net total 3,900. */
async function fillCart(): Promise<void> {
  const items = await ProductService.search('', 1);
  const rice = items.find((i) => i.id === 1)!;
  const beans = items.find((i) => i.id === 2)!;
  store().setCart([
    { product: rice, quantity: 3, discount: 100 },
    { product: beans, quantity: '2', discount: 0 },
  ]);
}

const toasts = () => store().notifications.map((n) => [n.message, n.type]);
const stock = async (product: number) => (await one<{ quantity: number }>('SELECT quantity FROM branch_inventories WHERE product_id = ?', [product])).quantity;

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  useStore.setState({ activeBranch: 1, user: { id: 3, name: 'Ada', business_id: 7, business: { name: 'Mama Shop' } } });
  await addProduct({ id: 1, name: 'Rice', sku: 'R1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 10, selling_price: 1000 });
  await addProduct({ id: 2, name: 'Beans', sku: 'B1' });
  await addInventory({ branch_id: 1, product_id: 2, quantity: 10, selling_price: 500 });
  await addCustomer(10, 'Emeka', { credit: 1000, deposit: 5000 });
  await exec('UPDATE customers SET credit_limit = 3000 WHERE id = 10');
  await fillCart();
});

describe('recordCheckout', () => {
  it('warns about an empty cart and records nothing', async () => {
    store().setCart([]);
    await recordCheckout();
    expect(toasts()).toEqual([['Your shopping cart is empty!', 'warning']]);
    expect(await countOf('sales')).toBe(0);
  });

  it('stops at the first failing check, writes nothing and clears the processing flag', async () => {
    store().setPaymentMethod('deposit');
    store().setCheckout({ split: { cash: '1', pos: '', transfer: '', deposit: '' } });
    await recordCheckout();
    expect(toasts()).toEqual([['A customer must be selected to pay with deposit balance.', 'error']]);
    expect(store().checkout.processing).toBe(false);
    expect(store().cart).toHaveLength(2);
    expect(await countOf('sales')).toBe(0);
  });

  it('a code scanned just before the press is looked up and sold in this sale', async () => {
    store().setCart([]);
    store().setPaymentMethod('cash');
    const scan = await heldBackScan('R1', 1);
    const submitted = recordCheckout();
    scan.release();
    await Promise.all([scan.added, submitted]);
    expect(toasts()).toEqual([['Transaction recorded successfully!', 'success']]);
    expect(await rows('SELECT product_id, quantity FROM sale_items')).toEqual([{ product_id: 1, quantity: 1 }]);
    expect(store().cart).toEqual([]);
  });

  it('ignores a second press while a submission runs', async () => {
    store().setPaymentMethod('cash');
    await Promise.all([recordCheckout(), recordCheckout()]);
    expect(await countOf('sales')).toBe(1);
  });

  it('declining the credit-limit question leaves the form, the cart, the till and the customer as they were', async () => {
    const emeka = await customer(10);
    store().setSelectedCustomer(emeka);
    store().setPaymentMethod('credit');
    store().setCheckout({ downPayment: '500' });
    store().setCartNote('pay friday');
    const before = { cart: store().cart, checkout: { ...store().checkout }, note: store().cartNote };
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await recordCheckout();
    expect(confirm).toHaveBeenCalledWith(
      'Warning: Customer credit limit is ₦3,000.00. Recording this sale will put their credit balance at ₦4,400.00 which exceeds the limit. Proceed anyway?',
    );
    expect(store().notifications).toEqual([]);
    expect(store().cart).toBe(before.cart);
    expect(store().checkout).toEqual(before.checkout);
    expect(store().cartNote).toBe('pay friday');
    expect(store().selectedCustomer).toBe(emeka);
    expect(await countOf('sales')).toBe(0);
    expect(await stock(1)).toBe(10);
    expect((await customer(10)).credit_balance).toBe(1000);
  });

  it('records an accepted credit sale with a down payment, opens its receipt and resets the form', async () => {
    store().setSelectedCustomer(await customer(10));
    store().setPaymentMethod('credit');
    store().setCheckout({ downPayment: '900', downPaymentMethod: 'transfer' });
    store().setSearchText('ri');
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await recordCheckout();

    const sale = await one('SELECT * FROM sales');
    expect(sale).toMatchObject({
      customer_id: 10, branch_id: 1, business_id: 7, user_id: 3, status: 'credit', credit_status: 'partially_paid',
      total_amount: 3900, amount_due: 3000, total_discount: 100, payment_method: 'credit',
    });
    expect(await rows('SELECT payment_method, amount FROM sale_payments')).toEqual([{ payment_method: 'transfer', amount: 900 }]);
    expect(await rows('SELECT quantity, unit_price, discount FROM sale_items ORDER BY product_id')).toEqual([
      { quantity: 3, unit_price: 1000, discount: 100 },
      { quantity: 2, unit_price: 500, discount: 0 },
    ]);
    expect((await customer(10)).credit_balance).toBe(4000);
    expect(await stock(1)).toBe(7);

    expect(store().receipt?.transaction?.credit_info).toEqual({ previous_balance: 1000, current_purchase: 3900, new_balance: 4000 });
    expect(store().cart).toEqual([]);
    expect(store().searchText).toBe('');
    expect(store().selectedCustomer).toBeNull();
    expect(store().checkout).toEqual({
      paymentMethod: '', downPayment: '', downPaymentMethod: 'cash', split: { cash: '', pos: '', transfer: '', deposit: '' }, processing: false,
    });
    expect(store().transactionType).toBe('sales');
    expect(toasts()).toEqual([['Transaction recorded successfully!', 'success']]);
    const log = store().activityLog.map((e) => e.event);
    expect(log).toContain('Saving sale transaction to SQLite database...');
    expect(log).toContain(`Sale successfully recorded offline. Local UUID: ${sale.local_uuid}`);
    expect(store().recentTransactions).toHaveLength(1);
  });

  it('keeps the next scan and cart typed while the lists reload after the receipt opened', async () => {
    store().setPaymentMethod('cash');
    const nextItem = (await ProductService.search('', 1)).find((i) => i.id === 2)!;
    const realRefresh = store().refresh;
    useStore.setState({
      refresh: async (kinds) => {
        // The cashier closes the receipt and scans the next customer's item.
        expect(store().receipt).not.toBeNull();
        store().setSearchText('B1');
        store().setCart([{ product: nextItem, quantity: 1, discount: 0 }]);
        await realRefresh(kinds);
      },
    });
    await recordCheckout();
    expect(await countOf('sales')).toBe(1);
    expect(store().searchText).toBe('B1');
    expect(store().cart.map((line) => line.product.id)).toEqual([2]);
  });

  it('records a split sale with one payment row per part', async () => {
    store().setPaymentMethod('multiple');
    store().setCheckout({ split: { cash: '1900', pos: '', transfer: '1999.99', deposit: '' } });
    await recordCheckout();
    const uuid = (await one<{ local_uuid: string }>('SELECT local_uuid FROM sales')).local_uuid;
    expect(await rows('SELECT payment_method, amount FROM sale_payments WHERE sale_local_uuid = ? ORDER BY rowid', [uuid])).toEqual([
      { payment_method: 'cash', amount: 1900 },
      { payment_method: 'transfer', amount: 1999.99 },
    ]);
  });

  it('clamps a credit refund larger than the debt at zero', async () => {
    store().setTransactionType('return');
    await fillCart();
    store().setSelectedCustomer(await customer(10));
    store().setPaymentMethod('credit');
    await recordCheckout();
    expect(await one('SELECT total_refund, total_discount FROM sale_returns')).toEqual({ total_refund: 3900, total_discount: 100 });
    expect(await rows('SELECT refund_amount FROM sale_return_items ORDER BY product_id')).toEqual([{ refund_amount: 2700 }, { refund_amount: 1000 }]);
    expect((await customer(10)).credit_balance).toBe(0);
    expect(await stock(1)).toBe(13);
    expect(store().receipt?.transaction?.type).toBe('return');
    expect(store().transactionType).toBe('return');
  });

  it('records an estimate with no method and no customer, moving no stock', async () => {
    store().setTransactionType('estimate');
    await fillCart();
    await recordCheckout();
    expect(await one('SELECT total_amount, status, customer_id FROM estimates')).toEqual({ total_amount: 3900, status: 'open', customer_id: null });
    expect(await stock(1)).toBe(10);
    expect(toasts()).toEqual([['Transaction recorded successfully!', 'success']]);
  });

  it('tells the engine once that a record was queued and starts no upload or timer of its own', async () => {
    vi.mocked(syncEngine.isOnline).mockReturnValue(true);
    const queued = vi.spyOn(syncEngine, 'queued').mockImplementation(() => undefined);
    const push = vi.spyOn(syncEngine, 'pushPending').mockResolvedValue(null);
    const fetchDashboard = vi.fn(async () => {});
    useStore.setState({ fetchDashboard });
    store().setPaymentMethod('cash');
    await recordCheckout();
    expect(queued).toHaveBeenCalledTimes(1);
    expect(push).not.toHaveBeenCalled();
    await new Promise((r) => setTimeout(r, 50));
    expect(fetchDashboard).not.toHaveBeenCalled();
  });

  it('stores the sale on the customer as the till holds it now, not on an id the cloud has since replaced', async () => {
    await exec("INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, local_uuid, sync_status) VALUES (-1, 'Ngozi', '0803', 50000, 0, 0, 'c-uuid-1', 0)");
    store().setSelectedCustomer({ ...(await customer(-1)) });
    // The upload renumbers the customer while the cashier builds the sale.
    await exec("UPDATE customers SET id = 31, sync_status = 1 WHERE local_uuid = 'c-uuid-1'");
    store().setPaymentMethod('credit');
    store().setCheckout({ downPayment: '900', downPaymentMethod: 'cash' });
    await recordCheckout();
    expect(await one('SELECT customer_id, amount_due FROM sales')).toEqual({ customer_id: 31, amount_due: 3000 });
    expect((await one<{ credit_balance: number }>('SELECT credit_balance FROM customers WHERE id = 31')).credit_balance).toBe(3000);
    expect(store().receipt?.transaction?.customer_name).toBe('Ngozi');
  });

  it('refuses a sale for a customer that is no longer on the till and keeps the cart', async () => {
    await exec("INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, local_uuid, sync_status) VALUES (-2, 'Gone', '0804', 50000, 0, 0, 'c-uuid-2', 0)");
    store().setSelectedCustomer({ ...(await customer(-2)) });
    await exec("DELETE FROM customers WHERE local_uuid = 'c-uuid-2'");
    store().setPaymentMethod('credit');
    await recordCheckout();
    expect(await countOf('sales')).toBe(0);
    expect(toasts()[0]).toEqual(['The chosen customer is no longer on this till. Choose the customer again.', 'error']);
    expect(store().cart).toHaveLength(2);
  });

  it('reports a failing save as "Checkout failed: " with the message and keeps the cart', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    store().setPaymentMethod('cash');
    await exec('DROP TABLE sale_payments');
    await recordCheckout();
    expect(toasts()[0][0]).toMatch(/^Checkout failed: .*sale_payments/);
    expect(store().cart).toHaveLength(2);
    expect(store().checkout.processing).toBe(false);
  });
});
