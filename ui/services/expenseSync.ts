/**
 * Download merge of the expenses: categories first (records point to them),
 * in one write block, then the records in groups of 40, one block each. The
 * till creates no expenses of its own, so every record comes from the cloud,
 * keyed by the cloud's local_uuid or "remote-" + its id.
 */
import { getDatabase, runSerialized } from '../data/connection';
import { insertRows } from '../sync/bulkInsert';
import { chunk, expenseCategoryRow, expenseRecordRow, ledgerKey } from '../sync/mergeRules';
import type { RemoteExpenses } from '../sync/protocol';

const NO_KNOWN_KEYS: ReadonlyMap<string, string> = new Map();

/** Writes the downloaded expense categories and records. */
export async function syncExpensesFromRemote(expenses: RemoteExpenses | null | undefined): Promise<void> {
  const categories = Array.isArray(expenses?.categories) ? expenses.categories : [];
  const records = Array.isArray(expenses?.records) ? expenses.records : [];
  const db = await getDatabase();
  if (categories.length > 0) {
    await runSerialized(async () => {
      await insertRows(
        db,
        'INSERT OR REPLACE INTO expense_categories (id, name, description, updated_at) VALUES',
        categories.map(expenseCategoryRow),
      );
    });
  }
  for (const group of chunk(records)) {
    await runSerialized(async () => {
      await insertRows(
        db,
        'INSERT OR REPLACE INTO expense_records (local_uuid, remote_id, business_id, branch_id, expense_category_id, amount, payment_method, note, date, created_at, updated_at, sync_status) VALUES',
        group.map((record) => expenseRecordRow(record, ledgerKey(record, NO_KNOWN_KEYS))),
      );
    });
  }
}
