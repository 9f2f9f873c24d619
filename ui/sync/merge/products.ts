/**
 * Download merge of the catalogue: products, variants, packages and stock.
 *
 * The cloud's stock does not yet know the sales and returns still queued on
 * this till, so each inventory row is stored as the cloud's quantity plus the
 * pending returns minus the pending sales of that unit in that branch. The
 * pending movements are read with two grouped queries before the first
 * group, and read again before a later group only when a sale or return was
 * added or removed meanwhile (seen from a cheap row-count signature, read
 * each time the merge takes the write lock again), so a sale rung up during a
 * long download still counts.
 *
 * Stock rows the till made itself (a unit sold or returned before the
 * download brought its row) carry negative ids, so no cloud id lands on them.
 * When the cloud's row for the same unit and branch arrives it replaces the
 * till's row: the cloud's quantity plus the pending adjustment already counts
 * the till's queued movements. A till file from before negative ids may hold
 * till-made rows under positive ids: a row that a cloud id would overwrite
 * while it holds another unit is first moved to the next negative id, and a
 * row that duplicates the unit and branch of a downloaded row is removed once
 * the whole catalogue is written. Nothing else the download does not mention
 * is deleted.
 */
import { getDatabase, runSerialized } from '../../data/connection';
import type { Database, Statement } from '../../data/database';
import { forgetStockRows } from '../../data/stockRows';
import { SYNCED, type RecordOf } from '../../data/tables';
import { buildStockAdjustments, productRows, stockKey, type PendingMovement } from './rules/products';
import { chunk, type Records } from './rules/values';
import type { RemoteProduct } from '../protocol';
import { Batch, DownloadCancelled, inGroups, listOf, type MergeWatch } from './groups';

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

type StockRow = { id: number; branch_id: unknown; product_id: unknown; product_variant_id: unknown; product_package_id: unknown };
type CloudStock = RecordOf<typeof SYNCED.branch_inventories>;

const unitOf = (row: Pick<StockRow, 'branch_id' | 'product_id' | 'product_variant_id' | 'product_package_id'>): string =>
  stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);

const STOCK_COLUMNS = 'id, branch_id, product_id, product_variant_id, product_package_id';

/** Every local stock row, id → unit key; read once, and again only when a sale or return came in between. */
async function readLocalStock(db: Database): Promise<Map<number, string>> {
  const rows = await db.select<StockRow>(`SELECT ${STOCK_COLUMNS} FROM branch_inventories`);
  return new Map(rows.map((row) => [Number(row.id), unitOf(row)]));
}

/**
 * Before a group's stock rows are written: a local row that holds one of their
 * cloud ids for another unit (a till-made row of an older file) moves to the
 * next negative id, and till-made rows (negative ids) of the group's units go,
 * as the cloud's rows replace them. `local` (id → unit) is kept up to date.
 * Answers the statements, for the group's write block to run before its
 * writes; none when there is nothing to move or remove.
 */
function makeRoomForCloudStock(incoming: CloudStock[], local: Map<number, string>): Statement[] {
  const statements: Statement[] = [];
  const units = new Set(incoming.map(unitOf));
  let next: number | null = null;
  for (const row of incoming) {
    const id = Number(row.id);
    const held = local.get(id);
    if (held === undefined || held === unitOf(row)) continue;
    if (next === null) {
      next = -1;
      for (const key of local.keys()) if (key <= next) next = key - 1;
    }
    statements.push({ query: 'UPDATE branch_inventories SET id = ? WHERE id = ?', values: [next, id] });
    local.delete(id);
    local.set(next, held);
    next -= 1;
  }
  const replaced: number[] = [];
  for (const [id, unit] of local) if (id < 0 && units.has(unit)) replaced.push(id);
  for (const part of chunk(replaced, 500)) {
    statements.push({ query: `DELETE FROM branch_inventories WHERE id IN (${part.map(() => '?').join(', ')})`, values: part });
  }
  for (const id of replaced) local.delete(id);
  for (const row of incoming) local.set(Number(row.id), unitOf(row));
  return statements;
}

