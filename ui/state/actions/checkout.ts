/**
 * Submitting the checkout: the fixed order of checks, recording the sale,
 * return or estimate on the till, the receipt, the reloads, the upload in
 * the background and the form reset.
 */
import type { CustomerListRow } from '../../services/customerService';
import { TransactionService, type LineInput } from '../../services/transactionService';
import { store, type AppState, type CartLine } from '..';
import { EMPTY_CHECKOUT, amountOf, cartTotals } from '../../domain/cart';
import { syncEngine } from '../../sync/syncService';
import { formatMoney } from '../../data/money';
import { currentCustomer } from './customerRef';
import { checkoutShiftRefusal } from './shifts';
import { scansSettled } from './catalogueSearch';
import { recordAudit, recordLineDiscounts } from './audit';
import { checkCheckout, salePaymentFields, splitNumbers } from '../../domain/paymentRules';

const WORD = { sales: 'Sale', return: 'Return', estimate: 'Estimate' } as const;

/** An id as a whole number, or `fallback` when it is missing. */
function idOr(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

function checkoutError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object') return JSON.stringify(error);
  return String(error);
}

function linesOf(cart: readonly CartLine[], forReturn: boolean): LineInput[] {
  return cart.map((line) => {
    const quantity = amountOf(line.quantity);
    const out: LineInput = {
      product_id: line.product.id,
      variant_id: line.product.variant_id,
      package_id: line.product.package_id,
      inventory_id: line.product.inventory_id ?? null,
      quantity,
      unit_price: line.product.price,
      discount: line.discount,
      margin: 0,
    };
    if (forReturn) out.refund_amount = (line.product.price - line.discount) * quantity;
    return out;
  });
}

/** Tells the engine that a record was queued: it uploads it when online, and the store then fetches the cloud's figures. */
function uploadInBackground(): void {
  syncEngine.queued();
}

/**
 * Leaves how long the last `name` took in the page's performance timeline
 * (one entry per name, the newest), where a benchmark in the window can
 * read the save and the receipt's load beside the time until the receipt
 * window was drawn.
 */
function noteDuration(name: string, start: number): void {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // A web view without user timing simply keeps no figure.
  }
}

/** Records the transaction; returns its uuid. */
async function record(s: AppState, customer: CustomerListRow | null, total: number, discount: number): Promise<string> {
  const { transactionType: type, checkout, cart, cartNote, user } = s;
  const branch = s.activeBranch !== '' ? s.activeBranch : (s.branches[0]?.id ?? 1);
  const business = idOr(user?.business_id, 1);
  const userId = idOr(user?.id, 1);
  const customerId = customer ? customer.id : null;
  const customerUuid = customer?.local_uuid ?? null;
  s.logActivity(`Saving ${type === 'sales' ? 'sale' : type} transaction to SQLite database...`);
  if (type === 'sales') {
    const split = splitNumbers(checkout.split);
    const method = checkout.paymentMethod;
    const down = amountOf(checkout.downPayment);
    const splitTotal = split.cash + split.pos + split.transfer + split.deposit;
    return TransactionService.saveSale({
      business_id: business,
      user_id: userId,
      branch_id: branch,
      customer_id: customerId,
      customer_local_uuid: customerUuid,
      ...salePaymentFields(method, total, down, splitTotal),
      total_amount: total,
      total_margin: 0,
      total_discount: discount,
      note: cartNote,
      payment_method: method,
      partial_payment_method: method === 'credit' ? checkout.downPaymentMethod : null,
      multiple_payments:
        method === 'multiple'
          ? (['cash', 'pos', 'transfer', 'deposit'] as const).map((m) => ({ method: m, amount: split[m] }))
          : null,
      items: linesOf(cart, false),
    });
  }
  if (type === 'return') {
    return TransactionService.saveReturn({
      business_id: business,
      branch_id: branch,
      user_id: userId,
      customer_id: customerId,
      customer_local_uuid: customerUuid,
      total_refund: total,
      total_discount: discount,
      total_margin: 0,
      note: cartNote,
      payment_method: checkout.paymentMethod || 'cash',
      items: linesOf(cart, true),
    });
  }
  return TransactionService.saveEstimate({
    user_id: userId,
    branch_id: branch,
    customer_id: customerId,
    total_amount: total,
    total_margin: 0,
    note: cartNote,
    status: 'open',
    items: linesOf(cart, false),
  });
}

