/**
 * The local product catalogue: search, exact code lookup, display names and
 * the stock movement of every recorded sale and return.
 *
 * A sellable unit is a variant of a "variable" product, a package of a
 * "packaged" product, or any other product by itself (a variable or packaged
 * product with no variant or package rows is a unit by itself too). Stock and
 * prices live per branch in `branch_inventories`; quantities may go negative.
 * The catalogue itself is filled only by the download from the cloud.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import { firstRowsOfDoubledUnits, stockUnitKey } from '../data/stockRows';
import type { Database, SqlValue, Statement } from '../data/database';
import { nowIso } from '../data/time';
import { CatalogueMemory } from './catalogueMemory';

/** One sellable unit as the POS screen and the inventory list show it. */
export interface CatalogueItem {
  id: number;
  name: string;
  displayName: string;
  type: string;
  price: number;
  stock: number;
  variant_id: number | null;
  package_id: number | null;
  variant_name: string | null;
  package_name: string | null;
  /**
   * The id of the inventory row the search read for the unit (null when it
   * has none), so that a sale can reach that row by its key.
   */
  inventory_id?: number | null;
}

/** A unit of the stock directory: the catalogue record with the unit's own code. */
export interface CatalogueListItem extends CatalogueItem {
  sku: string | null;
}

/** Anything with a product name and optional variant and package names. */
export interface NamedUnit {
  name: string;
  variant_name?: string | null;
  package_name?: string | null;
}

/** A sellable unit as the catalogue's reads answer it: one product, variant or package with its branch's price and stock. */
export interface CatalogueRow {
  id: number;
  name: string;
  type: string;
  price: number | null;
  stock: number | null;
  variant_id: number | null;
  package_id: number | null;
  variant_name: string | null;
  package_name: string | null;
  inventory_id: number | null;
}

const UNIT_MATCH =
  'AND (bi.product_variant_id = pv.id OR (bi.product_variant_id IS NULL AND pv.id IS NULL)) ' +
  'AND (bi.product_package_id = pp.id OR (bi.product_package_id IS NULL AND pp.id IS NULL))';

/** The head of the stock directory's statement (see `listCatalogue`), up to its WHERE clause. */
function catalogueSelect(inventorySource: string): string {
  return (
    'SELECT p.id, p.name, p.type, ' +
    'COALESCE(bi.selling_price, (SELECT bi2.selling_price FROM branch_inventories bi2 ' +
    'WHERE bi2.product_id = p.id ' +
    'AND (bi2.product_variant_id = pv.id OR (bi2.product_variant_id IS NULL AND pv.id IS NULL)) ' +
    'AND (bi2.product_package_id = pp.id OR (bi2.product_package_id IS NULL AND pp.id IS NULL)) ' +
    'AND bi2.selling_price IS NOT NULL LIMIT 1), 0) as price, ' +
    'COALESCE(bi.quantity, 0) as stock, ' +
    'pv.id as variant_id, pp.id as package_id, pv.name as variant_name, pp.package_name, bi.id as inventory_id ' +
    'FROM products p ' +
    "LEFT JOIN product_variants pv ON p.type = 'variable' AND p.id = pv.product_id " +
    "LEFT JOIN product_packages pp ON p.type = 'packaged' AND p.id = pp.product_id " +
    `LEFT JOIN ${inventorySource} bi ON p.id = bi.product_id ${UNIT_MATCH} `
  );
}

/** The inventory source and its leading parameter for a branch id. */
function inventoryFor(branchId: BranchId): { source: string; params: SqlValue[] } {
  const branch = branchNumber(branchId);
  if (branch === null) return { source: 'branch_inventories', params: [] };
  return { source: '(SELECT * FROM branch_inventories WHERE branch_id = ?)', params: [branch] };
}

