/**
 * "Register New Customer Profile (Offline)": opened from the directory and
 * from the POS. What was typed survives "Cancel" and is emptied only by a
 * successful registration.
 */
import { useState, type FormEvent } from 'react';
import { UserPlus } from 'lucide-react';
import { Modal } from '../../components/Modal';
import { useStore } from '../../state';
import { EMPTY_REGISTRATION, registerCustomer, type RegistrationForm } from '../../state/actions/customers';
import { Field } from './CustomerFormFields';
import './customers.css';

export function RegistrationDialog() {
  const openFrom = useStore((s) => s.registrationOpenFrom);
  if (openFrom === null) return null;
  return <RegistrationWindow />;
}

function RegistrationWindow() {
  const close = useStore((s) => s.closeRegistration);
  const form = useStore((s) => s.registrationDraft);
  const setForm = useStore((s) => s.setRegistrationDraft);
  const [busy, setBusy] = useState(false);
  const change = (key: keyof RegistrationForm) => (value: string) => setForm({ ...useStore.getState().registrationDraft, [key]: value });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const saved = await registerCustomer(form);
    setBusy(false);
    if (saved) setForm(EMPTY_REGISTRATION);
  };
  return (
    <Modal title="Register New Customer Profile (Offline)" icon={<UserPlus size={20} />} onClose={close} className="cu-modal">
      <form className="cu-form" onSubmit={submit} noValidate>
        <Field label="Customer Name *" value={form.name} onChange={change('name')} required autoFocus />
        <Field label="Phone Number *" value={form.phone} onChange={change('phone')} required />
        <Field label="Email Address" type="email" value={form.email} onChange={change('email')} />
        <Field label="Physical Address" value={form.address} onChange={change('address')} />
        <div className="cu-form-pair">
          <Field label="Credit Limit (₦)" type="number" value={form.credit_limit} onChange={change('credit_limit')} />
          <Field label="Opening Debt (₦)" type="number" value={form.previous_credit_balance} onChange={change('previous_credit_balance')} />
        </div>
        <div className="cu-form-actions">
          <button type="button" className="tw-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="tw-button primary" disabled={busy}>
            Register Customer
          </button>
        </div>
      </form>
    </Modal>
  );
}
