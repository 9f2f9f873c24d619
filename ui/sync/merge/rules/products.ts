/**
 * Catalogue rows of a download: the product, its variants (named from their
 * attributes when the cloud gives no name), its packages, and its stock rows
 * corrected for the sales and returns the cloud has not seen yet.
 */
import { variantNameFromAttributes } from '../../../data/schema';
import type { RecordOf, SyncedTables } from '../../../data/tables';
import type { RemoteInventory, RemotePackage, RemoteProduct, RemoteVariant } from '../../protocol';
import { firstList, nonEmptyText, optionalId, sqlValue, type SqlValue } from './values';

type T = SyncedTables;

/** `attributes` as stored: text as it came, anything else as JSON text, absent as NULL. */
export function attributesText(attributes: unknown): SqlValue {
  if (attributes === undefined || attributes === null) return null;
  if (typeof attributes === 'string') return attributes;
  return JSON.stringify(attributes);
}

/** The key of one unit's stock in one branch, e.g. "3_12__" for a plain product 12 in branch 3. */
export function stockKey(branchId: unknown, productId: unknown, variantId: unknown, packageId: unknown): string {
  const part = (value: unknown) => (value === null || value === undefined || value === 0 || value === '' ? '' : String(value));
  return `${String(branchId ?? '')}_${String(productId ?? '')}_${part(variantId)}_${part(packageId)}`;
}

export interface PendingMovement {
  branch_id: unknown;
  product_id: unknown;
  product_variant_id: unknown;
  product_package_id: unknown;
  total_sold?: number | null;
  total_returned?: number | null;
}

/** Per stock key: minus what pending sales took off the shelf, plus what pending returns put back. */
export function buildStockAdjustments(sold: PendingMovement[], returned: PendingMovement[]): Map<string, number> {
  const adjustments = new Map<string, number>();
  const add = (row: PendingMovement, amount: number) => {
    const key = stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);
    adjustments.set(key, (adjustments.get(key) ?? 0) + amount);
  };
  for (const row of sold) add(row, -Number(row.total_sold ?? 0));
  for (const row of returned) add(row, Number(row.total_returned ?? 0));
  return adjustments;
}

export interface ProductRows {
  product: RecordOf<T['products']>;
  variants: RecordOf<T['product_variants']>[];
  packages: RecordOf<T['product_packages']>[];
  inventories: RecordOf<T['branch_inventories']>[];
}

/** The rows one downloaded product writes, with stock corrected by the pending movements. */
export function productRows(product: RemoteProduct, adjustments: Map<string, number>): ProductRows {
  const variants = firstList<RemoteVariant>(product, ['variants']).map((variant) => ({
    id: sqlValue(variant.id),
    product_id: sqlValue(variant.product_id),
    name: nonEmptyText(variant.variant_name) ?? nonEmptyText(variant.name) ?? variantNameFromAttributes(variant.attributes),
    sku: sqlValue(variant.sku),
    attributes: attributesText(variant.attributes),
    updated_at: sqlValue(variant.updated_at),
  }));
  const packages = firstList<RemotePackage>(product, ['packages']).map((pack) => ({
    id: sqlValue(pack.id),
    product_id: sqlValue(pack.product_id),
    package_name: sqlValue(pack.package_name),
    quantity_in_parent: sqlValue(pack.quantity_in_parent),
    parent_package_id: sqlValue(pack.parent_package_id),
    updated_at: sqlValue(pack.updated_at),
  }));
  const inventories = firstList<RemoteInventory>(product, ['inventories', 'branch_inventories', 'branchInventories']).map(
    (row) => {
      const key = stockKey(row.branch_id, row.product_id, row.product_variant_id, row.product_package_id);
      return {
        id: sqlValue(row.id),
        business_id: sqlValue(row.business_id),
        branch_id: sqlValue(row.branch_id),
        product_id: sqlValue(row.product_id),
        product_variant_id: optionalId(row.product_variant_id),
        product_package_id: optionalId(row.product_package_id),
        quantity: Number(row.quantity ?? 0) + (adjustments.get(key) ?? 0),
        buying_price: sqlValue(row.buying_price),
        selling_price: sqlValue(row.selling_price),
        status: sqlValue(row.status),
        updated_at: sqlValue(row.updated_at),
      };
    },
  );
  return {
    product: {
      id: sqlValue(product.id),
      business_id: sqlValue(product.business_id),
      name: sqlValue(product.name),
      sku: sqlValue(product.sku),
      type: sqlValue(product.type),
      description: sqlValue(product.description),
      updated_at: sqlValue(product.updated_at),
    },
    variants,
    packages,
    inventories,
  };
}
