/**
 * The branch stock directory served from memory: the catalogue's shape
 * (products, variants, packages and every stock row with its branch, unit,
 * price and status) is read once and kept, so a page of the directory is
 * picked, sorted and counted without reading the catalogue again. The
 * database stays the truth:
 *
 * - every page reads its own rows again by key (the stock rows, products,
 *   variants and packages it shows) together with a stamp of the catalogue
 *   tables (lowest and highest ids and row counts); the quantities shown are
 *   always those just read, so a sale is never shown stale;
 * - when the stamp, or any row the page shows, differs from what memory
 *   holds (a sale that added a stock row, a download, a restored backup),
 *   memory is read again and the page picked again;
 * - the download tells the data layer whenever it writes stock rows
 *   (`stockRowsGeneration`), and the store forgets memory after each
 *   download and branch switch (`forget`).
 *
 * The page is what the joined statement of the directory gives: units in the
 * order of their product name and variant or package name (ASCII letters
 * folded, as SQLite's lower() does, then compared as SQLite compares text),
 * then product, variant, package and stock row ids; a unit once per active
 * stock row it has in the branch, or once alone with no stock when it has
 * none there; units whose rows there are all inactive left out; the price of
 * a row without one taken from the unit's first priced row of any branch.
 */
import { branchNumber, type BranchId } from '../data/branch';
import { getDatabase } from '../data/connection';
import type { Database, Row } from '../data/database';
import { stockRowsGeneration } from '../data/stockRows';

/** One stock row as memory keeps it. */
interface StockRow {
  id: number;
  branch_id: unknown;
  product_id: unknown;
  product_variant_id: unknown;
  product_package_id: unknown;
  quantity: unknown;
  selling_price: unknown;
  status: unknown;
}

/** One sellable unit: a product alone, or one of its variants or packages. */
interface Unit {
  id: number;
  name: string;
  type: string;
  sku: string | null;
  variant_id: number | null;
  package_id: number | null;
  variant_name: string | null;
  package_name: string | null;
  /** The folded product name and variant or package name: the sort keys. */
  nameKey: string;
  detailKey: string;
  /** The folded unit code, searched beside the name. */
  codeKey: string;
  /** The unit's stock rows of every branch, by id. */
  rows: StockRow[];
  /** The price of the unit's first priced row of any branch, or null. */
  fallbackPrice: unknown;
}

/** One row of the directory, before its fresh read. */
export interface ListedUnit {
  unit: Unit;
  row: StockRow | null;
}

/** What a directory page answers (the shape of `ProductService.listCatalogue`). */
export interface DirectoryRow {
  id: number;
  name: string;
  type: string;
  price: unknown;
  stock: unknown;
  variant_id: number | null;
  package_id: number | null;
  variant_name: string | null;
  package_name: string | null;
  inventory_id: number | null;
  sku: string | null;
}

interface Memory {
  db: Database;
  generation: number;
  stamp: string;
  units: Unit[];
  /** The whole directory of a branch ("" for every branch), built on first need. */
  listings: Map<string, ListedUnit[]>;
}

/** Lower-cases ASCII letters only, as SQLite's lower() does without ICU. */
export function foldAscii(text: string): string {
  return /[A-Z]/.test(text) ? text.replace(/[A-Z]+/g, (s) => s.toLowerCase()) : text;
}

/** Compares two texts as SQLite's BINARY collation does (by code point, which is UTF-8 byte order). */
export function compareText(a: string, b: string): number {
  if (a === b) return 0;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x === y) continue;
    // Surrogates (code points above U+FFFF) sort after every other UTF-16 unit.
    const xs = x >= 0xd800 && x <= 0xdfff;
    const ys = y >= 0xd800 && y <= 0xdfff;
    if (xs !== ys) return xs ? 1 : -1;
    return x < y ? -1 : 1;
  }
  return a.length - b.length;
}

/** Ids with NULL first, as SQLite orders them ascending. */
function compareId(a: number | null, b: number | null): number {
  if (a === b) return 0;
  if (a === null) return -1;
  if (b === null) return 1;
  return a < b ? -1 : 1;
}

