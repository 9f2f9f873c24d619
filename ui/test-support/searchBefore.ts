/**
 * The catalogue search and code lookup as the till ran them before they
 * reached rows in single passes: one statement joining products, variants,
 * packages and the branch's stock, with a price looked up per row. Kept as
 * the reference the service must match: the reference test compares both on
 * a shop of awkward rows, and the store benchmark times both and compares
 * them on the benchmark shop.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { SqlValue } from '../data/database';
import { ProductService, type CatalogueItem } from '../services/productService';

const UNIT_MATCH =
  'AND (bi.product_variant_id = pv.id OR (bi.product_variant_id IS NULL AND pv.id IS NULL)) ' +
  'AND (bi.product_package_id = pp.id OR (bi.product_package_id IS NULL AND pp.id IS NULL))';

function statement(branchId: BranchId, where: string, limit: number): { sql: string; params: SqlValue[] } {
  const branch = branchNumber(branchId);
  const source = branch === null ? 'branch_inventories' : '(SELECT * FROM branch_inventories WHERE branch_id = ?)';
  return {
    sql:
      'SELECT p.id, p.name, p.type, ' +
      'COALESCE(bi.selling_price, (SELECT bi2.selling_price FROM branch_inventories bi2 WHERE bi2.product_id = p.id ' +
      'AND (bi2.product_variant_id = pv.id OR (bi2.product_variant_id IS NULL AND pv.id IS NULL)) ' +
      'AND (bi2.product_package_id = pp.id OR (bi2.product_package_id IS NULL AND pp.id IS NULL)) ' +
      'AND bi2.selling_price IS NOT NULL LIMIT 1), 0) as price, COALESCE(bi.quantity, 0) as stock, ' +
      'pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name, bi.id as inventory_id ' +
      'FROM products p ' +
      "LEFT JOIN product_variants pv ON p.type = 'variable' AND p.id = pv.product_id " +
      "LEFT JOIN product_packages pp ON p.type = 'packaged' AND p.id = pp.product_id " +
      `LEFT JOIN ${source} bi ON p.id = bi.product_id ${UNIT_MATCH} ` +
      `${where} AND COALESCE(bi.status, 'active') = 'active' LIMIT ${limit}`,
    params: branch === null ? [] : [branch],
  };
}

type Row = Omit<CatalogueItem, 'displayName'>;
const toItem = (row: Row): CatalogueItem => ({
  id: row.id,
  name: row.name,
  displayName: ProductService.formatName(row),
  type: row.type,
  price: row.price ?? 0,
  stock: row.stock ?? 0,
  variant_id: row.variant_id ?? null,
  package_id: row.package_id ?? null,
  variant_name: row.variant_name ?? null,
  package_name: row.package_name ?? null,
  inventory_id: row.inventory_id ?? null,
});

export class SearchBefore {
  static async search(term: string, branchId?: BranchId): Promise<CatalogueItem[]> {
    const normalised = term === '***' ? '' : String(term ?? '').trim().toLowerCase();
    const pattern = `%${normalised}%`;
    const { sql, params } = statement(
      branchId,
      "WHERE (LOWER(p.name) LIKE ? OR p.sku LIKE ? OR LOWER(COALESCE(pv.name, '')) LIKE ? OR " +
        "LOWER(COALESCE(pp.package_name, '')) LIKE ? OR pv.sku LIKE ?)",
      50,
    );
    const db = await getDatabase();
    return (await db.select<Row>(sql, [...params, pattern, pattern, pattern, pattern, pattern])).map(toItem);
  }

  static async findBySku(code: string, branchId?: BranchId): Promise<CatalogueItem | null> {
    const { sql, params } = statement(branchId, 'WHERE (p.sku = ? OR pv.sku = ?)', 1);
    const db = await getDatabase();
    const rows = await db.select<Row>(sql, [...params, code, code]);
    return rows.length > 0 ? toItem(rows[0]) : null;
  }
}
