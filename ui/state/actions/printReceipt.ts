/**
 * Printing a transaction's receipt. The document goes to the host's printer,
 * which lays it out on its own, off screen, on paper of the receipt's width;
 * the page the cashier works on is never disturbed.
 */
import { failureText } from '../../data/failure';
import { printHtml } from '../../data/printing';
import type { TransactionDetails } from '../../services/transactionRecordService';
import { store } from '..';
import { receiptDocument } from '../../domain/receipt/receiptDocument';

/** Prints the receipt of `details`; does nothing for none. A printing failure is reported as an error notification. */
export async function printReceipt(details: TransactionDetails | null | undefined): Promise<void> {
  if (!details) return;
  try {
    await printHtml(receiptDocument(details));
  } catch (error) {
    console.error('Receipt printing failed:', error);
    store().showToast(`Receipt printing failed: ${failureText(error)}`, 'error');
  }
}

/** Loads a past transaction's details and prints them. */
export async function printTransaction(localUuid: string, type: 'sale' | 'sales' | 'return' | 'estimate'): Promise<void> {
  const details = await store().loadTransactionDetails(localUuid, type);
  if (!details) {
    store().showToast('Could not load transaction details for printing.', 'error');
    return;
  }
  await printReceipt(details);
}
