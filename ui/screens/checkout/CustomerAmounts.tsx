/** What the chosen channel means for the amounts and the customer's balances: information only, the checks decide. */
import { AlertTriangle } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { useStore } from '../../state';
import { cartTotals } from '../../domain/cart';
import { amountOf } from '../../domain/cart';
import { kobo, splitNumbers } from '../../domain/paymentRules';

type Row = { label: string; value: number; danger?: boolean };

function Rows({ rows }: { rows: Row[] }) {
  return (
    <>
      {rows.map((r) => (
        <div key={r.label} className={`amount-row${r.danger ? ' danger' : ''}`}>
          <span>{r.label}</span>
          <b>{formatMoney(r.value)}</b>
        </div>
      ))}
    </>
  );
}

function Alert({ text }: { text: string }) {
  return (
    <div className="amount-alert">
      <AlertTriangle size={16} /> {text}
    </div>
  );
}

export function CustomerAmounts() {
  const type = useStore((s) => s.transactionType);
  const total = useStore((s) => cartTotals(s.cart).net);
  const customer = useStore((s) => s.selectedCustomer);
  const { paymentMethod: method, downPayment, split } = useStore((s) => s.checkout);
  if (type === 'estimate') return null;
  const isSale = type === 'sales';
  const down = amountOf(downPayment);
  const parts = splitNumbers(split);
  const splitTotal = parts.cash + parts.pos + parts.transfer + parts.deposit;
  const usesDeposit = method === 'deposit' || (method === 'multiple' && kobo(parts.deposit) > 0);
  const needsCustomer = method === 'credit' || usesDeposit;

  const blocks = [];
  if (isSale && method === 'credit') blocks.push(<Rows key="debt" rows={[{ label: 'Remaining Debt:', value: total - down }]} />);
  if (isSale && method === 'multiple') blocks.push(<Rows key="alloc" rows={[{ label: 'Total Allocated:', value: splitTotal }]} />);
  if (method === 'credit' && customer) {
    const limit = customer.credit_limit ?? 0;
    const debt = customer.credit_balance ?? 0;
    const rows: Row[] = [
      { label: 'Credit Limit:', value: limit },
      { label: 'Current Debt:', value: debt },
      { label: 'Available Credit:', value: Math.max(0, limit - debt) },
    ];
    const postSale = debt + (total - down);
    const over = isSale && kobo(postSale) > kobo(limit);
    rows.push(isSale ? { label: 'Post-Sale Debt:', value: postSale, danger: over } : { label: 'Post-Return Debt:', value: Math.max(0, debt - total) });
    blocks.push(<Rows key="credit" rows={rows} />);
    if (over) blocks.push(<Alert key="over" text="Exceeds Credit Limit!" />);
  }
  if (usesDeposit && customer) {
    const deposit = customer.deposit_balance ?? 0;
    const required = method === 'deposit' ? total : parts.deposit;
    const remaining = deposit - required;
    const short = isSale && kobo(remaining) < 0;
    blocks.push(
      <Rows
        key="deposit"
        rows={[
          { label: 'Deposit Balance:', value: deposit },
          { label: isSale ? 'Required Deposit:' : 'Refund Amount:', value: required },
          isSale ? { label: 'Remaining Deposit:', value: remaining, danger: short } : { label: 'Post-Return Deposit:', value: deposit + total },
        ]}
      />,
    );
    if (short) blocks.push(<Alert key="short" text="Insufficient Deposit Balance!" />);
  }
  if (needsCustomer && !customer) {
    blocks.push(
      <div key="need" className="amount-warning">
        {`Customer profile required for ${method.toUpperCase()} ${isSale ? 'payment' : 'refund'}.`}
      </div>,
    );
  }
  if (blocks.length === 0) return null;
  return <div className="customer-amounts">{blocks}</div>;
}
