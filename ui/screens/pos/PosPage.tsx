/**
 * The "POS / Transactions" page: the catalogue search and the cart on the
 * left with the recent transactions below, the checkout panel on the right.
 * The shell hands in the checkout panel and the history card, which live in
 * their own folders. The page works by keyboard and scanner alone
 * (usePosKeys.ts), and what takes the focus is never left under the pinned
 * submit button or cart heading (focus.ts).
 */
import { useEffect, useRef, type ReactNode } from 'react';
import { store, useStore } from '../../state';
import { loadHeldSales } from '../../state/actions/heldSales';
import { CartCard } from './CartCard';
import { HeldSalesWindow } from './HeldSalesWindow';
import { KeyHelp } from './KeyHelp';
import { SearchCard } from './SearchCard';
import { useFocusUncovered } from './focus';
import { watchFullscreenExit } from './focusMode';
import { usePosKeys } from './usePosKeys';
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
  const userId = useStore((s) => s.user?.id);
  const branch = useStore((s) => s.activeBranch);
  const page = useRef<HTMLDivElement>(null);
  usePosKeys();
  useFocusUncovered(page);
  useEffect(() => {
    void store().refresh(['products', 'recent']);
    return watchFullscreenExit();
  }, []);
  // The held sales are the person's own, in the branch at work.
  useEffect(() => {
    void loadHeldSales();
  }, [userId, branch]);
  return (
    <div ref={page} className={`pos-page${focusMode ? ' focus' : ''}`}>
      <div className="pos-catalogue">
        {shiftNotice}
        <SearchCard />
        <div className="pos-scroll">
          <CartCard />
          {historyCard}
        </div>
      </div>
      {checkoutPanel}
      <HeldSalesWindow />
      <KeyHelp />
    </div>
  );
}
