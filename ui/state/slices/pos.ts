/** The POS page's shared state: search, results, the cart, the sale's customer and the checkout form. */
import { ProductService } from '../../services/productService';
import { EMPTY_CHECKOUT } from '../../domain/cart';
import { writeDroppedCart } from '../actions/auditWrite';
import type { PosSlice, SliceCreator } from '../types';

export const createPosSlice: SliceCreator<PosSlice> = (set, get) => ({
  searchText: '',
  results: [],
  searching: false,
  cart: [],
  catalogue: [],
  selectedCustomer: null,
  transactionType: 'sales',
  cartNote: '',
  checkout: EMPTY_CHECKOUT,
  setSearchText: (searchText) => set({ searchText }),
  setResults: (results) => set({ results }),
  setSearching: (searching) => set({ searching }),
  setCart: (cart) => set((state) => ({ cart: typeof cart === 'function' ? cart(state.cart) : cart })),
  setSelectedCustomer: (selectedCustomer) => set({ selectedCustomer }),
  setTransactionType: (transactionType) => {
    void writeDroppedCart(get(), 'cart_cleared', get().cart, `transaction type set to ${transactionType}`);
    set({ transactionType, cart: [] });
  },
  setCartNote: (cartNote) => set({ cartNote }),
  setPaymentMethod: (paymentMethod) =>
    set((state) => ({ checkout: { ...state.checkout, paymentMethod, downPayment: '', split: { cash: '', pos: '', transfer: '', deposit: '' } } })),
  setCheckout: (changes) => set((state) => ({ checkout: { ...state.checkout, ...changes } })),
  clearCart: (reason = 'cleared at the till') => {
    void writeDroppedCart(get(), 'cart_cleared', get().cart, reason);
    set({ cart: [], searchText: '', results: [] });
  },
  loadLocalProducts: async () => {
    try {
      const items = await ProductService.search('', get().activeBranch);
      // Text typed while the list loaded keeps its own search's answer.
      set((state) => (state.searchText.trim() === '' ? { catalogue: items, results: items } : { catalogue: items }));
      get().logActivity(`Loaded ${items.length} products from SQLite`);
    } catch (error) {
      console.error('Failed to load local products:', error);
    }
  },
});
