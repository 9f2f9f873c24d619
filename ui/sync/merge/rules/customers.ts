/** Customer rows of a download, and which customers keep the till's copy. */
import type { RecordOf, SyncedTables } from '../../../data/tables';
import type { RemoteCustomer } from '../../protocol';
import { orElse, sqlValue } from './values';

/**
 * The customer rows a download writes. A customer the till holds unsent
 * changes for (its id in `pendingIds`) keeps the till's copy.
 */
export function customerRowsToWrite(remote: RemoteCustomer[], pendingIds: ReadonlySet<string>): RecordOf<SyncedTables['customers']>[] {
  return remote
    .filter((customer) => !pendingIds.has(String(customer.id)))
    .map((customer) => ({
      id: sqlValue(customer.id),
      name: sqlValue(customer.name),
      phone: orElse(customer.phone, ''),
      email: orElse(customer.email, null),
      deposit_balance: orElse(customer.deposit_balance, 0),
      credit_limit: orElse(customer.credit_limit, 0),
      credit_balance: orElse(customer.credit_balance, 0),
      updated_at: sqlValue(customer.updated_at),
      // The replaced row's till key goes: the customer is the cloud's now.
      local_uuid: null,
      sync_status: 1,
    }));
}
