/**
 * The customer card: the chosen customer (or the walk-in customer), the
 * picker (Alt+C, or a click on the box) and "New Customer".
 */
import { ChevronRight, Plus, User, X } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { store, useStore } from '../../state';
import { CustomerPicker } from './CustomerPicker';
import { Keycap, keysOf } from './Keycap';

export function CustomerCard() {
  const customer = useStore((s) => s.selectedCustomer);
  const pickerOpen = useStore((s) => s.posWindow === 'customers');
  const setPickerOpen = (open: boolean) => store().setPosWindow(open ? 'customers' : null);
  return (
    <div className="checkout-section">
      <div className="caption-row">
        <span className="caption">CUSTOMER PROFILE</span>
        <button type="button" className="link-button" onClick={() => store().openRegistration('pos')}>
          <Plus size={12} /> New Customer
        </button>
      </div>
      <div
        className={`customer-box${customer ? ' chosen' : ''}`}
        role="button"
        tabIndex={0}
        aria-label="Choose customer"
        aria-keyshortcuts={keysOf('customer')}
        onClick={() => setPickerOpen(true)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            setPickerOpen(true);
          }
        }}
      >
        <Keycap command="customer" />
        <User size={18} />
        <div className="customer-box-main">
          <b title={customer ? customer.name : undefined}>{customer ? customer.name : 'Walk-in Customer'}</b>
          {customer && (customer.credit_balance > 0 || customer.deposit_balance > 0) && (
            <div className="customer-badges">
              {customer.credit_balance > 0 && <span className="mini-badge danger">Debt: {formatMoney(customer.credit_balance)}</span>}
              {customer.deposit_balance > 0 && <span className="mini-badge success">Dep: {formatMoney(customer.deposit_balance)}</span>}
            </div>
          )}
        </div>
        {customer ? (
          <button
            type="button"
            className="tw-icon-button"
            aria-label="Clear customer"
            title="Clear customer"
            onClick={(e) => {
              e.stopPropagation();
              store().setSelectedCustomer(null);
            }}
          >
            <X size={16} />
          </button>
        ) : (
          <span className="customer-select">
            Select... <ChevronRight size={14} />
          </span>
        )}
      </div>
      {pickerOpen && <CustomerPicker onClose={() => setPickerOpen(false)} />}
    </div>
  );
}
