/** The receipt window and the payment receipt window, which several pages open. */
import { TransactionRecordService, type DetailsContext } from '../../services/transactionRecordService';
import type { AppState, ReceiptsSlice, SliceCreator } from '../types';

/** The shop and the signed-in user as a receipt names them. */
export function receiptContext(state: AppState): DetailsContext {
  const business = state.user?.business ?? null;
  return {
    businessName: business?.name ?? null,
    address: business?.address ?? null,
    phone: business?.phone ?? null,
    email: business?.email ?? null,
    staffName: state.user?.name ?? null,
    branches: state.branches,
  };
}

export const createReceiptsSlice: SliceCreator<ReceiptsSlice> = (set, get) => ({
  receipt: null,
  paymentReceipt: null,
  setReceipt: (receipt) => set({ receipt }),
  setPaymentReceipt: (paymentReceipt) => set({ paymentReceipt }),
  loadTransactionDetails: (id, type) => TransactionRecordService.loadDetails(id, type, receiptContext(get())),
  viewReceipt: async (type, id) => {
    const details = await get().loadTransactionDetails(id, type);
    if (details) set({ receipt: details });
    else get().showToast('Could not load transaction details for receipt view.', 'error');
  },
});