/*
 * The search and the code lookup, shaped so that SQLite reaches every row
 * either in one pass over a table or by its key (the catalogue tables have
 * only their primary keys, and a join on a product id would make SQLite
 * build a throw-away index of the joined table on every keystroke):
 *
 *   units  the matching sellable units, at most `?` of them, in catalogue
 *          order: products by id; a product's variants by name, code, id;
 *          its packages by name, id. Products in one pass; variants and
 *          packages each in one pass, reaching their product by its key.
 *   stock  the inventory rows of those units' products, of every branch, in
 *          one pass over branch_inventories.
 *   rows   each unit with its rows in the branch (several when the branch
 *          holds the unit twice, lowest quantity first, then price, status,
 *          id), or alone when it has none there; units whose rows there are
 *          all inactive drop out. The price falls back to the unit's first
 *          priced row of any branch (by id), then 0.
 *
 * That is the order and the choice of rows the catalogue has always shown.
 * Every answer row also carries `units_read`, and an answer with no match
 * still comes back as one row whose `seq` is null, so the caller can tell a
 * short answer from units cut off by the `units` limit and ask again with a
 * larger one.
 */

/** The columns a unit filter may read, as one branch of the `units` union names them. */
interface UnitColumns {
  name: string;
  sku: string;
  variantName: string;
  variantSku: string;
  packageName: string;
}

/** A WHERE condition over a unit's columns with its parameters (given once per union branch). */
interface UnitFilter {
  where: (c: UnitColumns) => string;
  values: SqlValue[];
}

const PRODUCT_ALONE: UnitColumns = { name: 'p.name', sku: 'p.sku', variantName: 'NULL', variantSku: 'NULL', packageName: 'NULL' };
const VARIANT: UnitColumns = { name: 'p.name', sku: 'p.sku', variantName: 'pv.name', variantSku: 'pv.sku', packageName: 'NULL' };
const PACKAGE: UnitColumns = { name: 'p.name', sku: 'p.sku', variantName: 'NULL', variantSku: 'NULL', packageName: 'pp.package_name' };

/** The matching units (see above); parameters: the filter's values three times, then the unit limit. */
function unitsSql(filter: UnitFilter): string {
  return (
    'SELECT p.id AS id, p.name AS name, p.type AS type, NULL AS variant_id, NULL AS variant_name, ' +
    'NULL AS variant_sku, NULL AS package_id, NULL AS package_name FROM products p ' +
    "WHERE NOT (p.type = 'variable' AND p.id IN (SELECT product_id FROM product_variants WHERE product_id IS NOT NULL)) " +
    "AND NOT (p.type = 'packaged' AND p.id IN (SELECT product_id FROM product_packages WHERE product_id IS NOT NULL)) " +
    `AND ${filter.where(PRODUCT_ALONE)} ` +
    'UNION ALL SELECT p.id, p.name, p.type, pv.id, pv.name, pv.sku, NULL, NULL ' +
    "FROM product_variants pv CROSS JOIN products p ON p.id = pv.product_id WHERE p.type = 'variable' " +
    `AND ${filter.where(VARIANT)} ` +
    'UNION ALL SELECT p.id, p.name, p.type, NULL, NULL, NULL, pp.id, pp.package_name ' +
    "FROM product_packages pp CROSS JOIN products p ON p.id = pp.product_id WHERE p.type = 'packaged' " +
    `AND ${filter.where(PACKAGE)} ` +
    'ORDER BY id, variant_name, variant_sku, variant_id, package_name, package_id LIMIT ?'
  );
}

const ROW_MATCH =
  'AND (bi.product_variant_id = u.variant_id OR (bi.product_variant_id IS NULL AND u.variant_id IS NULL)) ' +
  'AND (bi.product_package_id = u.package_id OR (bi.product_package_id IS NULL AND u.package_id IS NULL))';

