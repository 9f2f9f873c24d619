/**
 * Download merge of the catalogue: products, variants, packages and stock.
 *
 * The cloud's stock does not yet know the sales and returns still queued on
 * this till, so each inventory row is stored as the cloud's quantity plus the
 * pending returns minus the pending sales of that unit in that branch. The
 * pending movements are read with two grouped queries before the first
 * group, and read again inside a later group's block only when a sale or
 * return was added or removed meanwhile (seen from a cheap row-count
 * signature), so a sale rung up during a long download still counts. Nothing
 * the download does not mention is deleted.
 */
import { getDatabase } from '../../data/connection';
import { SYNCED } from '../../data/tables';
import { buildStockAdjustments, productRows, type PendingMovement } from '../mergeRules';
import type { RemoteProduct } from '../protocol';
import { Batch, inGroups, listOf, type ProgressReporter } from './groups';

const PENDING_SOLD =
  'SELECT s.branch_id, si.product_id, si.product_variant_id, si.product_package_id, SUM(si.quantity) as total_sold ' +
  'FROM sale_items si JOIN sales s ON si.sale_local_uuid = s.local_uuid WHERE s.sync_status = 0 ' +
  'GROUP BY s.branch_id, si.product_id, si.product_variant_id, si.product_package_id';

const PENDING_RETURNED =
  'SELECT r.branch_id, ri.product_id, ri.product_variant_id, ri.product_package_id, SUM(ri.quantity) as total_returned ' +
  'FROM sale_return_items ri JOIN sale_returns r ON ri.return_local_uuid = r.local_uuid WHERE r.sync_status = 0 ' +
  'GROUP BY r.branch_id, ri.product_id, ri.product_variant_id, ri.product_package_id';

// Changes whenever a sale or return is added or deleted (no index walk beyond the row ids).
const MOVEMENT_SIGNATURE =
  'SELECT (SELECT MAX(rowid) FROM sales) as s_max, (SELECT COUNT(*) FROM sales) as s_n, ' +
  '(SELECT MAX(rowid) FROM sale_returns) as r_max, (SELECT COUNT(*) FROM sale_returns) as r_n';

/** Writes the downloaded products with their variants, packages and stock rows. */
export async function mergeProducts(products: RemoteProduct[] | null | undefined, report?: ProgressReporter): Promise<void> {
  const db = await getDatabase();
  let seen = '';
  let adjustments = new Map<string, number>();
  await inGroups(listOf(products), 'products', report, async (group) => {
    const [signature] = await db.select(MOVEMENT_SIGNATURE);
    if (JSON.stringify(signature) !== seen) {
      seen = JSON.stringify(signature);
      const sold = await db.select<PendingMovement>(PENDING_SOLD);
      const returned = await db.select<PendingMovement>(PENDING_RETURNED);
      adjustments = buildStockAdjustments(sold, returned);
    }
    const batch = new Batch();
    const rows = group.map((product) => productRows(product, adjustments));
    for (const r of rows) batch.add(SYNCED.products, r.product);
    for (const r of rows) for (const variant of r.variants) batch.add(SYNCED.product_variants, variant);
    for (const r of rows) for (const pack of r.packages) batch.add(SYNCED.product_packages, pack);
    for (const r of rows) for (const stock of r.inventories) batch.add(SYNCED.branch_inventories, stock);
    await batch.write(db);
  });
}
