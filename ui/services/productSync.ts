/**
 * Download merge of the catalogue: products, variants, packages and stock.
 *
 * The cloud's stock does not yet know the sales and returns still queued on
 * this till, so each inventory row is stored as the cloud's quantity plus the
 * pending returns minus the pending sales of that unit in that branch.
 * Products go in groups of 40, one write block (transaction) per group, so a
 * checkout can run between two groups. The pending movements are read with
 * two grouped queries before the first group, and read again inside a later
 * group's block only when a sale or return was added or removed meanwhile
 * (seen from a cheap row-count signature), so a sale rung up during a long
 * download still counts. Nothing the download does not mention is deleted.
 */
import { getDatabase, runSerialized } from '../data/connection';
import { insertRows } from '../sync/bulkInsert';
import { buildStockAdjustments, chunk, productRows, type PendingMovement } from '../sync/mergeRules';
import type { RemoteProduct } from '../sync/protocol';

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
export async function syncProductsFromRemote(products: RemoteProduct[] | null | undefined): Promise<void> {
  const list = Array.isArray(products) ? products : [];
  const db = await getDatabase();
  let seen = '';
  let adjustments = new Map<string, number>();
  for (const group of chunk(list)) {
    await runSerialized(async () => {
      const [signature] = await db.select(MOVEMENT_SIGNATURE);
      if (JSON.stringify(signature) !== seen) {
        seen = JSON.stringify(signature);
        const sold = await db.select<PendingMovement>(PENDING_SOLD);
        const returned = await db.select<PendingMovement>(PENDING_RETURNED);
        adjustments = buildStockAdjustments(sold, returned);
      }
      const rows = group.map((product) => productRows(product, adjustments));
      await insertRows(
        db,
        'INSERT OR REPLACE INTO products (id, business_id, name, sku, type, description, updated_at) VALUES',
        rows.map((r) => r.product),
      );
      await insertRows(
        db,
        'INSERT OR REPLACE INTO product_variants (id, product_id, name, sku, attributes, updated_at) VALUES',
        rows.flatMap((r) => r.variants),
      );
      await insertRows(
        db,
        'INSERT OR REPLACE INTO product_packages (id, product_id, package_name, quantity_in_parent, parent_package_id, updated_at) VALUES',
        rows.flatMap((r) => r.packages),
      );
      await insertRows(
        db,
        'INSERT OR REPLACE INTO branch_inventories (id, business_id, branch_id, product_id, product_variant_id, product_package_id, quantity, buying_price, selling_price, status, updated_at) VALUES',
        rows.flatMap((r) => r.inventories),
      );
    });
  }
}
