/** One row of the customer directory: the ten columns of an account. */
import { Eye, Pencil, Trash2 } from 'lucide-react';
import { formatMoney } from '../../data/money';
import type { CustomerListRow } from '../../services/customerService';
import { useStore } from '../../state';
import { deleteCustomer } from '../../state/actions/customers';
import { barFill, barTone, creditStatus, localDate, utilisation } from './customerRules';

export function CustomerRow({ customer }: { customer: CustomerListRow }) {
  const openProfile = useStore((s) => s.openCustomerProfile);
  const openEdit = useStore((s) => s.openCustomerEdit);
  const u = utilisation(customer);
  const hasLimit = Number(customer.credit_limit) !== 0 && customer.credit_limit !== null;
  const debt = Number(customer.credit_balance) || 0;
  const deposit = Number(customer.deposit_balance) || 0;
  const active = Number(customer.active_credit_count) || 0;
  const status = creditStatus(u);
  return (
    <tr>
      <td>
        <div className="cu-name-cell">
          <span className="cu-avatar" aria-hidden="true">
            {(customer.name ?? '?').charAt(0).toUpperCase()}
          </span>
          <div>
            <button type="button" className="cu-link" onClick={() => void openProfile(customer.id)}>
              {customer.name}
            </button>
            <div className="cu-sub">Total Purchases: {formatMoney(customer.total_purchases ?? 0)}</div>
          </div>
        </div>
      </td>
      <td>{customer.phone}</td>
      <td>
        {hasLimit ? (
          <div className="cu-limit">
            <span>{formatMoney(customer.credit_limit)}</span>
            <div className="cu-bar" role="meter" aria-label="Credit used" aria-valuenow={Math.round(u)} aria-valuemin={0} aria-valuemax={100}>
              <div className={`cu-bar-fill ${barTone(u)}`} style={{ width: `${barFill(u)}%` }} />
            </div>
          </div>
        ) : (
          <span className="cu-muted">N/A</span>
        )}
      </td>
      <td className={debt > 0 ? 'cu-debt' : undefined}>{formatMoney(customer.credit_balance)}</td>
      <td>
        <span className={`cu-pill ${active > 0 ? 'warning' : 'success'}`}>{active}</span>
      </td>
      <td>{localDate(customer.last_payment_date)}</td>
      <td>{hasLimit ? <span className={`cu-pill status-${status.toLowerCase()}`}>{status}</span> : <span className="cu-muted">-</span>}</td>
      <td className={deposit > 0 ? 'cu-deposit' : undefined}>{formatMoney(customer.deposit_balance)}</td>
      <td>
        <span className={`cu-net ${customer.sync_status !== 0 ? 'synced' : 'offline'}`}>
          {customer.sync_status !== 0 ? 'Synced' : 'Offline'}
        </span>
      </td>
      <td>
        <div className="cu-actions">
          <button type="button" className="cu-act" title="Profile" aria-label="Profile" onClick={() => void openProfile(customer.id)}>
            <Eye size={14} aria-hidden="true" />
            <span className="cu-act-label">Profile</span>
          </button>
          <button type="button" className="cu-act" title="Edit" aria-label="Edit" onClick={() => openEdit(customer)}>
            <Pencil size={14} aria-hidden="true" />
            <span className="cu-act-label">Edit</span>
          </button>
          <button type="button" className="cu-act danger" title="Delete" aria-label="Delete" onClick={() => void deleteCustomer(customer)}>
            <Trash2 size={14} aria-hidden="true" />
            <span className="cu-act-label">Delete</span>
          </button>
        </div>
      </td>
    </tr>
  );
}
