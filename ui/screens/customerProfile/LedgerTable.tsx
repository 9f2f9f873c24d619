/** The repayment, deposit and previous-credit tables, each row with "Print Receipt". */
import { Printer } from 'lucide-react';
import type { Row } from '../../data/database';
import { formatMoney } from '../../data/money';
import { useStore } from '../../state';
import { localStamp, methodText } from './profileRules';

export type LedgerKind = 'repayment' | 'deposit' | 'previous_credit_payment';

interface Props {
  kind: LedgerKind;
  rows: Row[];
  customerName: string;
}

export function LedgerTable({ kind, rows, customerName }: Props) {
  const setPaymentReceipt = useStore((s) => s.setPaymentReceipt);
  const isRepayment = kind === 'repayment';
  return (
    <table className="cp-table">
      <thead>
        <tr>
          <th>Date</th>
          <th>{kind === 'deposit' ? 'Amount' : 'Amount Paid'}</th>
          <th>Method</th>
          {!isRepayment && <th>Description</th>}
          <th>Actions</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => (
          <tr key={String(row.local_uuid ?? i)}>
            <td>{localStamp(row.created_at, isRepayment)}</td>
            <td className="cp-amount">{formatMoney(isRepayment ? row.total_payment : row.amount)}</td>
            <td>{methodText(row.payment_method)}</td>
            {!isRepayment && <td>{row.description ? String(row.description) : 'N/A'}</td>}
            <td>
              <button
                type="button"
                className="cu-act"
                onClick={() => setPaymentReceipt({ ...row, type: kind, customer_name: customerName })}
              >
                <Printer size={14} /> Print Receipt
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
