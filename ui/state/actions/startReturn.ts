/**
 * Starting a return against a past sale: the sale's lines (at their recorded
 * price, quantity and discount) replace the cart in the "return" mode, and
 * the cart's note names the sale, which is how the return is later found
 * against it.
 */
import { failureText } from '../../data/failure';
import { TransactionRecordService } from '../../services/transactionRecordService';
import { store } from '..';

/** The note that ties a return to its sale. */
export const returnNoteFor = (saleUuid: string): string => `Refund for Sale Reference: ${saleUuid.substring(0, 8)}`;

/** Fills the return cart from the sale `saleUuid`; the full quantities every time. */
export async function startReturnFromSale(saleUuid: string): Promise<void> {
  try {
    const found = await TransactionRecordService.getSaleForReturn(saleUuid);
    if (!found) {
      store().showToast('Original sale not found.', 'error');
      return;
    }
    if (found.lines.length === 0) {
      store().showToast('No items found to return.', 'warning');
      return;
    }
    const s = store();
    s.setTransactionType('return');
    s.setCart(found.lines);
    const customer = s.customers.find((c) => found.sale.customer_id !== null && c.id === found.sale.customer_id);
    if (customer) s.setSelectedCustomer(customer);
    s.setCartNote(returnNoteFor(saleUuid));
    s.showToast(`Loaded ${found.lines.length} items from sale into return cart.`, 'success');
  } catch (error) {
    console.error('Failed to initiate sale return:', error);
    store().showToast(`Error initiating return: ${failureText(error)}`, 'error');
  }
}