function compareUnits(a: Unit, b: Unit): number {
  return (
    compareText(a.nameKey, b.nameKey) ||
    compareText(a.detailKey, b.detailKey) ||
    compareId(a.id, b.id) ||
    compareId(a.variant_id, b.variant_id) ||
    compareId(a.package_id, b.package_id)
  );
}

/** A value as a key part that tells NULL, numbers and texts apart. */
const part = (value: unknown): string => (value === null || value === undefined ? 'N' : typeof value === 'number' ? `n${value}` : `s${String(value)}`);
const unitKey = (product: unknown, variant: unknown, pkg: unknown): string => `${part(product)}|${part(variant)}|${part(pkg)}`;

const text = (value: unknown): string | null => (value === null || value === undefined ? null : String(value));

/**
 * The catalogue tables' stamp: ids at both ends and row counts. A row added,
 * removed or renumbered anywhere changes it; a sale that adds a stock row
 * does (such rows take the next id below the lowest).
 */
const STAMP =
  'SELECT (SELECT MIN(id) FROM branch_inventories) AS a, (SELECT MAX(id) FROM branch_inventories) AS b, ' +
  '(SELECT COUNT(*) FROM branch_inventories) AS c, (SELECT MIN(id) FROM products) AS d, (SELECT MAX(id) FROM products) AS e, ' +
  '(SELECT COUNT(*) FROM products) AS f, (SELECT MAX(id) FROM product_variants) AS g, (SELECT COUNT(*) FROM product_variants) AS h, ' +
  '(SELECT MAX(id) FROM product_packages) AS i, (SELECT COUNT(*) FROM product_packages) AS j';

const STOCK_COLUMNS = 'id, branch_id, product_id, product_variant_id, product_package_id, quantity, selling_price, status';

/** Builds the units from the four tables as the directory's joins pair them. */
function buildUnits(products: Row[], variants: Row[], packages: Row[], stock: StockRow[]): Unit[] {
  const byProduct = (rows: Row[]) => {
    const map = new Map<unknown, Row[]>();
    for (const row of rows) {
      if (row.product_id === null || row.product_id === undefined) continue;
      const list = map.get(row.product_id);
      if (list) list.push(row);
      else map.set(row.product_id, [row]);
    }
    return map;
  };
  const variantsOf = byProduct(variants);
  const packagesOf = byProduct(packages);
  const rowsOf = new Map<string, StockRow[]>();
  for (const row of [...stock].sort((x, y) => x.id - y.id)) {
    const key = unitKey(row.product_id, row.product_variant_id, row.product_package_id);
    const list = rowsOf.get(key);
    if (list) list.push(row);
    else rowsOf.set(key, [row]);
  }
  const units: Unit[] = [];
  const add = (p: Row, variant: Row | null, pack: Row | null) => {
    const name = String(p.name);
    const variantName = variant ? text(variant.name) : null;
    const packageName = pack ? text(pack.package_name) : null;
    const sku = text(variant?.sku ?? null) ?? text(p.sku);
    const variantId = variant ? (variant.id as number) : null;
    const packageId = pack ? (pack.id as number) : null;
    const rows = rowsOf.get(unitKey(p.id, variantId, packageId)) ?? [];
    const priced = rows.find((r) => r.selling_price !== null && r.selling_price !== undefined);
    units.push({
      id: p.id as number,
      name,
      type: p.type as string,
      sku,
      variant_id: variantId,
      package_id: packageId,
      variant_name: variantName,
      package_name: packageName,
      nameKey: foldAscii(name),
      detailKey: foldAscii(variantName ?? packageName ?? ''),
      codeKey: foldAscii(sku ?? ''),
      rows,
      fallbackPrice: priced ? priced.selling_price : null,
    });
  };
  for (const p of products) {
    const own = p.type === 'variable' ? variantsOf.get(p.id) : p.type === 'packaged' ? packagesOf.get(p.id) : undefined;
    if (!own || own.length === 0) add(p, null, null);
    else if (p.type === 'variable') for (const v of own) add(p, v, null);
    else for (const k of own) add(p, null, k);
  }
  return units.sort(compareUnits);
}

