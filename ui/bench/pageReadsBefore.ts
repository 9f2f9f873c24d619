/**
 * The reads of the profile and stock directory pages as the till ran them
 * before they were reshaped, kept as the reference the services must match
 * (the local figures' reference is dashboardBefore.ts):
 *
 * - the profile: the customer, the lines of all its sales in one read, its
 *   credit sales and its purchases each by a query of their own, and its
 *   three ledgers, one statement after the other;
 * - the stock directory: one statement joining products, variants, packages
 *   and the branch's stock rows, with a price looked up per row, counted by
 *   a second statement over the same join.
 *
 * Used by the reference test (pageReads.reference.test.ts) and the store
 * benchmark only.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { Row } from '../data/database';
import { ProductService, type CatalogueListItem } from '../services/productService';
import type { Customer, CustomerProfile, SaleWithItems } from '../services/customerService';

const ITEM_QUERY =
  'SELECT si.*, p.name as product_name, pv.name as variant_name, pp.package_name as package_name ' +
  'FROM sale_items si JOIN products p ON si.product_id = p.id ' +
  'LEFT JOIN product_variants pv ON si.product_variant_id = pv.id ' +
  'LEFT JOIN product_packages pp ON si.product_package_id = pp.id ' +
  'WHERE si.sale_local_uuid IN (SELECT local_uuid FROM sales WHERE customer_id = ?)';

export const ProfileBefore = {
  async getCustomerProfileDetails(id: number): Promise<CustomerProfile | null> {
    const db = await getDatabase();
    const customers = await db.select<Customer>('SELECT * FROM customers WHERE id = ?', [id]);
    if (customers.length === 0) return null;
    const lines = await db.select(ITEM_QUERY, [id]);
    const linesBySale = new Map<unknown, Row[]>();
    for (const line of lines) {
      const list = linesBySale.get(line.sale_local_uuid);
      if (list) list.push(line);
      else linesBySale.set(line.sale_local_uuid, [line]);
    }
    const withItems = (sales: Row[]): SaleWithItems[] => sales.map((sale) => ({ ...sale, items: linesBySale.get(sale.local_uuid) ?? [] }));
    const creditSales = withItems(
      await db.select(
        "SELECT * FROM sales WHERE customer_id = ? AND (status = 'credit' OR payment_method = 'credit' OR amount_due > 0) ORDER BY created_at DESC",
        [id],
      ),
    );
    const creditRepayments = await db.select('SELECT * FROM credit_payments WHERE customer_id = ? ORDER BY created_at DESC', [id]);
    const customerDeposits = await db.select('SELECT * FROM customer_deposits WHERE customer_id = ? ORDER BY created_at DESC', [id]);
    const customerPreviousCreditPayments = await db.select(
      'SELECT * FROM customer_previous_credit_payments WHERE customer_id = ? ORDER BY created_at DESC',
      [id],
    );
    const purchases = withItems(await db.select('SELECT * FROM sales WHERE customer_id = ? ORDER BY created_at DESC', [id]));
    return { customer: customers[0], creditSales, creditRepayments, customerDeposits, customerPreviousCreditPayments, purchases };
  },
};

const UNIT_MATCH =
  'AND (bi.product_variant_id = pv.id OR (bi.product_variant_id IS NULL AND pv.id IS NULL)) ' +
  'AND (bi.product_package_id = pp.id OR (bi.product_package_id IS NULL AND pp.id IS NULL))';

/** The directory's joined statement, up to and including its WHERE clause; parameters: the branch (when numeric), the pattern twice. */
export function directoryStatement(branchId: BranchId): { sql: string; params: Array<number> } {
  const branch = branchNumber(branchId);
  const source = branch === null ? 'branch_inventories' : '(SELECT * FROM branch_inventories WHERE branch_id = ?)';
  return {
    sql:
      'SELECT COALESCE(pv.sku, p.sku) as sku, p.id, p.name, p.type, ' +
      'COALESCE(bi.selling_price, (SELECT bi2.selling_price FROM branch_inventories bi2 WHERE bi2.product_id = p.id ' +
      'AND (bi2.product_variant_id = pv.id OR (bi2.product_variant_id IS NULL AND pv.id IS NULL)) ' +
      'AND (bi2.product_package_id = pp.id OR (bi2.product_package_id IS NULL AND pp.id IS NULL)) ' +
      'AND bi2.selling_price IS NOT NULL LIMIT 1), 0) as price, COALESCE(bi.quantity, 0) as stock, ' +
      'pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name, bi.id as inventory_id ' +
      'FROM products p ' +
      "LEFT JOIN product_variants pv ON p.type = 'variable' AND p.id = pv.product_id " +
      "LEFT JOIN product_packages pp ON p.type = 'packaged' AND p.id = pp.product_id " +
      `LEFT JOIN ${source} bi ON p.id = bi.product_id ${UNIT_MATCH} ` +
      "WHERE COALESCE(bi.status, 'active') = 'active' " +
      "AND (LOWER(p.name) LIKE ? ESCAPE '\\' OR LOWER(COALESCE(pv.sku, p.sku, '')) LIKE ? ESCAPE '\\') ",
    params: branch === null ? [] : [branch],
  };
}

export const DirectoryBefore = {
  async listCatalogue(
    branchId: BranchId,
    options: { search?: string; page?: number; pageSize?: number } = {},
  ): Promise<{ items: CatalogueListItem[]; total: number }> {
    const { sql, params } = directoryStatement(branchId);
    const text = String(options.search ?? '').trim().toLowerCase();
    const pattern = `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    const size = Math.max(1, Math.floor(Number(options.pageSize) || 50));
    const page = Math.max(1, Math.floor(Number(options.page) || 1));
    const db = await getDatabase();
    const counted = await db.select<{ count: number }>(`SELECT COUNT(*) as count FROM (${sql})`, [...params, pattern, pattern]);
    const rows = await db.select<Row>(
      sql +
        "ORDER BY LOWER(p.name), LOWER(COALESCE(pv.name, pp.package_name, '')), p.id, pv.id, pp.id, bi.id " +
        `LIMIT ${size} OFFSET ${(page - 1) * size}`,
      [...params, pattern, pattern],
    );
    return {
      items: rows.map((row) => ({
        id: row.id as number,
        name: row.name as string,
        displayName: ProductService.formatName(row as { name: string; variant_name: string | null; package_name: string | null }),
        type: row.type as string,
        price: (row.price as number) ?? 0,
        stock: (row.stock as number) ?? 0,
        variant_id: (row.variant_id as number) ?? null,
        package_id: (row.package_id as number) ?? null,
        variant_name: (row.variant_name as string) ?? null,
        package_name: (row.package_name as string) ?? null,
        inventory_id: (row.inventory_id as number) ?? null,
        sku: (row.sku as string) ?? null,
      })),
      total: counted.length > 0 ? Number(counted[0].count) || 0 : 0,
    };
  },
};
