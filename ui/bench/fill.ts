/**
 * Fills the till database with a shop-sized catalogue and sales history for
 * the store benchmark: 20,000 sellable units stocked in 2 branches and
 * 100,000 sales over the last 60 days, written with bulk statements inside
 * one transaction through the real SQL plug-in.
 */
import type { Database, SqlValue } from '../data/database';

/** Deterministic pseudo-random numbers, so every run fills the same shop. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const BRANDS = ['Golden Penny', 'Dangote', 'Honeywell', 'Mama Gold', 'Peak', 'Dano', 'Indomie', 'Milo', 'Bournvita', 'Power', 'Kings', 'Devon', 'Mr Chef', 'Gino', 'Tasty Tom', 'Knorr', 'Maggi', 'Cowbell', 'Three Crowns', 'Eva', 'Nestle', 'Unilever', 'Lipton', 'Top Tea', 'Bigi', 'Pepsi', 'Fanta', 'Hollandia', 'Chi', 'Viju'];
const ITEMS = ['Semovita', 'Rice', 'Sugar', 'Flour', 'Spaghetti', 'Macaroni', 'Noodles', 'Milk', 'Tea', 'Cocoa', 'Oil', 'Tomato Paste', 'Seasoning', 'Salt', 'Beans', 'Garri', 'Yam Flour', 'Soap', 'Detergent', 'Toothpaste', 'Water', 'Juice', 'Malt', 'Biscuits', 'Sardine', 'Corned Beef', 'Cornflakes', 'Custard', 'Butter', 'Margarine'];
const SIZES = ['50g', '100g', '250g', '500g', '1kg', '2kg', '5kg', '10kg', '25kg', '35cl', '50cl', '75cl', '1L', '2L', '5L'];
const COLOURS = ['Red', 'Blue', 'Green', 'Black'];
const PACKS = ['Carton', 'Pack', 'Dozen', 'Single'];

export const BRANCHES = [1, 2] as const;

export interface FillSummary {
  products: number;
  units: number;
  inventoryRows: number;
  sales: number;
  saleItems: number;
  customers: number;
  skus: string[];
  units1: Array<{ product_id: number; variant_id: number | null; package_id: number | null; price: number }>;
  words: string[];
}

/** Multi-row INSERTs of at most ~30,000 bound values each. */
async function insertRows(db: Database, table: string, columns: string[], rows: SqlValue[][]): Promise<void> {
  const perStatement = Math.max(1, Math.floor(30000 / columns.length));
  const row = `(${columns.map(() => '?').join(', ')})`;
  for (let i = 0; i < rows.length; i += perStatement) {
    const chunk = rows.slice(i, i + perStatement);
    await db.execute(
      `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${chunk.map(() => row).join(', ')}`,
      chunk.flat(),
    );
  }
}

