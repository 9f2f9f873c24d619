/**
 * Counts of what the till keeps locally, for the Sync Center: per branch the
 * sales, expense records and low-stock rows, and over all branches the
 * products, customers and saved transactions.
 *
 * Read-only single statements. A branch id is read by `parseBranchId`; the
 * columns' integer affinity stores a numeric branch text as its number, so it
 * matches rows written with either.
 */
import { parseBranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { SqlValue } from '../data/database';

async function count(sql: string, params: SqlValue[] = []): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ count: number | null }>(sql, params);
  return Number(rows[0]?.count ?? 0) || 0;
}

export class StorageStatsService {
  /** Local sales of the branch. Throws on a failed query. */
  static branchSales(branchId: number | string): Promise<number> {
    return count('SELECT COUNT(*) as count FROM sales WHERE branch_id = ?', [parseBranchId(branchId)]);
  }

  /** Local expense records of the branch. Throws on a failed query. */
  static branchExpenses(branchId: number | string): Promise<number> {
    return count('SELECT COUNT(*) as count FROM expense_records WHERE branch_id = ?', [parseBranchId(branchId)]);
  }

  /** Active inventory rows of the branch at a quantity of 5 or less. Throws on a failed query. */
  static branchLowStock(branchId: number | string): Promise<number> {
    return count(
      'SELECT COUNT(*) as count FROM branch_inventories WHERE branch_id = ? ' +
        "AND quantity <= 5 AND COALESCE(status, 'active') = 'active'",
      [parseBranchId(branchId)],
    );
  }

  /** Products in the local catalogue, all branches. */
  static products(): Promise<number> {
    return count('SELECT COUNT(*) as count FROM products');
  }

  /** Customers kept locally, all branches. */
  static customers(): Promise<number> {
    return count('SELECT COUNT(*) as count FROM customers');
  }

  /** Sales, returns and estimates kept locally, all branches. */
  static async savedTransactions(): Promise<number> {
    const sales = await count('SELECT COUNT(*) as count FROM sales');
    const returns = await count('SELECT COUNT(*) as count FROM sale_returns');
    const estimates = await count('SELECT COUNT(*) as count FROM estimates');
    return sales + returns + estimates;
  }
}
