/**
 * Writes many rows of one table with as few bridge calls as possible.
 *
 * The download merges write tens of thousands of rows; each bridge call is a
 * round trip to the host, so rows of one table that are written one after the
 * other go out as one multi-row statement ("... VALUES (?, ?), (?, ?)").
 * INSERT OR REPLACE applies the rows of such a statement in their order, so
 * the outcome is the same as one statement per row. Callers run this inside
 * their write block.
 */
import type { Database, SqlValue } from '../data/database';
import type { SqlRow } from './mergeRules';

/** Bound values per statement; well below SQLite's limit of 32766. */
export const MAX_VALUES_PER_STATEMENT = 8000;

/**
 * Runs `head` (an INSERT ... VALUES without the tuples, e.g.
 * "INSERT OR REPLACE INTO t (a, b) VALUES") for all rows. `tail` is appended
 * to every tuple's placeholder list, for constants such as the sync flag:
 * with tail "1" each tuple reads "(?, ?, 1)".
 */
export async function insertRows(db: Database, head: string, rows: SqlRow[], tail = ''): Promise<void> {
  if (rows.length === 0) return;
  const width = rows[0].length;
  const tuple = '(' + [...Array(width).fill('?'), ...(tail ? [tail] : [])].join(', ') + ')';
  const perStatement = Math.max(1, Math.floor(MAX_VALUES_PER_STATEMENT / Math.max(width, 1)));
  for (let start = 0; start < rows.length; start += perStatement) {
    const slice = rows.slice(start, start + perStatement);
    const values: SqlValue[] = [];
    for (const row of slice) {
      if (row.length !== width) throw new Error(`insertRows: row of ${row.length} values for ${width} columns`);
      values.push(...row);
    }
    await db.execute(`${head} ${Array(slice.length).fill(tuple).join(', ')}`, values);
  }
}
