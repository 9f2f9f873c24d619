/**
 * Holding and resuming sales at the POS.
 *
 * "Hold" parks the sale being built (the cart with its customer, note,
 * transaction type and payment channel) in the till's side file for the
 * person at the till and empties the POS. "Resume" brings one back: the
 * sale being built, when it has lines, is held first; the customer is read
 * again by `local_uuid` (else id), as the cloud may have renumbered or
 * changed it; each line's unit is looked up again in the active branch and
 * takes the price and stock of now, and a unit no longer sold is left out
 * with a notification. Each hold and each resume goes to the audit log.
 *
 * Held sales belong to the cashier who held them: another person signed in
 * at the till does not see them. One hold or resume runs at a time.
 */
import { formatMoney } from '../../data/money';
import { amountOf, cartTotals, type CartLine, type PaymentMethod, type TransactionType } from '../../domain/cart';
import { HeldSaleService, type HeldLine, type HeldSale } from '../../services/heldSaleService';
import type { CustomerListRow } from '../../services/customerService';
import { store, useStore } from '..';
import { sessionGuard } from '../session/generation';
import { recordAudit } from './audit';
import { currentCustomer } from './customerRef';
import { scansSettled } from './catalogueSearch';

function idOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

const TYPE_WORD: Record<string, string> = { sales: 'sale', return: 'return', estimate: 'estimate' };

/** Reads the person's held sales in the active branch into the store; a failure is logged and the list stays. */
export async function loadHeldSales(): Promise<void> {
  const live = sessionGuard();
  const { user, activeBranch } = store();
  try {
    const list = await HeldSaleService.list(idOf(user?.id), activeBranch);
    if (live()) store().setHeldSales(list);
  } catch (error) {
    console.error('[App] Held sales could not be read:', error);
  }
}

let queue: Promise<unknown> = Promise.resolve();

/** Runs holds and resumes one at a time, with the busy flag shown while one runs. */
function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  const run = queue.then(async () => {
    store().setHeldBusy(true);
    try {
      return await work();
    } finally {
      store().setHeldBusy(false);
    }
  });
  queue = run.catch(() => undefined);
  return run;
}

/** The POS as a fresh one: no lines, customer, note, channel or search; the Sales type. */
function emptyPos(): void {
  useStore.setState((state) => ({
    cart: [],
    cartNote: '',
    selectedCustomer: null,
    transactionType: 'sales',
    checkout: { ...state.checkout, paymentMethod: '', downPayment: '', downPaymentMethod: 'cash', split: { cash: '', pos: '', transfer: '', deposit: '' } },
    searchText: '',
    results: [],
    chosenLine: null,
  }));
}

/** Writes the sale being built to the held sales and the audit log; answers its uuid, or null when there was nothing to hold. */
async function holdCurrent(): Promise<string | null> {
  const s = store();
  if (s.cart.length === 0) return null;
  const cart = s.cart;
  const total = cartTotals(cart).net;
  const customer = s.selectedCustomer;
  const lines: HeldLine[] = cart.map((line) => ({
    product_id: line.product.id,
    variant_id: line.product.variant_id ?? null,
    package_id: line.product.package_id ?? null,
    name: line.product.displayName,
    price: line.product.price,
    quantity: line.quantity,
    discount: line.discount,
  }));
  const uuid = await HeldSaleService.hold({
    userId: idOf(s.user?.id),
    userName: s.user?.name ?? null,
    branchId: s.activeBranch,
    transactionType: s.transactionType,
    payment: { ...s.checkout, split: { ...s.checkout.split } },
    note: s.cartNote,
    customer: customer ? { id: customer.id, local_uuid: customer.local_uuid ?? null, name: customer.name, row: { ...customer } } : null,
    lines,
    total,
  });
  const word = TYPE_WORD[s.transactionType] ?? 'sale';
  await recordAudit('sale_held', `Held a ${word} of ${lines.length} ${lines.length === 1 ? 'line' : 'lines'}, ${formatMoney(total)}`, {
    held_uuid: uuid,
    transaction_type: s.transactionType,
    lines: lines.length,
    total,
    customer_id: customer ? customer.id : null,
    payment_method: s.checkout.paymentMethod || null,
  });
  return uuid;
}

/**
 * Hold: parks the sale being built and empties the POS. An empty cart is
 * not held (a notification says so); nothing is held while a checkout runs.
 */
export function holdSale(): Promise<void> {
  return oneAtATime(async () => {
    // A code scanned just before the press belongs to the sale being held,
    // not to the emptied POS after it.
    await scansSettled();
    const s = store();
    if (s.checkout.processing) return;
    if (s.cart.length === 0) {
      s.showToast('There is nothing to hold: the cart is empty.', 'info');
      return;
    }
    const live = sessionGuard();
    try {
      await holdCurrent();
    } catch (error) {
      console.error('[App] The sale could not be held:', error);
      if (live()) store().showToast('The sale could not be held; it is still in the cart.', 'error');
      return;
    }
    if (!live()) return;
    emptyPos();
    await loadHeldSales();
    store().showToast(`Sale held. Resume it from Held (${store().heldSales.length}).`, 'success');
  });
}