/** The audit log's entries for a transaction just recorded: a return, and every discounted line. */
async function auditRecorded(s: AppState, type: AppState['transactionType'], uuid: string, total: number, customer: CustomerListRow | null) {
  if (type === 'return') {
    await recordAudit('return_recorded', `Return of ${formatMoney(total)} refunded by ${s.checkout.paymentMethod || 'cash'}`, {
      local_uuid: uuid,
      total_refund: total,
      payment_method: s.checkout.paymentMethod || 'cash',
      customer_id: customer ? customer.id : null,
      note: s.cartNote || null,
      lines: s.cart.length,
    });
  }
  await recordLineDiscounts(type, uuid, s.cart);
}

/**
 * The checkout's submit: checks the form in its fixed order, records the
 * transaction, opens its receipt, reloads the lists, uploads in the
 * background when online and resets the form. One submission at a time.
 */
export async function recordCheckout(): Promise<void> {
  if (store().checkout.processing) return;
  // A code scanned just before the press may still be looked up: wait for
  // it, or the sale would be refused as empty and the unit land after it.
  await scansSettled();
  const s = store();
  if (s.cart.length === 0) {
    s.showToast('Your shopping cart is empty!', 'warning');
    return;
  }
  if (s.checkout.processing) return;
  s.setCheckout({ processing: true });
  try {
    // A till that sells only in an open shift refuses until the cashier has opened one.
    const shiftRefusal = await checkoutShiftRefusal(s.transactionType);
    if (shiftRefusal) {
      s.showToast(shiftRefusal, 'error');
      return;
    }
    // The sale's customer as the till holds it now: the cloud may have renumbered a customer made here.
    let customer = s.selectedCustomer;
    if (customer) {
      const fresh = await currentCustomer(customer);
      if (!fresh) {
        s.showToast('The chosen customer is no longer on this till. Choose the customer again.', 'error');
        return;
      }
      const moved = Number(fresh.id) !== Number(customer.id);
      customer = { ...customer, ...fresh };
      if (moved) store().setSelectedCustomer(customer);
    }
    const { net: total, discount } = cartTotals(s.cart);
    const outcome = checkCheckout({
      type: s.transactionType,
      method: s.checkout.paymentMethod,
      customer,
      total,
      downPayment: amountOf(s.checkout.downPayment),
      split: splitNumbers(s.checkout.split),
    });
    if (outcome.kind === 'refuse') {
      s.showToast(outcome.message, outcome.type);
      return;
    }
    if (outcome.kind === 'confirm' && !window.confirm(outcome.message)) return;

    try {
      const type = s.transactionType;
      let started = performance.now();
      const uuid = await record(s, customer, total, discount);
      noteDuration('checkout.record', started);
      started = performance.now();
      const details = await store().loadTransactionDetails(uuid, type);
      noteDuration('checkout.loadTransactionDetails', started);
      if (details) store().setReceipt(details);
      else store().showToast(`${WORD[type]} saved, but could not load details for receipt.`, 'warning');
      store().logActivity(`${WORD[type]} successfully recorded offline. Local UUID: ${uuid}`);

      // The form is reset before the audit entries and the lists reload: a
      // cashier who closes the receipt and scans the next item meanwhile
      // keeps what was typed. The entries are taken from the snapshot `s`.
      const after = store();
      after.setCart([]);
      after.setCartNote('');
      after.setSearchText('');
      after.setSelectedCustomer(null);
      after.setCheckout({ ...EMPTY_CHECKOUT, processing: true });
      await auditRecorded(s, type, uuid, total, customer);

      await store().refresh(['products', 'customers', 'recent', 'dashboard', 'profile']);
      uploadInBackground();
      store().showToast('Transaction recorded successfully!', 'success');
    } catch (error) {
      console.error('Checkout failed:', error);
      store().showToast(`Checkout failed: ${checkoutError(error)}`, 'error');
    }
  } finally {
    store().setCheckout({ processing: false });
  }
}

