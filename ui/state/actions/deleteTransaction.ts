/**
 * Deleting a sale, return or estimate from this till only. Stock, customer
 * balances and the cloud's copy stay as they are; a record already uploaded
 * comes back with the next download.
 */
import { failureText } from '../../data/failure';
import { formatMoney } from '../../data/money';
import { TransactionRecordService } from '../../services/transactionRecordService';
import { store } from '..';
import { recordAudit } from './audit';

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
  // What the history card showed of it, for the audit log (the record itself is gone afterwards).
  const shown = store().recentTransactions.find((t) => t.local_uuid === localUuid);
  try {
    const found = await TransactionRecordService.deleteLocally(localUuid, type);
    if (found) {
      await recordAudit('transaction_deleted', `Deleted a ${word}${shown ? ` of ${formatMoney(shown.total)}` : ''} from this till`, {
        local_uuid: localUuid,
        transaction_type: word,
        total: shown?.total ?? null,
        date: shown?.date ?? null,
        uploaded: shown ? shown.id !== null : null,
      });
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
