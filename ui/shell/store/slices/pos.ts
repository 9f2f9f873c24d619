/** The POS page's shared state: search, results, the cart and the sale's customer. */
import { ProductService } from '../../../services/productService';
import type { PosSlice, SliceCreator } from '../types';

export const createPosSlice: SliceCreator<PosSlice> = (set, get) => ({
  searchText: '',
  results: [],
  searching: false,
  cart: [],
  catalogue: [],
  selectedCustomer: null,
  setSearchText: (searchText) => set({ searchText }),
  setResults: (results) => set({ results }),
  setSearching: (searching) => set({ searching }),
  setCart: (cart) => set((state) => ({ cart: typeof cart === 'function' ? cart(state.cart) : cart })),
  setSelectedCustomer: (selectedCustomer) => set({ selectedCustomer }),
  clearCart: () => set({ cart: [], searchText: '', results: [] }),
  loadLocalProducts: async () => {
    try {
      const items = await ProductService.search('', get().activeBranch);
      set({ catalogue: items, results: items });
      get().logActivity(`Loaded ${items.length} products from SQLite`);
    } catch (error) {
      console.error('Failed to load local products:', error);
    }
  },
});