export async function fillShop(db: Database, now = Date.now()): Promise<FillSummary> {
  const rnd = seeded(20250610);
  const pick = <T>(list: readonly T[]) => list[Math.floor(rnd() * list.length)];
  const products: SqlValue[][] = [];
  const variants: SqlValue[][] = [];
  const packages: SqlValue[][] = [];
  const inventory: SqlValue[][] = [];
  const skus: string[] = [];
  const units1: FillSummary['units1'] = [];
  const stamp = new Date(now).toISOString();

  let productId = 0;
  let variantId = 0;
  let packageId = 0;
  let units = 0;
  const addUnit = (pid: number, vid: number | null, kid: number | null) => {
    const price = Math.round(200 + rnd() * 20000);
    for (const branch of BRANCHES) {
      inventory.push([1, branch, pid, vid, kid, Math.floor(rnd() * 200) - 10, price * 0.8, price, rnd() < 0.02 ? 'inactive' : 'active', stamp]);
    }
    units1.push({ product_id: pid, variant_id: vid, package_id: kid, price });
    units++;
  };
  // 12,000 plain products, 1,000 variable products with 4 variants, 1,000 packaged products with 4 packages.
  for (let i = 0; i < 14000; i++) {
    productId++;
    const name = `${pick(BRANDS)} ${pick(ITEMS)} ${pick(SIZES)}`;
    const sku = `SKU-${String(productId).padStart(6, '0')}`;
    skus.push(sku);
    const type = i < 12000 ? 'standard' : i < 13000 ? 'variable' : 'packaged';
    products.push([productId, 1, name, sku, type, null, stamp]);
    if (type === 'standard') {
      addUnit(productId, null, null);
    } else if (type === 'variable') {
      for (const colour of COLOURS) {
        variantId++;
        const vsku = `${sku}-${colour.slice(0, 3).toUpperCase()}`;
        skus.push(vsku);
        variants.push([variantId, productId, colour, vsku, JSON.stringify([{ value: colour }]), stamp]);
        addUnit(productId, variantId, null);
      }
    } else {
      for (const pack of PACKS) {
        packageId++;
        packages.push([packageId, productId, pack, pack === 'Carton' ? 12 : 1, null, stamp]);
        addUnit(productId, null, packageId);
      }
    }
  }

  const customers: SqlValue[][] = [];
  for (let c = 1; c <= 2000; c++) {
    customers.push([c, `Customer ${c}`, `080${String(10000000 + c)}`, rnd() * 5000, 0, rnd() * 20000, 1]);
  }

  const sales: SqlValue[][] = [];
  const items: SqlValue[][] = [];
  const payments: SqlValue[][] = [];
  const dayMs = 86_400_000;
  for (let s = 0; s < 100000; s++) {
    const uuid = `bench-sale-${s}`;
    const at = new Date(now - Math.floor(rnd() * 60 * dayMs)).toISOString();
    const branch = BRANCHES[s % 2];
    const lines = 1 + Math.floor(rnd() * 3);
    let total = 0;
    for (let l = 0; l < lines; l++) {
      const unit = pick(units1);
      const qty = 1 + Math.floor(rnd() * 4);
      total += unit.price * qty;
      items.push([`${uuid}-${l}`, uuid, unit.product_id, unit.variant_id, unit.package_id, qty, unit.price, unit.price * 0.2 * qty, 0]);
    }
    const credit = rnd() < 0.1;
    const customer = credit || rnd() < 0.3 ? 1 + Math.floor(rnd() * 2000) : null;
    const method = credit ? 'credit' : pick(['cash', 'cash', 'pos', 'transfer']);
    const due = credit ? total / 2 : 0;
    sales.push([uuid, s + 1, 1, 1, branch, customer, credit ? 'credit' : 'paid', credit ? 'partially_paid' : 'paid', total, due, 0, 0, null, method, at, at, 1]);
    payments.push([`${uuid}-p`, uuid, credit ? 'cash' : method, credit ? total - due : total, at, 1]);
  }

  await insertRows(db, 'products', ['id', 'business_id', 'name', 'sku', 'type', 'description', 'updated_at'], products);
  await insertRows(db, 'product_variants', ['id', 'product_id', 'name', 'sku', 'attributes', 'updated_at'], variants);
  await insertRows(db, 'product_packages', ['id', 'product_id', 'package_name', 'quantity_in_parent', 'parent_package_id', 'updated_at'], packages);
  await insertRows(
    db,
    'branch_inventories',
    ['business_id', 'branch_id', 'product_id', 'product_variant_id', 'product_package_id', 'quantity', 'buying_price', 'selling_price', 'status', 'updated_at'],
    inventory,
  );
  await insertRows(db, 'customers', ['id', 'name', 'phone', 'deposit_balance', 'credit_limit', 'credit_balance', 'sync_status'], customers);
  await insertRows(
    db,
    'sales',
    ['local_uuid', 'remote_id', 'business_id', 'user_id', 'branch_id', 'customer_id', 'status', 'credit_status', 'total_amount', 'amount_due', 'total_margin', 'total_discount', 'note', 'payment_method', 'created_at', 'updated_at', 'sync_status'],
    sales,
  );
  await insertRows(
    db,
    'sale_items',
    ['local_uuid', 'sale_local_uuid', 'product_id', 'product_variant_id', 'product_package_id', 'quantity', 'unit_price', 'margin', 'discount'],
    items,
  );
  await insertRows(db, 'sale_payments', ['local_uuid', 'sale_local_uuid', 'payment_method', 'amount', 'created_at', 'sync_status'], payments);

  return {
    products: products.length,
    units,
    inventoryRows: inventory.length,
    sales: sales.length,
    saleItems: items.length,
    customers: customers.length,
    skus,
    units1,
    words: [...ITEMS, ...BRANDS.slice(0, 10)],
  };
}
