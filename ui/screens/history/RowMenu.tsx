/** The action menu of one recent transaction. */
import { Eye, MessageCircle, RotateCcw, Trash2 } from 'lucide-react';
import type { RecentTransaction } from '../../services/transactionService';
import { store, useStore } from '../../state';
import { deleteTransactionLocally } from '../../state/actions/deleteTransaction';
import { startReturnFromSale } from '../../state/actions/startReturn';

export function RowMenu({ row, share }: { row: RecentTransaction; share: (localUuid: string, type: RecentTransaction['type']) => unknown }) {
  const isAdmin = useStore((s) => s.user?.usertype === 'admin');
  const choose = (action: () => unknown) => () => {
    store().setOpenRowMenu(null);
    void action();
  };
  return (
    <div className="row-menu" role="menu" onClick={(e) => e.stopPropagation()}>
      <button type="button" role="menuitem" onClick={choose(() => store().viewReceipt(row.type, row.local_uuid))}>
        <Eye size={16} /> View Details
      </button>
      <button type="button" role="menuitem" onClick={choose(() => share(row.local_uuid, row.type))}>
        <MessageCircle size={16} /> Share via WhatsApp
      </button>
      {row.type === 'sale' && row.status === 'paid' && (
        <button type="button" role="menuitem" onClick={choose(() => startReturnFromSale(row.local_uuid))}>
          <RotateCcw size={16} /> Return Items
        </button>
      )}
      {isAdmin && (
        <>
          <hr />
          <button type="button" role="menuitem" className="danger" onClick={choose(() => deleteTransactionLocally(row.local_uuid, row.type))}>
            <Trash2 size={16} /> Delete Transaction
          </button>
        </>
      )}
    </div>
  );
}
