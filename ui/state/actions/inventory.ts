/**
 * The stock directory's own view state: the search text and page (kept while
 * the cashier visits other pages) and the rows of the page on screen, read
 * from the branch's whole local catalogue.
 */
import { create } from 'zustand';
import { ProductService, type CatalogueListItem } from '../../services/productService';
import { store } from '..';
import { currentGeneration } from '../session/generation';
import { INVENTORY_PAGE_SIZE } from '../../domain/inventoryRules';

interface InventoryView {
  search: string;
  page: number;
  items: CatalogueListItem[];
  total: number;
  loading: boolean;
  setSearch: (search: string) => void;
  setPage: (page: number) => void;
  /** Reads the current page for the active branch; an answer overtaken by a newer request is dropped. */
  load: () => Promise<void>;
}

let latest = 0;
/** The session whose catalogue the service keeps in memory; another session reads it afresh. */
let sessionRead = -1;

/** Leaves the catalogue read's own time in the page's performance timeline, for a benchmark in the window. */
function noteDuration(name: string, start: number): void {
  try {
    performance.clearMeasures(name);
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // A web view without user timing simply keeps no figure.
  }
}

export const useInventoryView = create<InventoryView>()((set, get) => ({
  search: '',
  page: 1,
  items: [],
  total: 0,
  loading: false,
  setSearch: (search) => set({ search, page: 1 }),
  setPage: (page) => set({ page }),
  load: async () => {
    const request = ++latest;
    const { search, page } = get();
    set({ loading: true });
    if (sessionRead !== currentGeneration()) {
      sessionRead = currentGeneration();
      ProductService.forgetCatalogue();
    }
    try {
      const started = performance.now();
      const { items, total } = await ProductService.listCatalogue(store().activeBranch, { search, page, pageSize: INVENTORY_PAGE_SIZE });
      noteDuration('ProductService.listCatalogue', started);
      if (request !== latest) return;
      // The list shrank under the page (a branch switch, a download): show its last page instead of an empty one.
      const lastPage = Math.max(1, Math.ceil(total / INVENTORY_PAGE_SIZE));
      if (page > lastPage) {
        set({ page: lastPage });
        await get().load();
        return;
      }
      set({ items, total });
    } catch (error) {
      console.error('Failed to load local products:', error);
    } finally {
      if (request === latest) set({ loading: false });
    }
  },
}));
