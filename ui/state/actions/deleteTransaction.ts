/**
 * Deleting a sale, return or estimate from this till only. Stock, customer
 * balances and the cloud's copy stay as they are; a record already uploaded
 * comes back with the next download.
 */
import { failureText } from '../../data/failure';
import { TransactionRecordService } from '../../services/transactionRecordService';
import { store } from '..';

/** What the cashier is told when the record had already gone from the till. */
export const NOT_FOUND = 'Transaction not found on this till: it may have been deleted already. Nothing was deleted.';

/**
 * Asks, then deletes the record and its lines, then reloads the history card
 * and the product list. A record no longer on the till (deleted from another
 * window of the list, or replaced by a restore) is reported as not found.
 */
export async function deleteTransactionLocally(localUuid: string, type: 'sale' | 'sales' | 'return' | 'estimate'): Promise<void> {
  const word = type === 'sales' ? 'sale' : type;
  if (!window.confirm(`Are you sure you want to delete this ${word} transaction locally? This cannot be undone.`)) return;
  try {
    const found = await TransactionRecordService.deleteLocally(localUuid, type);
    if (found) {
      store().logActivity(`Deleted ${type} transaction locally: ${localUuid}`);
      store().showToast('Transaction deleted successfully.', 'success');
    } else {
      store().logActivity(`Transaction to delete not found locally: ${localUuid}`);
      store().showToast(NOT_FOUND, 'warning');
    }
    await store().refresh(['recent', 'products']);
  } catch (error) {
    console.error('Failed to delete transaction:', error);
    store().showToast(`Error deleting transaction: ${failureText(error)}`, 'error');
  }
}
