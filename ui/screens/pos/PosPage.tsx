/**
 * The "POS / Transactions" page: the catalogue search and the cart on the
 * left with the recent transactions below, the checkout panel on the right.
 * The shell hands in the checkout panel and the history card, which live in
 * their own folders.
 */
import { useEffect, type ReactNode } from 'react';
import { store, useStore } from '../../state';
import { CartCard } from './CartCard';
import { SearchCard } from './SearchCard';
import { watchFullscreenExit } from './focusMode';
import './pos.css';

export interface PosPageProps {
  /** The checkout column. */
  checkoutPanel?: ReactNode;
  /** The recent-transactions card under the cart. */
  historyCard?: ReactNode;
  /** The line about the cash drawer above the search (no shift open). */
  shiftNotice?: ReactNode;
}

export function PosPage({ checkoutPanel, historyCard, shiftNotice }: PosPageProps) {
  const focusMode = useStore((s) => s.focusMode);
  useEffect(() => {
    void store().refresh(['products', 'recent']);
    return watchFullscreenExit();
  }, []);
  return (
    <div className={`pos-page${focusMode ? ' focus' : ''}`}>
      <div className="pos-catalogue">
        {shiftNotice}
        <SearchCard />
        <div className="pos-scroll">
          <CartCard />
          {historyCard}
        </div>
      </div>
      {checkoutPanel}
    </div>
  );
}
