/**
 * The write loop every download merge shares: records in groups of 40, one
 * write block (transaction) per group, so a checkout can run between two
 * groups but never inside one; after each group the merge reports how far it
 * has come, so the header and the Sync Center can show a long first download
 * moving.
 */
import { replaceRecords } from '../../data/bulkInsert';
import { runSerialized } from '../../data/connection';
import type { Database } from '../../data/database';
import type { RecordOf, TableShape } from '../../data/tables';
import { chunk } from '../mergeRules';

/** How far the merge of one kind of record has come: records merged of records received. */
export interface DownloadProgress {
  kind: DownloadKind;
  done: number;
  total: number;
}

/** The kinds of downloaded record whose merge reports progress, in merge order. */
export type DownloadKind =
  | 'products'
  | 'customers'
  | 'expenses'
  | 'sales'
  | 'returns'
  | 'estimates'
  | 'credit_payments'
  | 'customer_deposits'
  | 'previous_credit_payments';

/** Receives a progress event after every write block of a merge. */
export type ProgressReporter = (progress: DownloadProgress) => void;

/**
 * Rows for several tables, gathered for one write block and written table by
 * table in the order each table was first added (parents before children).
 */
export class Batch {
  private readonly tables = new Map<TableShape, unknown[]>();

  add<T extends TableShape>(table: T, record: RecordOf<T>): void {
    let list = this.tables.get(table);
    if (!list) {
      list = [];
      this.tables.set(table, list);
    }
    list.push(record);
  }

  async write(db: Database): Promise<void> {
    for (const [table, records] of this.tables) {
      await replaceRecords(db, table, records as RecordOf<TableShape>[]);
    }
  }
}

/**
 * Runs `writeGroup` for each group of 40 records inside its own write block,
 * in list order, and reports the running count after each block. A failing
 * block stops the merge there; earlier blocks stay committed.
 */
export async function inGroups<R>(
  records: readonly R[],
  kind: DownloadKind,
  report: ProgressReporter | undefined,
  writeGroup: (group: R[]) => Promise<void>,
): Promise<void> {
  let done = 0;
  for (const group of chunk(records)) {
    await runSerialized(() => writeGroup(group));
    done += group.length;
    report?.({ kind, done, total: records.length });
  }
}

/** The list, or an empty one when the member is absent or not a list. */
export function listOf<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}
