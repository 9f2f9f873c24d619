/**
 * A customer as page state holds it may carry an id that is no longer the
 * row's: a customer registered on this till has a negative id until the
 * cloud accepts it, and the upload then moves the row to the cloud's id.
 * Every action that writes against a customer resolves the id afresh by the
 * customer's `local_uuid` right before it writes, so a record is never
 * stored against an id that no longer exists.
 */
import { CustomerService, type Customer } from '../../services/customerService';

/** The customer's id as the till holds it now: read by `local_uuid` when there is one, else the id given. */
export async function currentCustomerId(customer: { id: number | string; local_uuid?: string | null }): Promise<number> {
  if (customer.local_uuid) {
    const row = await CustomerService.findByLocalUuid(customer.local_uuid);
    if (row) return Number(row.id);
  }
  return Number(customer.id);
}

/** The customer's row as the till holds it now (by `local_uuid`, else by id); null when it is gone. */
export async function currentCustomer(customer: { id: number | string; local_uuid?: string | null }): Promise<Customer | null> {
  if (customer.local_uuid) {
    const row = await CustomerService.findByLocalUuid(customer.local_uuid);
    if (row) return row;
  }
  return CustomerService.findById(Number(customer.id));
}