interface Rebuilt {
  cart: CartLine[];
  dropped: string[];
  repriced: string[];
}

/** The held lines as cart lines with the units of now; units no longer sold are dropped, changed prices named. */
async function rebuildLines(held: HeldSale): Promise<Rebuilt> {
  const out: Rebuilt = { cart: [], dropped: [], repriced: [] };
  const branch = store().activeBranch;
  for (const line of held.lines) {
    const unit = await HeldSaleService.findUnit(line.product_id, line.variant_id, line.package_id, branch);
    if (!unit) {
      out.dropped.push(line.name);
      continue;
    }
    if (Math.round(unit.price * 100) !== Math.round(line.price * 100)) {
      out.repriced.push(`${unit.displayName} ${formatMoney(line.price)} → ${formatMoney(unit.price)}`);
    }
    out.cart.push({ product: unit, quantity: line.quantity, discount: Math.max(0, amountOf(line.discount)) });
  }
  return out;
}

/**
 * Resume: brings a held sale back into the POS, holding the sale being built
 * first when it has lines. The held sale leaves the list once it is in the
 * cart.
 */
export function resumeHeldSale(localUuid: string): Promise<void> {
  return oneAtATime(async () => {
    // A code scanned just before the press belongs to the sale held first.
    await scansSettled();
    const s = store();
    if (s.checkout.processing) return;
    const live = sessionGuard();
    const held = await HeldSaleService.get(localUuid).catch((error: unknown) => {
      console.error('[App] The held sale could not be read:', error);
      return null;
    });
    if (!live()) return;
    if (!held || held.user_id !== idOf(s.user?.id)) {
      store().showToast('That sale is no longer held.', 'warning');
      await loadHeldSales();
      return;
    }

    let customer: CustomerListRow | null = null;
    let customerGone = false;
    let rebuilt: Rebuilt;
    try {
      if (held.customer) {
        const fresh = await currentCustomer(held.customer);
        if (fresh) customer = { active_credit_count: 0, total_purchases: 0, last_payment_date: null, ...held.customer.row, ...fresh } as CustomerListRow;
        else customerGone = true;
      }
      rebuilt = await rebuildLines(held);
    } catch (error) {
      console.error('[App] The held sale could not be resumed:', error);
      if (live()) store().showToast('The held sale could not be resumed; it is still held.', 'error');
      return;
    }
    if (!live()) return;

    // The sale being built is held before it is replaced.
    const previous = store().cart.length > 0;
    if (previous) {
      try {
        await holdCurrent();
      } catch (error) {
        console.error('[App] The sale could not be held:', error);
        if (live()) store().showToast('The sale in the cart could not be held, so the held sale was not resumed.', 'error');
        return;
      }
      if (!live()) return;
    }

    const payment = held.payment;
    useStore.setState((state) => ({
      cart: rebuilt.cart,
      cartNote: held.note,
      selectedCustomer: customer,
      transactionType: (['sales', 'return', 'estimate'].includes(held.transaction_type) ? held.transaction_type : 'sales') as TransactionType,
      checkout: {
        ...state.checkout,
        paymentMethod: payment.paymentMethod as PaymentMethod,
        downPayment: payment.downPayment,
        downPaymentMethod: (['cash', 'pos', 'transfer'].includes(payment.downPaymentMethod) ? payment.downPaymentMethod : 'cash') as 'cash' | 'pos' | 'transfer',
        split: { ...payment.split },
      },
      searchText: '',
      results: [],
      chosenLine: null,
      posWindow: null,
    }));

    let removed = true;
    try {
      removed = await HeldSaleService.remove(localUuid);
    } catch (error) {
      console.error('[App] The resumed sale could not be taken off the held list:', error);
      store().showToast('The sale is in the cart, but it could not be taken off the held list.', 'warning');
    }
    const word = TYPE_WORD[held.transaction_type] ?? 'sale';
    await recordAudit('sale_resumed', `Resumed a ${word} held at ${held.created_at}: ${rebuilt.cart.length} of ${held.lines.length} lines`, {
      held_uuid: localUuid,
      held_at: held.created_at,
      held_total: held.total_amount,
      total: cartTotals(rebuilt.cart).net,
      lines: rebuilt.cart.length,
      dropped: rebuilt.dropped,
      repriced: rebuilt.repriced,
      customer_id: customer ? customer.id : null,
      customer_gone: customerGone,
      removed_from_held: removed,
    });
    if (!live()) return;
    await loadHeldSales();

    const cartWord = previous ? ' The sale that was in the cart is held.' : '';
    store().showToast(`Held sale resumed: ${rebuilt.cart.length} ${rebuilt.cart.length === 1 ? 'line' : 'lines'}.${cartWord}`, 'success');
    if (rebuilt.dropped.length > 0) store().showToast(`No longer sold here, left out: ${rebuilt.dropped.join(', ')}.`, 'warning');
    if (rebuilt.repriced.length > 0) store().showToast(`Price changed since it was held: ${rebuilt.repriced.join('; ')}.`, 'info');
    if (customerGone) {
      store().showToast(`The customer ${held.customer?.name ?? ''} is no longer on this till; the sale is for the walk-in customer.`, 'warning');
    }
  });
}
