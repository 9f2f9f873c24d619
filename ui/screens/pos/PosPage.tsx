/**
 * The "POS / Transactions" page: the catalogue search and the cart on the
 * left with the recent transactions below, the checkout panel on the right.
 * The page root puts together the page's feature folders.
 */
import { useEffect } from 'react';
import { store, useStore } from '../../shell/store';
import { CheckoutPanel } from '../checkout/CheckoutPanel';
import { RecentTransactionsCard, type TransactionActions } from '../history/RecentTransactionsCard';
import { printTransaction } from '../receipts/printReceipt';
import { shareViaWhatsApp } from '../receipts/whatsapp';
import { CartCard } from './CartCard';
import { SearchCard } from './SearchCard';
import { watchFullscreenExit } from './focusMode';
import './pos.css';

const HISTORY_ACTIONS: TransactionActions = {
  print: (id, type) => void printTransaction(id, type),
  share: (id, type) => void shareViaWhatsApp(id, type),
};

export function PosPage() {
  const focusMode = useStore((s) => s.focusMode);
  useEffect(() => {
    void store().refresh(['products', 'recent']);
    return watchFullscreenExit();
  }, []);
  return (
    <div className={`pos-page${focusMode ? ' focus' : ''}`}>
      <div className="pos-catalogue">
        <SearchCard />
        <div className="pos-scroll">
          <CartCard />
          <RecentTransactionsCard actions={HISTORY_ACTIONS} />
        </div>
      </div>
      <CheckoutPanel />
    </div>
  );
}
