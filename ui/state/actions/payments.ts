/**
 * The money a cashier takes against a customer's account from the profile:
 * credit repayments (spread over the open sales), deposits and payments
 * against previous credit. Each is recorded on the till, then the lists
 * and figures that show balances are reloaded and the engine is told that
 * records were queued (it uploads them when online).
 */
import { failureText } from '../../data/failure';
import { formatMoney } from '../../data/money';
import { CustomerService, type Customer } from '../../services/customerService';
import { syncEngine } from '../../sync/syncService';
import { store } from '..';
import { amountOf } from '../../domain/cart';
import { currentCustomerId } from './customerRef';

export interface LedgerForm {
  amount: string;
  paymentMethod: string;
  description: string;
}

export interface RepaymentForm {
  amount: string;
  method: string;
  note: string;
}

export const EMPTY_LEDGER_FORM: LedgerForm = { amount: '', paymentMethod: 'cash', description: '' };

/** Who takes the money where: the signed-in user (1 when unknown), the active branch as a number (1 when not one), the business. */
function recordedBy(): { userId: number; branchId: number; businessId: number } {
  const { user, activeBranch } = store();
  const branch = Number.parseInt(String(activeBranch ?? ''), 10);
  return {
    userId: user?.id !== undefined && user.id !== null && user.id !== '' ? Number(user.id) : 1,
    branchId: Number.isNaN(branch) ? 1 : branch,
    businessId: user?.business_id !== undefined && user.business_id !== null && user.business_id !== '' ? Number(user.business_id) : 1,
  };
}

/** Tells the engine that records were queued; it uploads them when online, and the store then fetches the cloud's figures. */
export function followUpUpload(): void {
  syncEngine.queued();
}

/**
 * Records a repayment of `amount` by the customer, spread over its open
 * sales oldest first (read and booked in one write block), then reloads the
 * directory, the recent transactions, the open profile and the local
 * figures and starts the follow-up upload. Errors reach the caller.
 */
export async function recordCreditRepayment(customerId: number, amount: number, method: string, note: string): Promise<void> {
  await CustomerService.recordRepaymentOnOpenSales({
    customerId,
    totalPayment: amount,
    paymentMethod: method,
    note,
    ...recordedBy(),
  });
  store().logActivity(`Repayment of ${formatMoney(amount)} recorded for customer ID: ${customerId}`);
  await store().refresh(['customers', 'recent', 'profile', 'dashboard']);
  followUpUpload();
}

/** The repayment form's submit; true when recorded (the form then closes and resets). */
export async function submitRepayment(customer: Customer, form: RepaymentForm): Promise<boolean> {
  const amount = amountOf(form.amount);
  if (!(amount > 0)) {
    store().showToast('Please enter a valid repayment amount.', 'error');
    return false;
  }
  const balance = Number(customer.credit_balance) || 0;
  if (amount > balance) {
    const question = `Repayment of ${formatMoney(amount)} exceeds customer outstanding debt of ${formatMoney(balance)}. Proceed?`;
    if (!window.confirm(question)) return false;
  }
  try {
    await recordCreditRepayment(await currentCustomerId(customer), amount, form.method, form.note);
    store().showToast('Repayment recorded successfully!', 'success');
    return true;
  } catch (error) {
    store().showToast(`Repayment failed: ${failureText(error)}`, 'error');
    return false;
  }
}

interface LedgerKind {
  save: typeof CustomerService.saveDepositOffline;
  success: string;
  consoleLine: string;
  toast: string;
  /** The most the payment may be, or null for no cap. */
  cap: (customer: Customer) => number | null;
}

const DEPOSIT: LedgerKind = {
  save: (input) => CustomerService.saveDepositOffline(input),
  success: 'Deposit recorded successfully!',
  consoleLine: 'Failed to record deposit:',
  toast: 'Failed to record deposit.',
  cap: () => null,
};

const PREVIOUS_CREDIT: LedgerKind = {
  save: (input) => CustomerService.savePreviousCreditPaymentOffline(input),
  success: 'Previous credit payment recorded successfully!',
  consoleLine: 'Failed to record credit payment:',
  toast: 'Failed to record credit payment.',
  cap: (customer) => Number(customer.credit_balance) || 0,
};

async function submitLedger(kind: LedgerKind, customer: Customer | null, form: LedgerForm): Promise<boolean> {
  if (!customer || form.amount === '') return false;
  const amount = amountOf(form.amount);
  if (!(amount > 0)) {
    store().showToast('Please enter a valid amount.', 'warning');
    return false;
  }
  const cap = kind.cap(customer);
  if (cap !== null && amount > cap) {
    store().showToast("Payment amount cannot exceed customer's outstanding credit balance.", 'warning');
    return false;
  }
  try {
    await kind.save({
      customerId: await currentCustomerId(customer),
      amount,
      paymentMethod: form.paymentMethod,
      description: form.description,
      ...recordedBy(),
    });
  } catch (error) {
    console.error(kind.consoleLine, error);
    store().showToast(kind.toast, 'error');
    return false;
  }
  store().showToast(kind.success, 'success');
  await store().refresh(['profile', 'customers', 'dashboard']);
  followUpUpload();
  return true;
}

/** The deposit form's submit; true when recorded. */
export function submitDeposit(customer: Customer | null, form: LedgerForm): Promise<boolean> {
  return submitLedger(DEPOSIT, customer, form);
}

/** The previous-credit form's submit; refuses more than the outstanding debt. True when recorded. */
export function submitPreviousCredit(customer: Customer | null, form: LedgerForm): Promise<boolean> {
  return submitLedger(PREVIOUS_CREDIT, customer, form);
}
