/**
 * What the directory's buttons do: register, edit and delete a customer.
 * Each handler reports its outcome through the store's notifications and
 * reloads the directory; uploads are started without waiting for them.
 */
import { failureText } from '../../data/failure';
import { CustomerService, type Customer } from '../../services/customerService';
import { ApiService } from '../../sync/apiService';
import { syncEngine } from '../../sync/syncService';
import { store, type RegistrationDraft } from '..';
import { currentCustomerId } from './customerRef';
import { amountOf } from '../../domain/cart';

export type RegistrationForm = RegistrationDraft;

export interface EditForm {
  id: string;
  /** The customer's own uuid (null for customers that came from the cloud); the id is read afresh by it when saving. */
  local_uuid: string | null;
  name: string;
  phone: string;
  email: string;
  credit_limit: string;
  previous_credit_balance: string;
}

export const EMPTY_REGISTRATION: RegistrationForm = {
  name: '',
  phone: '',
  email: '',
  address: '',
  credit_limit: '',
  previous_credit_balance: '',
};

const textOf = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

/** The edit form filled afresh from a customer row; the debt field starts at the current debt. */
export function editFormFor(customer: Customer): EditForm {
  return {
    id: String(customer.id),
    local_uuid: customer.local_uuid ?? null,
    name: customer.name ?? '',
    phone: textOf(customer.phone),
    email: textOf(customer.email),
    credit_limit: textOf(customer.credit_limit),
    previous_credit_balance: textOf(customer.credit_balance),
  };
}

/** Tells the engine that records were queued; it uploads them when the till is online. */
function uploadInBackground(): void {
  syncEngine.queued();
}

/**
 * Registers the customer. Returns true when it was saved (the caller then
 * empties the form and closes the window); false leaves the form as it is.
 * The new customer becomes the customer of the POS sale.
 */
export async function registerCustomer(form: RegistrationForm): Promise<boolean> {
  const s = store();
  if (!form.name.trim() || !form.phone.trim()) {
    s.showToast('Name and Phone are required.', 'warning');
    return false;
  }
  try {
    s.logActivity(`Adding offline customer: ${form.name}`);
    const uuid = await CustomerService.saveCustomerOffline({
      name: form.name.trim(),
      phone: form.phone.trim(),
      email: form.email.trim() || null,
      address: form.address.trim() || null,
      credit_limit: amountOf(form.credit_limit),
      previous_credit_balance: amountOf(form.previous_credit_balance),
    });
    s.logActivity(`Customer added locally. UUID: ${uuid}`);
    await store().loadCustomers();
    const created = await CustomerService.findByLocalUuid(uuid);
    if (created) store().setSelectedCustomer({ ...created, active_credit_count: 0, total_purchases: 0, last_payment_date: null });
    store().closeRegistration();
    store().showToast('Customer profile created successfully!', 'success');
    uploadInBackground();
    return true;
  } catch (error) {
    console.error('Customer registration failed:', error);
    store().showToast(`Registration failed: ${failureText(error)}`, 'error');
    return false;
  }
}

/** Saves the edit window; true when saved (the window then closes). */
export async function updateCustomer(form: EditForm): Promise<boolean> {
  const s = store();
  if (!form.id || !form.name.trim() || !form.phone.trim()) {
    s.showToast('Name and Phone are required.', 'warning');
    return false;
  }
  try {
    const id = await currentCustomerId({ id: form.id, local_uuid: form.local_uuid });
    await CustomerService.updateCustomerOffline(id, {
      name: form.name.trim(),
      phone: form.phone.trim(),
      email: form.email.trim() || null,
      credit_limit: amountOf(form.credit_limit),
      previous_credit_balance: amountOf(form.previous_credit_balance),
    });
    s.showToast('Customer details updated successfully!', 'success');
    s.closeCustomerEdit();
    await store().refresh(['customers', 'profile']);
    uploadInBackground();
    return true;
  } catch (error) {
    console.error('Failed to update customer:', error);
    store().showToast('Failed to update customer.', 'error');
    return false;
  }
}

/**
 * Deletes the customer after the cashier confirms, closing its profile when
 * it is open; when online, asks the cloud to delete it too.
 */
export async function deleteCustomer(customer: Pick<Customer, 'id' | 'name'> & { local_uuid?: string | null }): Promise<void> {
  if (!window.confirm(`Are you sure you want to delete customer "${customer.name}"?`)) return;
  let id: number;
  try {
    id = await currentCustomerId(customer);
    await CustomerService.deleteCustomerOffline(id);
    store().showToast(`Customer "${customer.name}" has been deleted successfully!`, 'success');
    await store().loadCustomers();
    const open = store().selectedCustomerId;
    if (open !== null && (Number(open) === id || Number(open) === Number(customer.id))) {
      store().closeCustomerProfile();
    }
  } catch (error) {
    console.error('Failed to delete customer:', error);
    store().showToast('Failed to delete customer.', 'error');
    return;
  }
  // A customer the cloud never accepted (negative id) exists only here.
  if (syncEngine.isOnline() && id >= 0) {
    try {
      await ApiService.deleteCustomer(id);
    } catch (error) {
      console.error('API delete failed (might be already deleted or local customer):', error);
    }
  }
}
