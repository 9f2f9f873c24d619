/** The sale cards of the "Credit Sales" and "Shopping History" tabs, each with its lines when expanded. */
import { ChevronDown, ChevronUp } from 'lucide-react';
import { formatMoney } from '../../data/money';
import type { Row } from '../../data/database';
import type { SaleWithItems } from '../../services/customerService';
import { creditStatusText, lineName, lineSubtotal, localStamp, methodText, num, saleIdText } from './profileRules';

function ItemsTable({ title, items }: { title: string; items: Row[] }) {
  return (
    <div className="cp-items">
      <h5>{title}</h5>
      <table className="cp-table compact">
        <thead>
          <tr>
            <th>Product Name</th>
            <th>Qty</th>
            <th>Unit Price</th>
            <th>Discount</th>
            <th>Subtotal</th>
          </tr>
        </thead>
        <tbody>
          {items.map((line, i) => (
            <tr key={String(line.local_uuid ?? i)}>
              <td>{lineName(line)}</td>
              <td>{num(line.quantity)}</td>
              <td>{formatMoney(line.unit_price)}</td>
              <td>{formatMoney(line.discount ?? 0)}</td>
              <td>{formatMoney(lineSubtotal(line))}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Figure({ label, value, tone }: { label: string; value: string; tone?: string }) {
  return (
    <div className="cp-figure">
      <span>{label}</span>
      <strong className={tone}>{value}</strong>
    </div>
  );
}

interface CardProps {
  sale: SaleWithItems;
  expanded: boolean;
  onToggle: () => void;
}

export function CreditSaleCard({ sale, expanded, onToggle }: CardProps) {
  const status = creditStatusText(sale.credit_status);
  const total = num(sale.total_amount);
  const due = num(sale.amount_due);
  return (
    <article className="cp-sale">
      <div className="cp-sale-head">
        <span className="cp-sale-date">Date: {localStamp(sale.created_at)}</span>
        <span className={`cu-pill ${status === 'paid' ? 'success' : 'warning'}`}>{status}</span>
        <button type="button" className="cp-toggle" onClick={onToggle}>
          {expanded ? <ChevronUp size={14} /> : <ChevronDown size={14} />} {expanded ? 'Hide Details' : 'Show Details'}
        </button>
      </div>
      <div className="cp-figures">
        <Figure label="Total Amount" value={formatMoney(total)} />
        <Figure label="Discounts" value={formatMoney(sale.total_discount ?? 0)} />
        <Figure label="Total Paid" value={formatMoney(total - due)} tone="good" />
        <Figure label="Unpaid Balance" value={formatMoney(due)} tone={due > 0 ? 'bad' : undefined} />
      </div>
      {expanded && <ItemsTable title="Sale Items" items={sale.items} />}
    </article>
  );
}

export function PurchaseCard({ sale, expanded, onToggle }: CardProps) {
  const status = String(sale.status ?? '');
  return (
    <article className="cp-sale">
      <div className="cp-sale-head">
        <strong>{saleIdText(sale)}</strong>
        <span className={`cu-pill ${status === 'paid' ? 'success' : 'warning'}`}>{status}</span>
        <span className="cp-sale-date">{localStamp(sale.created_at, true)}</span>
        <button type="button" className="cp-toggle" onClick={onToggle}>
          {expanded ? <ChevronUp size={14} /> : <ChevronDown size={14} />} {expanded ? 'Hide Items' : 'Show Items'}
        </button>
      </div>
      <div className="cp-figures three">
        <Figure label="Total Amount" value={formatMoney(sale.total_amount)} />
        <Figure label="Items Count" value={`${sale.items.length} items`} />
        <Figure label="Payment Method" value={methodText(sale.payment_method)} />
      </div>
      {expanded && <ItemsTable title="Purchased Items" items={sale.items} />}
    </article>
  );
}
