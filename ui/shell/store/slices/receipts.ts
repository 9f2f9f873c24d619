/** The receipt window and the payment receipt window, which several pages open. */
import type { ReceiptsSlice, SliceCreator } from '../types';

export const createReceiptsSlice: SliceCreator<ReceiptsSlice> = (set) => ({
  receipt: null,
  paymentReceipt: null,
  setReceipt: (receipt) => set({ receipt }),
  setPaymentReceipt: (paymentReceipt) => set({ paymentReceipt }),
  viewReceipt: async () => {
    throw new Error('Receipts are not available yet');
  },
});
