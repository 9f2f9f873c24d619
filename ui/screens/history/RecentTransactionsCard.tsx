/**
 * The "Recent Transactions" card under the cart: the branch's four newest
 * sales, returns and estimates with print, share, view, return and (for
 * administrators) delete actions.
 */
import { useEffect } from 'react';
import { Download, History, MoreVertical, Printer } from 'lucide-react';
import { formatMoney } from '../../data/money';
import type { RecentTransaction } from '../../services/transactionService';
import { useStore } from '../../state';
import { RowMenu } from './RowMenu';
import './history.css';

export interface TransactionActions {
  print: (localUuid: string, type: RecentTransaction['type']) => unknown;
  share: (localUuid: string, type: RecentTransaction['type']) => unknown;
}

/** "Mar 5 • 14:05" in the web view's locale. */
export function shortDateTime(iso: string): string {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  return `${when.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })} • ${when.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })}`;
}

/** The status badge's style. */
export function badgeStyle(row: RecentTransaction): 'paid' | 'credit' | 'returned' | 'estimate' {
  if (row.type === 'sale') return row.status === 'paid' ? 'paid' : 'credit';
  return row.type === 'return' ? 'returned' : 'estimate';
}

export function RecentTransactionsCard({ actions }: { actions: TransactionActions }) {
  const rows = useStore((s) => s.recentTransactions);
  const openRowMenu = useStore((s) => s.openRowMenu);
  const setOpenRowMenu = useStore((s) => s.setOpenRowMenu);

  useEffect(() => {
    if (!openRowMenu) return;
    const close = () => setOpenRowMenu(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [openRowMenu, setOpenRowMenu]);

  return (
    <section className="pos-card history-card">
      <header className="pos-card-head">
        <History size={18} />
        <h3>Recent Transactions</h3>
      </header>
      <div className="history-table-wrap">
        <table className="history-table">
          <thead>
            <tr>
              <th>Type</th>
              <th>Date</th>
              <th className="num">Amount</th>
              <th>Status</th>
              <th className="center">Actions</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={5} className="history-empty">
                  No recent transactions found.
                </td>
              </tr>
            ) : (
              rows.map((row) => (
                <tr key={row.local_uuid} data-local-uuid={row.local_uuid}>
                  <td>
                    <b className={`tx-type ${row.type}`}>{row.subtype}</b>{' '}
                    <small className="tx-ref">({row.id !== null && row.id !== undefined ? `#${row.id}` : 'Local'})</small>
                  </td>
                  <td>{shortDateTime(row.date)}</td>
                  <td className="num">{formatMoney(row.total)}</td>
                  <td>
                    <span className={`status-badge ${badgeStyle(row)}`}>{row.status}</span>
                  </td>
                  <td className="center history-actions">
                    <button type="button" className="tw-icon-button" title="Print Receipt" aria-label="Print Receipt" onClick={() => actions.print(row.local_uuid, row.type)}>
                      <Printer size={17} />
                    </button>
                    <button type="button" className="tw-icon-button" title="Download PDF" aria-label="Download PDF" onClick={() => actions.print(row.local_uuid, row.type)}>
                      <Download size={17} />
                    </button>
                    <button
                      type="button"
                      className="tw-icon-button"
                      title="More Actions"
                      aria-label="More Actions"
                      aria-expanded={openRowMenu === row.local_uuid}
                      onClick={(e) => {
                        e.stopPropagation();
                        setOpenRowMenu(openRowMenu === row.local_uuid ? null : row.local_uuid);
                      }}
                    >
                      <MoreVertical size={17} />
                    </button>
                    {openRowMenu === row.local_uuid && <RowMenu row={row} share={actions.share} />}
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
