/**
 * The interface's wrapper around one database of the host's SQL plug-in.
 *
 * Every statement goes through the bridge as one call with "?" placeholders
 * and an array of values; nothing is ever spliced into the SQL text here.
 * Failures are not caught: the plug-in's plain-text error reaches the caller
 * exactly as the host sent it.
 */
import { invoke } from './bridge';

/** A value that may be bound to a "?" placeholder. */
export type SqlValue = string | number | boolean | null | unknown[] | Record<string, unknown>;

/** One result row, keyed by result column name. */
export type Row = Record<string, unknown>;

/** What an executed statement reports. */
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** One statement of a batch; `select` asks for its rows instead of the change counts. */
export interface Statement {
  query: string;
  values?: SqlValue[];
  select?: boolean;
}

/** What a batch statement answers: its rows for a select, else its change counts. */
export type StatementResult = ExecuteResult | Row[];

/** Where a batch stopped: the failing statement's position (from 0) and the plug-in's whole text. */
export interface BatchFailure {
  index: number;
  text: string;
}

/**
 * Where a call of `blocks` stopped: the failing block (from 0), the failing
 * statement's position in it (-1 for its BEGIN, the block's length for its
 * COMMIT) and the plug-in's text.
 */
export interface BlockFailure {
  block: number;
  statement: number;
  text: string;
}

/** What a call of `blocks` answers. */
export interface BlocksAnswer {
  /** The results of the blocks that committed, in order, each as `batch` would answer them. */
  results: StatementResult[][];
  /** The block that failed (rolled back; none after it was begun), or null. */
  failure: BlockFailure | null;
  /** True when an earlier call of the same chain had a failed block: nothing of this call ran. */
  skipped: boolean;
}

const BATCH_FAILURE = /^statement (\d+) of \d+ failed: ([\s\S]*)$/;

/**
 * Sends a list of statements; a failure of one of them rejects with that
 * statement's own text, and `onFailure` learns its position and the whole text.
 */
async function invokeList(command: string, args: Record<string, unknown>, onFailure?: (failure: BatchFailure) => void): Promise<unknown[]> {
  try {
    return await invoke<unknown[]>(command, args);
  } catch (error) {
    const match = typeof error === 'string' ? BATCH_FAILURE.exec(error) : null;
    if (!match) throw error;
    onFailure?.({ index: Number(match[1]) - 1, text: error as string });
    throw match[2];
  }
}

export class Database {
  /** The connection string this handle is bound to, e.g. "sqlite:tillwise.db". */
  readonly path: string;

  private constructor(path: string) {
    this.path = path;
  }

  /** Opens (or creates) the database file; rejects with the plug-in's text when it cannot. */
  static async load(path: string): Promise<Database> {
    const answer = await invoke<string>('plugin:sql|load', { db: path });
    return new Database(typeof answer === 'string' && answer !== '' ? answer : path);
  }

  /** A handle bound to an already loaded connection string, without a bridge call. */
  static get(path: string): Database {
    return new Database(path);
  }

  /** Runs one statement; resolves with the rows affected and the last inserted row id. */
  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    const answer = await invoke<[number, number]>('plugin:sql|execute', { db: this.path, query, values });
    const [rowsAffected, lastInsertId] = Array.isArray(answer) ? answer : [0, 0];
    return { rowsAffected: Number(rowsAffected ?? 0), lastInsertId: Number(lastInsertId ?? 0) };
  }

  /** Runs one query; resolves with its rows (an empty list when none match). */
  async select<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values });
  }

  /**
   * Runs the statements in order in one bridge call, on the same connection
   * as every other call of this handle. Stops at the first failing
   * statement: those before it stay applied (a transaction one of them
   * opened stays open), and the call rejects with that statement's own
   * plug-in text, exactly as a single `execute` of it would; `onFailure`
   * learns which statement it was.
   */
  async batch(statements: Statement[], onFailure?: (failure: BatchFailure) => void): Promise<StatementResult[]> {
    if (statements.length === 0) return [];
    const wire = statements.map((s) => (s.select ? { query: s.query, values: s.values ?? [], select: true } : { query: s.query, values: s.values ?? [] }));
    const answer = await invokeList('plugin:sql|batch', { db: this.path, statements: wire }, onFailure);
    return statements.map((s, i) => {
      const one = Array.isArray(answer) ? answer[i] : undefined;
      if (s.select) return Array.isArray(one) ? (one as Row[]) : [];
      const [rowsAffected, lastInsertId] = Array.isArray(one) ? (one as [number, number]) : [0, 0];
      return { rowsAffected: Number(rowsAffected ?? 0), lastInsertId: Number(lastInsertId ?? 0) };
    });
  }

  /**
   * Runs statements that only read on one of the host's readers of this
   * database, beside this handle's connection and beside another read: all
   * of them see one snapshot of the committed data, so a transaction this
   * handle has open, and anything sent to it that has not yet run, is not
   * seen. Answers each statement's rows. Rejects with the plug-in's text
   * (a statement that would write, a pragma or BEGIN is refused), with
   * `onFailure` learning which statement it was.
   */
  async read(statements: Array<Omit<Statement, 'select'>>, onFailure?: (failure: BatchFailure) => void): Promise<Row[][]> {
    if (statements.length === 0) return [];
    const wire = statements.map((s) => ({ query: s.query, values: s.values ?? [] }));
    const answer = await invokeList('plugin:sql|read', { db: this.path, statements: wire }, onFailure);
    return statements.map((_, i) => (Array.isArray(answer) && Array.isArray(answer[i]) ? (answer[i] as Row[]) : []));
  }

  /**
   * Runs each list of statements as its own transaction (BEGIN IMMEDIATE, the
   * statements, COMMIT) in one bridge call, on the same connection as every
   * other call of this handle. A failing block is rolled back by the host and
   * the blocks after it are not begun; those before it stay committed. Calls
   * that share a `chain` run nothing once a block of the chain failed, so a
   * caller may send the next call before the answer of the previous one.
   * Rejects only when the call itself is refused (malformed, not loaded).
   */
  async blocks(blocks: Statement[][], chain?: string): Promise<BlocksAnswer> {
    if (blocks.length === 0) return { results: [], failure: null, skipped: false };
    const wire = blocks.map((list) => list.map((s) => (s.select ? { query: s.query, values: s.values ?? [], select: true } : { query: s.query, values: s.values ?? [] })));
    const answer = await invoke<{ results?: unknown[][]; failure?: BlockFailure | null; skipped?: boolean }>('plugin:sql|blocks', {
      db: this.path,
      blocks: wire,
      ...(chain ? { chain } : {}),
    });
    const results = (Array.isArray(answer?.results) ? answer.results : []).map((list, b) =>
      blocks[b].map((s, i): StatementResult => {
        const one = Array.isArray(list) ? list[i] : undefined;
        if (s.select) return Array.isArray(one) ? (one as Row[]) : [];
        const [rowsAffected, lastInsertId] = Array.isArray(one) ? (one as [number, number]) : [0, 0];
        return { rowsAffected: Number(rowsAffected ?? 0), lastInsertId: Number(lastInsertId ?? 0) };
      }),
    );
    return { results, failure: answer?.failure ?? null, skipped: answer?.skipped === true };
  }

  /** Closes the given connection (this handle's when omitted). */
  async close(path: string = this.path): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: path });
  }
}
