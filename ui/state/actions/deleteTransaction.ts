/**
 * Deleting a sale, return or estimate from this till only. Stock, customer
 * balances and the cloud's copy stay as they are; a record already uploaded
 * comes back with the next download.
 */
import { failureText } from '../../data/failure';
import { TransactionRecordService } from '../../services/transactionRecordService';
import { store } from '..';

/** Asks, then deletes the record and its lines, then reloads the history card and the product list. */
export async function deleteTransactionLocally(localUuid: string, type: 'sale' | 'sales' | 'return' | 'estimate'): Promise<void> {
  const word = type === 'sales' ? 'sale' : type;
  if (!window.confirm(`Are you sure you want to delete this ${word} transaction locally? This cannot be undone.`)) return;
  try {
    await TransactionRecordService.deleteLocally(localUuid, type);
    store().logActivity(`Deleted ${type} transaction locally: ${localUuid}`);
    store().showToast('Transaction deleted successfully.', 'success');
    await store().refresh(['recent', 'products']);
  } catch (error) {
    console.error('Failed to delete transaction:', error);
    store().showToast(`Error deleting transaction: ${failureText(error)}`, 'error');
  }
}
