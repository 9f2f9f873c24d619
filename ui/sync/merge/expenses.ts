/**
 * Download merge of the expenses: categories first (records point to them),
 * in one write block, then the records in groups of 40, one block each. The
 * till creates no expenses of its own, so every record comes from the cloud,
 * keyed by the cloud's local_uuid or "remote-" + its id.
 */
import { replaceRecords, replaceStatements } from '../../data/bulkInsert';
import { getDatabase, runSerialized } from '../../data/connection';
import { SYNCED } from '../../data/tables';
import { expenseCategoryRow, expenseRecordRow } from './rules/expenses';
import { ledgerKey } from './rules/keys';
import type { RemoteExpenses } from '../protocol';
import { checkpoint, inGroups, listOf, type MergeWatch, type Streamed } from './groups';
import { allOf } from './rules/values';

const NO_KNOWN_KEYS: ReadonlyMap<string, string> = new Map();

/** Writes the downloaded expense categories and records. */
export async function mergeExpenses(expenses: Streamed<RemoteExpenses> | null | undefined, watch?: MergeWatch): Promise<void> {
  const categories = allOf(listOf(expenses?.categories));
  const db = await getDatabase();
  if (categories.length > 0) {
    checkpoint(watch);
    await runSerialized(() => replaceRecords(db, SYNCED.expense_categories, categories.map(expenseCategoryRow)));
  }
  await inGroups(listOf(expenses?.records), 'expenses', watch, (group) =>
    replaceStatements(SYNCED.expense_records, group.map((record) => expenseRecordRow(record, ledgerKey(record, NO_KNOWN_KEYS)))),
  );
}