let memory: Memory | null = null;
let loading: Promise<Memory> | null = null;

async function readMemory(db: Database): Promise<Memory> {
  const generation = stockRowsGeneration();
  const [stamp, products, variants, packages, stock] = (await db.batch([
    { query: STAMP, select: true },
    { query: 'SELECT id, name, sku, type FROM products', select: true },
    { query: 'SELECT id, product_id, name, sku FROM product_variants', select: true },
    { query: 'SELECT id, product_id, package_name FROM product_packages', select: true },
    { query: `SELECT ${STOCK_COLUMNS} FROM branch_inventories`, select: true },
  ])) as Row[][];
  return {
    db,
    generation,
    stamp: JSON.stringify(stamp[0] ?? null),
    units: buildUnits(products, variants, packages, stock as unknown as StockRow[]),
    listings: new Map(),
  };
}

/** Memory as it stands, read (once, however many callers wait) when there is none or it is out of date. */
async function current(): Promise<Memory> {
  const db = await getDatabase();
  if (memory && memory.db === db && memory.generation === stockRowsGeneration()) return memory;
  if (!loading) {
    const read = readMemory(db);
    loading = read;
    read.then(
      (fresh) => {
        if (loading === read) {
          memory = fresh;
          loading = null;
        }
      },
      () => {
        if (loading === read) loading = null;
      },
    );
  }
  return loading;
}

/** Whether a unit's product name or code contains the folded text (ASCII case ignored, no wildcards). */
const matches = (unit: Unit, needle: string): boolean => unit.nameKey.includes(needle) || unit.codeKey.includes(needle);

/** The directory rows of one unit in the branch (every branch when null), in row-id order. */
function rowsOfUnit(unit: Unit, branch: number | null, out: ListedUnit[]): void {
  const own = branch === null ? unit.rows : unit.rows.filter((r) => r.branch_id === branch);
  if (own.length === 0) {
    out.push({ unit, row: null });
    return;
  }
  for (const row of own) if ((row.status ?? 'active') === 'active') out.push({ unit, row });
}

/** The branch's whole directory, in order; kept with memory, whose rows it lists. */
function listingOf(mem: Memory, branch: number | null): ListedUnit[] {
  const key = branch === null ? '' : String(branch);
  let listing = mem.listings.get(key);
  if (!listing) {
    listing = [];
    for (const unit of mem.units) rowsOfUnit(unit, branch, listing);
    mem.listings.set(key, listing);
  }
  return listing;
}

/** One page of the directory from memory: its rows (before their fresh read) and the number of all rows. */
function pick(mem: Memory, branch: number | null, search: string, offset: number, size: number): { listed: ListedUnit[]; total: number } {
  const listing = listingOf(mem, branch);
  if (search === '') return { listed: listing.slice(offset, offset + size), total: listing.length };
  const needle = foldAscii(search);
  const listed: ListedUnit[] = [];
  let total = 0;
  for (const entry of listing) {
    if (!matches(entry.unit, needle)) continue;
    if (total >= offset && listed.length < size) listed.push(entry);
    total++;
  }
  return { listed, total };
}

const same = (a: unknown, b: unknown): boolean => (a ?? null) === (b ?? null);

/**
 * Reads the page's rows again by key with the stamp; answers the page with
 * its fresh quantities, or null when anything differs from memory.
 */
