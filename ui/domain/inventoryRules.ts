/** Pure rules of the stock directory: the stock badge, the detail text and the row key. */
import type { CatalogueListItem } from '../services/productService';

export const INVENTORY_PAGE_SIZE = 50;

/** `out` at 0 or below, `low` up to 5, `ok` above. */
export function stockLevel(stock: number): 'out' | 'low' | 'ok' {
  if (stock <= 0) return 'out';
  if (stock <= 5) return 'low';
  return 'ok';
}

/** The variant name, else the package name, else null (shown as "Standard item"). */
export function unitDetail(item: Pick<CatalogueListItem, 'variant_name' | 'package_name'>): string | null {
  return item.variant_name || item.package_name || null;
}

/** Product id, variant id and package id joined by "_", 0 for a missing part. */
export function unitKey(item: Pick<CatalogueListItem, 'id' | 'variant_id' | 'package_id'>): string {
  return `${item.id}_${item.variant_id ?? 0}_${item.package_id ?? 0}`;
}
