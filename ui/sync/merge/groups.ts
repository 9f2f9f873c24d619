/**
 * The write loop every download merge shares: records in groups of 40, one
 * write block (transaction) per group, so a checkout can run between two
 * groups but never inside one. Each group's statements (with its BEGIN and
 * COMMIT) go to the database in one bridge call; after each group the merge reports how far it
 * has come, so the header and the Sync Center can show a long first download
 * moving.
 *
 * A download that is called off (a branch switch, a sign-out) stops at the
 * next group boundary: the group under way is committed whole, the next one
 * is not begun, and the merge throws `DownloadCancelled`.
 */
import { replaceStatements } from '../../data/bulkInsert';
import { runSerializedBatch } from '../../data/connection';
import type { Database, Statement } from '../../data/database';
import type { RecordOf, TableShape } from '../../data/tables';
import { chunk } from './rules/values';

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

/** What the download run hands a merge: where to report progress, and how to see that it was called off. */
export interface MergeWatch {
  report?: ProgressReporter;
  /** True once the download was called off: the merge begins no further write block. */
  stopped?: () => boolean;
}

/** Thrown by a merge at a group boundary once its download was called off; nothing of the next group was written. */
export class DownloadCancelled extends Error {
  constructor() {
    super('The download was called off');
    this.name = 'DownloadCancelled';
  }
}

/** Throws `DownloadCancelled` when the download was called off. */
export function checkpoint(watch: MergeWatch | undefined): void {
  if (watch?.stopped?.()) throw new DownloadCancelled();
}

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

  /** The INSERT OR REPLACE statements of the gathered rows, parents first. */
  statements(): Statement[] {
    const statements: Statement[] = [];
    for (const [table, records] of this.tables) statements.push(...replaceStatements(table, records as RecordOf<TableShape>[]));
    return statements;
  }
}

/**
 * For each group of 40 records, in list order, runs one write block: takes
 * the write lock, lets `prepareGroup` read what it needs and name the
 * group's statements, and sends them in one bridge call (see
 * `runSerializedBatch`); reports the running count after each block. A
 * failing block is rolled back and stops the merge there; earlier blocks
 * stay committed. Before each block, and again once it holds the write lock,
 * it looks whether the download was called off; then it writes nothing more.
 */
export async function inGroups<R>(
  records: readonly R[],
  kind: DownloadKind,
  watch: MergeWatch | undefined,
  prepareGroup: (group: R[], db: Database) => Promise<Statement[]> | Statement[],
): Promise<void> {
  let done = 0;
  for (const group of chunk(records)) {
    checkpoint(watch);
    let halted = false;
    await runSerializedBatch((db) => {
      // Called off while a checkout held the lock: this block writes nothing.
      if (watch?.stopped?.()) {
        halted = true;
        return [];
      }
      return prepareGroup(group, db);
    });
    if (halted) throw new DownloadCancelled();
    done += group.length;
    watch?.report?.({ kind, done, total: records.length });
  }
}

/** The list, or an empty one when the member is absent or not a list. */
export function listOf<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}
