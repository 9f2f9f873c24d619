/**
 * What the till remembers about its stock rows so that a sale can reach a
 * unit's row by its key instead of scanning `branch_inventories`.
 *
 * A sale moves the first row a scan finds for the unit and branch, that is
 * the row with the lowest id. A unit normally has one row per branch, so the
 * row the catalogue search read is that row; only units with more than one
 * row in a branch (the download can bring such doubles, the till never makes
 * one) need the lowest id looked up. Those are read with one grouped scan on
 * first need and kept until the download changes the rows again
 * (`forgetStockRows`). A sale or return adds a row only for a unit that has
 * none, so it never makes a double.
 */
import type { Database } from './database';

let doubled: { db: Database; first: Promise<Map<string, number>> } | null = null;
let generation = 0;

/** The key of a unit in a branch: branch, product, variant, package ("" for none). */
export function stockUnitKey(branch: unknown, product: unknown, variant: unknown, pkg: unknown): string {
  return [branch, product, variant, pkg].map((part) => (part === null || part === undefined ? '' : String(part))).join('|');
}

/** Unit key → lowest row id, for the units that have more than one row in a branch. */
export function firstRowsOfDoubledUnits(db: Database): Promise<Map<string, number>> {
  if (doubled?.db !== db) {
    const first = db
      .select<{ id: number; branch_id: unknown; product_id: unknown; product_variant_id: unknown; product_package_id: unknown }>(
        'SELECT MIN(id) as id, branch_id, product_id, product_variant_id, product_package_id FROM branch_inventories ' +
          'GROUP BY branch_id, product_id, product_variant_id, product_package_id HAVING COUNT(*) > 1',
      )
      .then((rows) => new Map(rows.map((r) => [stockUnitKey(r.branch_id, r.product_id, r.product_variant_id, r.product_package_id), Number(r.id)])));
    doubled = { db, first };
    // A failed read is not remembered; the next sale tries again.
    first.catch(() => {
      if (doubled?.first === first) doubled = null;
    });
  }
  return doubled.first;
}

/**
 * Forgets the remembered first rows. The download calls it whenever it adds,
 * replaces, moves or removes stock rows; call it inside the same write block.
 */
export function forgetStockRows(): void {
  doubled = null;
  generation += 1;
}

/**
 * How many times the stock rows were forgotten: whatever a reader keeps of
 * the stock rows (the stock directory's memory) is out of date once this
 * has moved on.
 */
export function stockRowsGeneration(): number {
  return generation;
}
