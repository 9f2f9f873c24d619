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

  /** Closes the given connection (this handle's when omitted). */
  async close(path: string = this.path): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: path });
  }
}