/** The whole lookup; parameters: the units' (see `unitsSql`), then the branch when there is one. */
function lookupSql(filter: UnitFilter, withBranch: boolean, limit: number): string {
  return (
    `WITH units AS MATERIALIZED (${unitsSql(filter)}), ` +
    'stock AS MATERIALIZED (SELECT id, branch_id, product_id, product_variant_id, product_package_id, ' +
    'quantity, selling_price, status FROM branch_inventories WHERE product_id IN (SELECT id FROM units)) ' +
    'SELECT n.units_read, r.* FROM (SELECT COUNT(*) AS units_read FROM units) n LEFT JOIN (' +
    'SELECT ROW_NUMBER() OVER (ORDER BY u.id, u.variant_name, u.variant_sku, u.variant_id, u.package_name, ' +
    'u.package_id, bi.quantity, bi.selling_price, bi.status, bi.id) AS seq, u.id, u.name, u.type, ' +
    'COALESCE(bi.selling_price, (SELECT s.selling_price FROM stock s WHERE s.product_id = u.id ' +
    'AND (s.product_variant_id = u.variant_id OR (s.product_variant_id IS NULL AND u.variant_id IS NULL)) ' +
    'AND (s.product_package_id = u.package_id OR (s.product_package_id IS NULL AND u.package_id IS NULL)) ' +
    'AND s.selling_price IS NOT NULL ORDER BY s.id LIMIT 1), 0) AS price, COALESCE(bi.quantity, 0) AS stock, ' +
    'u.variant_id, u.package_id, u.variant_name, u.package_name, bi.id AS inventory_id ' +
    `FROM units u LEFT JOIN stock bi ON ${withBranch ? 'bi.branch_id = ? AND ' : ''}bi.product_id = u.id ${ROW_MATCH} ` +
    `WHERE COALESCE(bi.status, 'active') = 'active' ORDER BY seq LIMIT ${limit}) r ORDER BY r.seq`
  );
}

interface LookupRow extends CatalogueRow {
  units_read: number;
  seq: number | null;
}

/**
 * Up to `limit` catalogue rows of the units that pass `filter`, for the
 * branch (or every branch when it has none), in catalogue order.
 * `firstUnits` units are read first; when they yield too few rows and more
 * units may match, the lookup runs again over four times as many.
 */
async function lookUp(filter: UnitFilter, branchId: BranchId, limit: number, firstUnits: number): Promise<CatalogueRow[]> {
  const branch = branchNumber(branchId);
  const sql = lookupSql(filter, branch !== null, limit);
  const db = await getDatabase();
  for (let units = firstUnits; ; units *= 4) {
    const values = [...filter.values, ...filter.values, ...filter.values, units, ...(branch !== null ? [branch] : [])];
    const answer = await db.select<LookupRow>(sql, values);
    const found = answer.filter((row) => row.seq !== null && row.seq !== undefined);
    const read = answer.length > 0 ? Number(answer[0].units_read) : 0;
    if (found.length >= limit || read < units) return found;
  }
}

/** The unit the POS sells, from a row of the catalogue's shape. */
export function catalogueItemOf(row: CatalogueRow): CatalogueItem {
  return {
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
  };
}

/** One stock movement: what `updateStock` takes. */
export interface StockMove {
  productId: number;
  variantId?: number | null;
  packageId?: number | null;
  quantity: number;
  branchId: BranchId;
  inventoryId?: number | null;
}

/** The unit's rows in the branch; parameters: product, branch, variant, package ("IS" matches null to null). */
const UNIT_ROW = 'product_id = ? AND branch_id = ? AND product_variant_id IS ? AND product_package_id IS ?';

export class ProductService {
  /**
   * Up to 50 sellable units whose product name, product code, variant name,
   * package name or variant code contains the term (case-insensitive for
   * ASCII; "%" and "_" in the term act as wildcards). "***" and the empty term
   * match every unit. With a numeric branch each unit comes once with that
   * branch's stock (0 when unstocked there) and price (another branch's or 0
   * when it has none); without one, once per inventory row of any branch.
   * Units whose inventory row is not "active" are left out.
   */
  static async search(term: string, branchId?: BranchId): Promise<CatalogueItem[]> {
    const normalised = term === '***' ? '' : String(term ?? '').trim().toLowerCase();
    const pattern = `%${normalised}%`;
    // LIKE already ignores the case of ASCII letters, the only letters SQLite's
    // lower() changes, so the names are matched without lower-casing each one.
    const filter: UnitFilter = {
      where: (c) =>
        `(${c.name} LIKE ? OR ${c.sku} LIKE ? OR COALESCE(${c.variantName}, '') LIKE ? OR ` +
        `COALESCE(${c.packageName}, '') LIKE ? OR ${c.variantSku} LIKE ?)`,
      values: [pattern, pattern, pattern, pattern, pattern],
    };
    return (await lookUp(filter, branchId, 50, 64)).map(catalogueItemOf);
  }

