/** Expense rows of a download: categories by the cloud's id, records by their key. */
import type { RecordOf, SyncedTables } from '../../../data/tables';
import type { RemoteExpenseCategory, RemoteExpenseRecord } from '../../protocol';
import { orElse, sqlValue } from './values';

type T = SyncedTables;

export function expenseCategoryRow(category: RemoteExpenseCategory): RecordOf<T['expense_categories']> {
  return {
    id: sqlValue(category.id),
    name: sqlValue(category.name),
    description: orElse(category.description, null),
    updated_at: sqlValue(category.updated_at),
  };
}

export function expenseRecordRow(record: RemoteExpenseRecord, key: string): RecordOf<T['expense_records']> {
  return {
    local_uuid: key,
    remote_id: sqlValue(record.id),
    business_id: sqlValue(record.business_id),
    branch_id: sqlValue(record.branch_id),
    expense_category_id: sqlValue(record.expense_category_id ?? record.category_id),
    amount: sqlValue(record.amount),
    payment_method: orElse(record.payment_method, 'cash'),
    note: orElse(record.note, null),
    date: sqlValue(record.date),
    created_at: sqlValue(record.created_at),
    updated_at: sqlValue(record.updated_at),
    sync_status: 1,
  };
}
