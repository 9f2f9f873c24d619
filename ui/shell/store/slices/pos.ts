/** The POS page's shared state: search, results, the cart, the sale's customer and the checkout form. */
import { ProductService } from '../../../services/productService';
import type { CartLine, CheckoutForm, PosSlice, SliceCreator } from '../types';

/*
 * The cart's totals, which the cart, the checkout and the receipts all read.
 * A row's line total takes the discount off every unit; the net total takes
 * each line's discount off once.
 */

/** A typed quantity or discount read as a number; empty or unreadable text is 0. */
export function readNumber(value: number | string | null | undefined): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (value === null || value === undefined) return 0;
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

export interface CartTotals {
  subtotal: number;
  discount: number;
  net: number;
}

/** Subtotal (price × quantity), discount (each line's once) and the net total, never below 0. */
export function cartTotals(cart: readonly CartLine[]): CartTotals {
  let subtotal = 0;
  let discount = 0;
  for (const line of cart) {
    subtotal += line.product.price * readNumber(line.quantity);
    discount += line.discount;
  }
  return { subtotal, discount, net: Math.max(0, subtotal - discount) };
}

/** The checkout form as it starts and as every successful checkout leaves it. */
export const EMPTY_CHECKOUT: CheckoutForm = {
  paymentMethod: '',
  downPayment: '',
  downPaymentMethod: 'cash',
  split: { cash: '', pos: '', transfer: '', deposit: '' },
  processing: false,
};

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
  setTransactionType: (transactionType) => set({ transactionType, cart: [] }),
  setCartNote: (cartNote) => set({ cartNote }),
  setPaymentMethod: (paymentMethod) =>
    set((state) => ({ checkout: { ...state.checkout, paymentMethod, downPayment: '', split: { cash: '', pos: '', transfer: '', deposit: '' } } })),
  setCheckout: (changes) => set((state) => ({ checkout: { ...state.checkout, ...changes } })),
  clearCart: () => set({ cart: [], searchText: '', results: [] }),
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
