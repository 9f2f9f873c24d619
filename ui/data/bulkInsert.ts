/**
 * Writes many rows of one table with as few bridge calls as possible.
 *
 * The download merges write tens of thousands of rows; each bridge call is a
 * round trip to the host, so rows of one table that are written one after the
 * other go out as one multi-row statement ("... VALUES (?, ?), (?, ?)").
 * INSERT OR REPLACE applies the rows of such a statement in their order, so
 * the outcome is the same as one statement per row. Callers run these inside
 * their write block.
 */
import type { Database, SqlValue, Statement } from './database';
import { insertHead, rowOf, type RecordOf, type SqlRow, type TableShape } from './tables';

/** Bound values per statement; well below SQLite's limit of 32766. */
export const MAX_VALUES_PER_STATEMENT = 8000;

/**
 * Runs `head` (an INSERT ... VALUES without the tuples, e.g.
 * "INSERT OR REPLACE INTO t (a, b) VALUES") for all rows. Throws before
 * writing anything of a statement whose rows are not all as wide as the first.
 */
export async function insertRows(db: Database, head: string, rows: SqlRow[]): Promise<void> {
  for (const statement of insertRowStatements(head, rows)) await db.execute(statement.query, statement.values);
}

/** The statements `insertRows` runs, for a caller that sends them in one batch. */
export function insertRowStatements(head: string, rows: SqlRow[]): Statement[] {
  const statements: Statement[] = [];
  if (rows.length === 0) return statements;
  const width = rows[0].length;
  const tuple = '(' + Array(width).fill('?').join(', ') + ')';
  const perStatement = Math.max(1, Math.floor(MAX_VALUES_PER_STATEMENT / Math.max(width, 1)));
  for (let start = 0; start < rows.length; start += perStatement) {
    const slice = rows.slice(start, start + perStatement);
    const values: SqlValue[] = [];
    for (const row of slice) {
      if (row.length !== width) throw new Error(`insertRows: row of ${row.length} values for ${width} columns`);
      values.push(...row);
    }
    statements.push({ query: `${head} ${Array(slice.length).fill(tuple).join(', ')}`, values });
  }
  return statements;
}

/** INSERT OR REPLACE of every record into the described table (the download's write). */
export async function replaceRecords<T extends TableShape>(db: Database, table: T, records: RecordOf<T>[]): Promise<void> {
  await insertRows(db, insertHead(table, true), records.map((record) => rowOf(table, record)));
}

/** The INSERT OR REPLACE statements of `replaceRecords`, for a caller that sends them in one batch. */
export function replaceStatements<T extends TableShape>(table: T, records: RecordOf<T>[]): Statement[] {
  return insertRowStatements(insertHead(table, true), records.map((record) => rowOf(table, record)));
}

/** Plain INSERT of one record into the described table (the till's own writers). */
export async function insertRecord<T extends TableShape>(db: Database, table: T, record: RecordOf<T>): Promise<void> {
  const statement = insertStatement(table, record);
  await db.execute(statement.query, statement.values);
}

/** The statement of `insertRecord`, for a caller that sends it in one batch. */
export function insertStatement<T extends TableShape>(table: T, record: RecordOf<T>): Statement {
  return { query: `${insertHead(table, false)} (${table.columns.map(() => '?').join(', ')})`, values: rowOf(table, record) };
}