/**
 * After the whole catalogue is written: where a unit and branch has more than
 * one row and one of them came with this download, the others go (till-made
 * rows under positive ids from an older file). One grouped scan.
 */
async function dropDuplicateStock(db: Database, downloaded: ReadonlySet<number>): Promise<void> {
  const doubled = await db.select<StockRow>(
    `SELECT ${STOCK_COLUMNS.split(', ').map((c) => `bi.${c}`).join(', ')} FROM branch_inventories bi JOIN (` +
      'SELECT branch_id, product_id, COALESCE(product_variant_id, 0) AS v, COALESCE(product_package_id, 0) AS p ' +
      'FROM branch_inventories GROUP BY 1, 2, 3, 4 HAVING COUNT(*) > 1) d ' +
      'ON bi.branch_id IS d.branch_id AND bi.product_id IS d.product_id ' +
      'AND COALESCE(bi.product_variant_id, 0) = d.v AND COALESCE(bi.product_package_id, 0) = d.p',
  );
  if (doubled.length === 0) return;
  const cloudUnits = new Set(doubled.filter((row) => downloaded.has(Number(row.id))).map(unitOf));
  const extra = doubled.filter((row) => !downloaded.has(Number(row.id)) && cloudUnits.has(unitOf(row))).map((row) => row.id);
  for (const ids of chunk(extra, 500)) {
    await db.execute(`DELETE FROM branch_inventories WHERE id IN (${ids.map(() => '?').join(', ')})`, ids);
  }
}

/**
 * Writes the downloaded products with their variants, packages and stock
 * rows. Called off between groups, it still removes the doubled stock rows of
 * the groups it wrote.
 */
export async function mergeProducts(products: Records<RemoteProduct> | null | undefined, watch?: MergeWatch): Promise<void> {
  const db = await getDatabase();
  let seen = '';
  let adjustments = new Map<string, number>();
  const downloaded = new Set<number>();
  let local = new Map<number, string>();
  const dropDuplicates = async () => {
    if (downloaded.size === 0) return;
    await runSerialized(async () => {
      await dropDuplicateStock(db, downloaded);
      forgetStockRows();
    });
  };
  try {
    await inGroups(listOf(products), 'products', watch, async (group, _db, fresh): Promise<Statement[]> => {
      // Only another writer, between two holds of the write lock, can have added a sale or return.
      if (fresh) {
        const [signature] = await db.select(MOVEMENT_SIGNATURE);
        if (JSON.stringify(signature) !== seen) {
          seen = JSON.stringify(signature);
          const sold = await db.select<PendingMovement>(PENDING_SOLD);
          const returned = await db.select<PendingMovement>(PENDING_RETURNED);
          adjustments = buildStockAdjustments(sold, returned);
          // Sales and returns are the only writers of stock rows besides this merge.
          local = await readLocalStock(db);
        }
      }
      const batch = new Batch();
      const rows = group.map((product) => productRows(product, adjustments));
      for (const r of rows) batch.add(SYNCED.products, r.product);
      for (const r of rows) for (const variant of r.variants) batch.add(SYNCED.product_variants, variant);
      for (const r of rows) for (const pack of r.packages) batch.add(SYNCED.product_packages, pack);
      for (const r of rows) for (const stock of r.inventories) batch.add(SYNCED.branch_inventories, stock);
      const incoming = rows.flatMap((r) => r.inventories);
      for (const stock of incoming) downloaded.add(Number(stock.id));
      // The group's rows change which row of a unit comes first.
      if (incoming.length > 0) forgetStockRows();
      return [...makeRoomForCloudStock(incoming, local), ...batch.statements()];
    });
  } catch (error) {
    // The groups already written stay, so their doubled rows still go; a failed write leaves them for the next download.
    if (error instanceof DownloadCancelled) await dropDuplicates();
    throw error;
  }
  await dropDuplicates();
}
