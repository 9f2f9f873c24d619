/**
 * A barcode scan whose lookup answers only when told: the code and Enter go
 * into the POS search box as a scanner types them, with the catalogue
 * search held back. `release` lets the lookup answer with what the till
 * holds; `added` resolves once the scan has been dealt with.
 */
import { vi } from 'vitest';
import type { BranchId } from '../data/branch';
import { ProductService, type CatalogueItem } from '../services/productService';
import { handleSearchKey, searchCatalogue } from '../state/actions/catalogueSearch';

export async function heldBackScan(code: string, branch: BranchId): Promise<{ added: Promise<void>; release: () => void }> {
  const found = await ProductService.search(code, branch);
  let answer: (items: CatalogueItem[]) => void = () => {};
  vi.spyOn(ProductService, 'search').mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
  void searchCatalogue(code);
  const added = handleSearchKey('Enter');
  return { added, release: () => answer(found) };
}