  /**
   * The first unit whose product code or variant code equals `code` exactly
   * (case-sensitive), or null. Packages have no code: a product's code finds
   * its first unit.
   */
  static async findBySku(code: string, branchId?: BranchId): Promise<CatalogueItem | null> {
    const filter: UnitFilter = { where: (c) => `(${c.sku} = ? OR ${c.variantSku} = ?)`, values: [code, code] };
    const rows = await lookUp(filter, branchId, 1, 8);
    return rows.length > 0 ? catalogueItemOf(rows[0]) : null;
  }

  /** "Rice (5kg)" for a variant, "Oil (Carton)" for a package, else the name alone. */
  static formatName(unit: NamedUnit): string {
    if (unit.variant_name) return `${unit.name} (${unit.variant_name})`;
    if (unit.package_name) return `${unit.name} (${unit.package_name})`;
    return unit.name;
  }

  /**
   * Takes `quantity` of a unit off the branch's shelf (a negative quantity
   * puts it back). Moves the first inventory row of the unit in the branch,
   * whatever its status; when there is none, adds an "active" row holding the
   * negated quantity at price 0, keyed by the next negative id (the download
   * replaces it with the cloud's row for the unit). A variant or package id of
   * 0 counts as none. `inventoryId`, the row the catalogue search read for
   * the unit, lets the move reach that row by its key (see
   * `stockMoveStatements`).
   * Runs only inside a write block of a sale or return; takes no lock itself.
   */
  static async updateStock(
    productId: number,
    variantId: number | null | undefined,
    packageId: number | null | undefined,
    quantity: number,
    branchId: BranchId,
    inventoryId?: number | null,
  ): Promise<void> {
    const db = await getDatabase();
    await db.batch(await ProductService.stockMoveStatements(db, { productId, variantId, packageId, quantity, branchId, inventoryId }));
  }

  /**
   * The two statements of one stock movement, for a write block to send with
   * its other statements: an UPDATE of the unit's row and an INSERT that adds
   * the row only when that UPDATE moved none (SQLite's changes()), so they
   * must run one right after the other. The row that moves is the one a scan
   * for the unit and branch finds first (the lowest id); the remembered row
   * id lets the UPDATE skip that scan when it still holds the unit in the
   * branch and no other row of the unit comes before it (see
   * `firstRowsOfDoubledUnits` in data/stockRows). Call inside the write block.
   */
  static async stockMoveStatements(db: Database, move: StockMove): Promise<Statement[]> {
    const variant = move.variantId ? move.variantId : null;
    const pkg = move.packageId ? move.packageId : null;
    const branch = move.branchId ?? null;
    let hint = typeof move.inventoryId === 'number' && Number.isFinite(move.inventoryId) ? move.inventoryId : null;
    if (hint !== null) {
      const first = (await firstRowsOfDoubledUnits(db)).get(stockUnitKey(branch, move.productId, variant, pkg));
      if (first !== undefined) hint = first;
    }
    const unit = [move.productId, branch, variant, pkg];
    return [
      {
        query:
          'UPDATE branch_inventories SET quantity = quantity - ? WHERE id = COALESCE(' +
          `(SELECT id FROM branch_inventories WHERE id = ? AND ${UNIT_ROW}), ` +
          `(SELECT id FROM branch_inventories WHERE ${UNIT_ROW} LIMIT 1))`,
        values: [move.quantity, hint, ...unit, ...unit],
      },
      {
        // Rows made here take the next negative id (-1, -2, ...) so that no
        // cloud id, which the download writes by INSERT OR REPLACE, can ever
        // land on them.
        query:
          'INSERT INTO branch_inventories (id, business_id, branch_id, product_id, product_variant_id, product_package_id, ' +
          'quantity, buying_price, selling_price, status, updated_at) ' +
          'SELECT MIN(COALESCE((SELECT MIN(id) FROM branch_inventories), 0), 0) - 1, ' +
          "(SELECT business_id FROM products WHERE id = ?), ?, ?, ?, ?, ?, 0, 0, 'active', ? WHERE changes() = 0",
        values: [move.productId, branch, move.productId, variant, pkg, -move.quantity, nowIso()],
      },
    ];
  }