async function confirm(mem: Memory, listed: ListedUnit[]): Promise<DirectoryRow[] | null> {
  const ids = (values: Array<number | null>) => JSON.stringify([...new Set(values.filter((v): v is number => v !== null))]);
  const [stamp, stock, products, variants, packages] = (await mem.db.batch([
    { query: STAMP, select: true },
    { query: `SELECT ${STOCK_COLUMNS} FROM branch_inventories WHERE id IN (SELECT value FROM json_each(?))`, values: [ids(listed.map((l) => l.row?.id ?? null))], select: true },
    { query: 'SELECT id, name, sku, type FROM products WHERE id IN (SELECT value FROM json_each(?))', values: [ids(listed.map((l) => l.unit.id))], select: true },
    { query: 'SELECT id, product_id, name, sku FROM product_variants WHERE id IN (SELECT value FROM json_each(?))', values: [ids(listed.map((l) => l.unit.variant_id))], select: true },
    { query: 'SELECT id, product_id, package_name FROM product_packages WHERE id IN (SELECT value FROM json_each(?))', values: [ids(listed.map((l) => l.unit.package_id))], select: true },
  ])) as Row[][];
  if (JSON.stringify(stamp[0] ?? null) !== mem.stamp) return null;
  const stockById = new Map(stock.map((r) => [r.id, r]));
  const productById = new Map(products.map((r) => [r.id, r]));
  const variantById = new Map(variants.map((r) => [r.id, r]));
  const packageById = new Map(packages.map((r) => [r.id, r]));
  const answer: DirectoryRow[] = [];
  for (const { unit, row } of listed) {
    const p = productById.get(unit.id);
    if (!p || !same(p.name, unit.name) || !same(p.type, unit.type)) return null;
    const v = unit.variant_id === null ? null : variantById.get(unit.variant_id);
    const k = unit.package_id === null ? null : packageById.get(unit.package_id);
    if (v === undefined || k === undefined) return null;
    if (!same(text(v?.sku ?? null) ?? text(p.sku), unit.sku) || !same(v ? text(v.name) : null, unit.variant_name) || !same(k ? text(k.package_name) : null, unit.package_name)) return null;
    if (v && !same(v.product_id, unit.id)) return null;
    if (k && !same(k.product_id, unit.id)) return null;
    let fresh: Row | undefined;
    if (row !== null) {
      fresh = stockById.get(row.id);
      if (
        !fresh ||
        !same(fresh.branch_id, row.branch_id) ||
        !same(fresh.product_id, row.product_id) ||
        !same(fresh.product_variant_id, row.product_variant_id) ||
        !same(fresh.product_package_id, row.product_package_id) ||
        !same(fresh.selling_price, row.selling_price) ||
        !same(fresh.status, row.status)
      ) {
        return null;
      }
      row.quantity = fresh.quantity;
    }
    answer.push({
      id: unit.id,
      name: unit.name,
      type: unit.type,
      price: row?.selling_price ?? unit.fallbackPrice ?? 0,
      stock: fresh ? (fresh.quantity ?? 0) : 0,
      variant_id: unit.variant_id,
      package_id: unit.package_id,
      variant_name: unit.variant_name,
      package_name: unit.package_name,
      inventory_id: row ? row.id : null,
      sku: unit.sku,
    });
  }
  return answer;
}

export const CatalogueMemory = {
  /**
   * One page of the branch's directory: units whose product name or unit
   * code contains `search` (already trimmed and lower-cased; matched
   * literally), `size` rows from `offset`, and the number of all matching
   * rows. The rows shown are read again from the database first. Null when
   * memory could not be brought to match the database (the catalogue is
   * being written as it is read).
   */
  async page(branchId: BranchId, search: string, offset: number, size: number): Promise<{ rows: DirectoryRow[]; total: number } | null> {
    const branch = branchNumber(branchId);
    for (let attempt = 0; attempt < 2; attempt++) {
      const mem = await current();
      const { listed, total } = pick(mem, branch, search, offset, size);
      const rows = await confirm(mem, listed);
      if (rows !== null) return { rows, total };
      // Memory no longer matches the database: it is read again once.
      if (memory === mem) memory = null;
    }
    // Still no match: the catalogue is being written right now; the caller asks the database itself.
    return null;
  },

  /** Forgets memory; the next page reads the catalogue again. */
  forget(): void {
    memory = null;
    loading = null;
  },
};
