/**
 * The "Select Customer Profile" window: the walk-in customer and the
 * customers of the Customers page's current list, filtered by name or phone.
 */
import { useEffect, useRef, useState } from 'react';
import { Check, UserPlus } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { Modal } from '../../components/Modal';
import type { CustomerListRow } from '../../services/customerService';
import { store, useStore } from '../../state';

/** Customers whose lower-cased name contains the lower-cased filter, or whose phone contains it as typed. */
export function matchCustomers(customers: readonly CustomerListRow[], filter: string): CustomerListRow[] {
  const lower = filter.toLowerCase();
  return customers.filter((c) => (c.name ?? '').toLowerCase().includes(lower) || (c.phone ?? '').includes(filter));
}

export function CustomerPicker({ onClose }: { onClose: () => void }) {
  const [filter, setFilter] = useState('');
  const customers = useStore((s) => s.customers);
  const selected = useStore((s) => s.selectedCustomer);
  const matches = matchCustomers(customers, filter);
  const list = useRef<HTMLDivElement>(null);
  // When the picker closes the focus goes back to the customer box it was opened from (by key or by click).
  useEffect(
    () => () => {
      setTimeout(() => {
        const active = document.activeElement;
        if (active && active !== document.body && active.isConnected) return;
        document.querySelector<HTMLElement>('.customer-box')?.focus();
      }, 0);
    },
    [],
  );
  /** The arrow keys move between the search field and the entries. */
  const move = (event: React.KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const stops = [list.current?.parentElement?.querySelector<HTMLElement>('.picker-search'), ...(list.current?.querySelectorAll<HTMLElement>('.picker-entry') ?? [])].filter(
      (e): e is HTMLElement => !!e,
    );
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const next = stops[Math.min(stops.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)))];
    if (next && next !== document.activeElement) {
      event.preventDefault();
      next.focus();
    }
  };
  const showWalkIn = filter === '' || 'walk-in'.includes(filter.toLowerCase());
  const choose = (customer: CustomerListRow | null) => {
    store().setSelectedCustomer(customer);
    onClose();
  };
  const footer = (
    <button
      type="button"
      className="tw-button primary wide"
      onClick={() => {
        onClose();
        store().openRegistration('pos');
      }}
    >
      <UserPlus size={18} /> Register New Customer Profile
    </button>
  );
  return (
    <Modal title="Select Customer Profile" onClose={onClose} footer={footer} className="customer-picker">
      <input
        className="checkout-input picker-search"
        type="text"
        autoFocus
        placeholder="Search customer by name or phone..."
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
        onKeyDown={move}
      />
      <div className="picker-list" ref={list} onKeyDown={move}>
        {showWalkIn && (
          <button type="button" className={`picker-entry${selected === null ? ' selected' : ''}`} onClick={() => choose(null)}>
            <span className="picker-text">
              <b>Walk-in Customer</b>
              <small>Default Cash Sales</small>
            </span>
            {selected === null && <Check size={18} />}
          </button>
        )}
        {matches.map((c) => (
          <button type="button" key={c.id} className={`picker-entry${selected?.id === c.id ? ' selected' : ''}`} onClick={() => choose(c)}>
            <span className="picker-text">
              <b>{c.name}</b>
              <small>Phone: {c.phone || 'N/A'}</small>
              <small>
                Debt: {formatMoney(c.credit_balance)} · Limit: {formatMoney(c.credit_limit)} · Deposit: {formatMoney(c.deposit_balance)}
              </small>
            </span>
            {selected?.id === c.id && <Check size={18} />}
          </button>
        ))}
        {matches.length === 0 && <div className="picker-none">No customer profiles matched "{filter}"</div>}
      </div>
    </Modal>
  );
}