  /**
   * One page of the branch's whole catalogue for the stock directory, in name
   * order (then variant or package name), each unit with its own code: the
   * variant's `sku` for a variant, else the product's. `search` keeps units
   * whose product name or code contains the text, case-insensitively and
   * literally ("%" and "_" are plain characters here). Pages count from 1; a
   * page past the end is empty. `total` is the number of matching units.
   * Same units, stock and prices as `search`, without its 50-row cap.
   * Served from the catalogue kept in memory (services/catalogueMemory),
   * each page's rows read again from the database; straight from the
   * database while memory cannot be brought to match it.
   */
  static async listCatalogue(
    branchId: BranchId,
    options: { search?: string; page?: number; pageSize?: number } = {},
  ): Promise<{ items: CatalogueListItem[]; total: number }> {
    const text = String(options.search ?? '').trim().toLowerCase();
    const size = Math.max(1, Math.floor(Number(options.pageSize) || 50));
    const page = Math.max(1, Math.floor(Number(options.page) || 1));
    const remembered = await CatalogueMemory.page(branchId, text, (page - 1) * size, size);
    if (remembered === null) return ProductService.listCatalogueFromDatabase(branchId, text, page, size);
    return {
      items: remembered.rows.map((row) => ({ ...catalogueItemOf(row as CatalogueRow), sku: row.sku })),
      total: remembered.total,
    };
  }

  /**
   * Forgets the catalogue kept in memory for the stock directory; its next
   * page reads the catalogue again. For a download, a branch switch, a new
   * session: whenever the catalogue may have changed as a whole.
   */
  static forgetCatalogue(): void {
    CatalogueMemory.forget();
  }

  /** The same page straight from the database, in one joined statement (while memory cannot be trusted). */
  private static async listCatalogueFromDatabase(
    branchId: BranchId,
    text: string,
    page: number,
    size: number,
  ): Promise<{ items: CatalogueListItem[]; total: number }> {
    const { source, params } = inventoryFor(branchId);
    const pattern = `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    const where =
      "WHERE COALESCE(bi.status, 'active') = 'active' " +
      "AND (LOWER(p.name) LIKE ? ESCAPE '\\' OR LOWER(COALESCE(pv.sku, p.sku, '')) LIKE ? ESCAPE '\\') ";
    const listed = catalogueSelect(source).replace('SELECT p.id,', 'SELECT COALESCE(pv.sku, p.sku) as sku, p.id,') + where;
    const db = await getDatabase();
    const counted = await db.select<{ count: number }>(`SELECT COUNT(*) as count FROM (${listed})`, [...params, pattern, pattern]);
    const rows = await db.select<CatalogueRow & { sku: string | null }>(
      listed +
        "ORDER BY LOWER(p.name), LOWER(COALESCE(pv.name, pp.package_name, '')), p.id, pv.id, pp.id, bi.id " +
        `LIMIT ${size} OFFSET ${(page - 1) * size}`,
      [...params, pattern, pattern],
    );
    return {
      items: rows.map((row) => ({ ...catalogueItemOf(row), sku: row.sku ?? null })),
      total: counted.length > 0 ? Number(counted[0].count) || 0 : 0,
    };
  }
}
