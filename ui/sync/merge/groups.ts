/**
 * The write loop every download merge shares: records in groups of 40, each
 * group one write block (transaction) of its own, so a checkout can run
 * between two groups but never inside one. Several groups travel in one
 * bridge call (the `blocks` command, each group its own BEGIN IMMEDIATE …
 * COMMIT) and the next call is prepared and sent while the host still writes
 * the one before, so neither the page nor the host waits for the other.
 * After each group the merge reports how far it has come, so the header and
 * the Sync Center can show a long first download moving.
 *
 * A download that is called off (a branch switch, a sign-out) stops at a
 * group boundary: the calls already handed to the host (at most two, the one
 * being answered and the one sent ahead of it) are written whole, the next one
 * is not sent, and the merge throws `DownloadCancelled`.
 */
import { replaceStatements } from '../../data/bulkInsert';
import { getDatabase, holdWriteLock } from '../../data/connection';
import type { BlocksAnswer, Database, Statement } from '../../data/database';
import { newUuid } from '../../data/uuid';
import type { RecordOf, TableShape } from '../../data/tables';
import type { DownloadData, RemoteExpenses, RemoteTransactions } from '../protocol';
import { groupsOf, isList, lengthOf, type RecordList, type Records } from './rules/values';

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
 * Groups per bridge call: one, then two, then four, then eight, so the first
 * progress shows at once and a download called off early writes little, while
 * the long run goes in calls of a few tens of milliseconds (what a checkout
 * queued behind the merge waits at most, twice over, since one call is sent
 * ahead).
 */
const CALL_RAMP = [1, 2, 4];
const GROUPS_PER_CALL = 8;

/** One call handed to the host and not yet answered: its answer and the size of each of its groups. */
interface SentCall {
  answer: Promise<BlocksAnswer>;
  sizes: number[];
}

/**
 * For each group of 40 records, in list order, one write block: `prepareGroup`
 * reads what it needs and names the group's statements, under the write lock
 * and after every earlier group was handed to the host, so its reads see the
 * earlier groups written (the host runs calls in the order they come). `fresh`
 * is true for the first group prepared since the merge last took the write
 * lock: other writers may have written since the group before. The running
 * count is reported after each group is committed. A failing group is rolled
 * back and stops the merge there (the call sent ahead of it runs nothing);
 * earlier groups stay committed and the group's error is thrown. Before each
 * call, and again once it holds the write lock, the merge looks whether the
 * download was called off; then it sends nothing more.
 */
export async function inGroups<R>(
  records: Records<R>,
  kind: DownloadKind,
  watch: MergeWatch | undefined,
  prepareGroup: (group: R[], db: Database, fresh: boolean) => Promise<Statement[]> | Statement[],
): Promise<void> {
  const total = lengthOf(records);
  if (total === 0) return;
  // Parsed group by group for a streamed list, as the merge reaches them.
  const groups = groupsOf(records)[Symbol.iterator]();
  let group = groups.next();
  const db = await getDatabase();
  // Ties this merge's calls together: after a failed group the host runs nothing more of them.
  const chain = `merge-${newUuid()}`;
  let done = 0;
  let calls = 0;
  let ahead: SentCall | null = null;

  const settle = async (call: SentCall): Promise<void> => {
    const answer = await call.answer;
    for (let i = 0; i < answer.results.length; i++) {
      done += call.sizes[i];
      watch?.report?.({ kind, done, total });
    }
    if (answer.failure) {
      const failed = answer.failure;
      console.error('[DB] Serialized write block failed:', failed.text, { group: failed.block, statement: failed.statement });
      throw failed.text;
    }
  };

  try {
    while (!group.done) {
      checkpoint(watch);
      const release = await holdWriteLock();
      let sent: SentCall | null = null;
      try {
        // Called off while a checkout held the lock: nothing more is sent.
        if (watch?.stopped?.()) break;
        const count = calls < CALL_RAMP.length ? CALL_RAMP[calls] : GROUPS_PER_CALL;
        const blocks: Statement[][] = [];
        const sizes: number[] = [];
        for (let k = 0; k < count && !group.done; k++, group = groups.next()) {
          blocks.push(await prepareGroup(group.value, db, k === 0));
          sizes.push(group.value.length);
        }
        sent = { answer: db.blocks(blocks, chain), sizes };
        calls += 1;
      } finally {
        release();
      }
      const previous: SentCall | null = ahead;
      ahead = sent;
      if (previous) await settle(previous);
    }
    const last: SentCall | null = ahead;
    ahead = null;
    if (last) await settle(last);
  } finally {
    // Left by a failure or a call-off: the call sent ahead still ends before the merge does.
    const left: SentCall | null = ahead;
    if (left) await left.answer.catch(() => undefined);
  }
  if (done < total) throw new DownloadCancelled();
}

/** The list, or an empty one when the member is absent or not a list. */
export function listOf<T>(value: Records<T> | null | undefined): Records<T> {
  return isList(value) ? (value as Records<T>) : [];
}

/** A type's list members, each either an array or a list read from the streamed answer. */
export type Streamed<T> = { [K in keyof T]: NonNullable<T[K]> extends Array<infer E> ? T[K] | RecordList<E> : T[K] };

/** The download's data as the merges take it: the whole parsed answer, or its members read from the stream. */
export type DownloadOutline = Omit<Streamed<DownloadData>, 'expenses' | 'transactions'> & {
  expenses?: Streamed<RemoteExpenses> | null;
  transactions?: Streamed<RemoteTransactions> | null;
};
