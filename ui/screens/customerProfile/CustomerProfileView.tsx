/**
 * The customer profile that replaces the directory: header, the five tabs,
 * the summary sidebar and the payment windows it opens.
 */
import { useState } from 'react';
import { ArrowLeft, Pencil } from 'lucide-react';
import type { Customer } from '../../services/customerService';
import { useStore } from '../../state';
import { DepositWindow, PreviousCreditWindow, RepaymentWindow } from './PaymentForms';
import { ProfileSummary } from './ProfileSummary';
import { ProfileTabs } from './ProfileTabs';
import './profile.css';

type OpenForm = { kind: 'repayment'; customer: Customer } | { kind: 'deposit' } | { kind: 'previous' } | null;

export function CustomerProfileView() {
  const profile = useStore((s) => s.customerProfile);
  const [form, setForm] = useState<OpenForm>(null);
  if (!profile) return null;
  const { customer } = profile;
  const back = () => {
    useStore.getState().closeCustomerProfile();
    void useStore.getState().loadCustomers();
  };
  const close = () => setForm(null);
  return (
    <div className="cp-view">
      <header className="cp-header">
        <button type="button" className="tw-button" onClick={back}>
          <ArrowLeft size={16} /> Back
        </button>
        <span className="cu-avatar cp-avatar" aria-hidden="true">
          {(customer.name ?? '?').charAt(0).toUpperCase()}
        </span>
        <div className="cp-identity">
          <h2>{customer.name}</h2>
          <p>
            Phone: {customer.phone ?? ''} | Email: {customer.email ? customer.email : 'No email'}
          </p>
        </div>
        <span className={`cu-net ${customer.sync_status !== 0 ? 'synced' : 'offline'}`}>{customer.sync_status !== 0 ? 'Synced' : 'Offline'}</span>
        <button type="button" className="tw-button" onClick={() => useStore.getState().openCustomerEdit(customer)}>
          <Pencil size={16} /> Edit Profile
        </button>
      </header>
      <div className="cp-body">
        <ProfileTabs profile={profile} />
        <ProfileSummary
          profile={profile}
          onRepayment={() => setForm({ kind: 'repayment', customer: { ...customer } })}
          onDeposit={() => setForm({ kind: 'deposit' })}
          onPreviousCredit={() => setForm({ kind: 'previous' })}
        />
      </div>
      {form?.kind === 'repayment' && <RepaymentWindow customer={form.customer} onClose={close} />}
      {form?.kind === 'deposit' && <DepositWindow customer={customer} onClose={close} />}
      {form?.kind === 'previous' && <PreviousCreditWindow customer={customer} onClose={close} />}
    </div>
  );
}
