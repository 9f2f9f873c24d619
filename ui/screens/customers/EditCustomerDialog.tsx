/** "Edit Customer Profile": filled afresh from the customer each time it opens; the debt field sets the debt. */
import { useState, type FormEvent } from 'react';
import { UserPen } from 'lucide-react';
import { Modal } from '../../components/Modal';
import { useStore } from '../../state';
import type { Customer } from '../../services/customerService';
import { editFormFor, updateCustomer, type EditForm } from '../../state/actions/customers';
import { Field } from './CustomerFormFields';

export function EditCustomerDialog() {
  const customer = useStore((s) => s.editingCustomer);
  if (!customer) return null;
  // Keyed by the customer's own uuid where it has one: the cloud renumbering it while the window is open keeps what was typed.
  return <EditWindow key={`${customer.local_uuid ?? customer.id}:${customer.updated_at ?? ''}`} customer={customer} />;
}

function EditWindow({ customer }: { customer: Customer }) {
  const close = useStore((s) => s.closeCustomerEdit);
  const [form, setForm] = useState<EditForm>(() => editFormFor(customer));
  const [busy, setBusy] = useState(false);
  const change = (key: keyof EditForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    await updateCustomer(form);
    setBusy(false);
  };
  return (
    <Modal title="Edit Customer Profile" icon={<UserPen size={20} />} onClose={close} className="cu-modal">
      <form className="cu-form" onSubmit={submit} noValidate>
        <Field label="Customer Name *" value={form.name} onChange={change('name')} required autoFocus />
        <Field label="Phone Number *" value={form.phone} onChange={change('phone')} required />
        <Field label="Email Address" type="email" value={form.email} onChange={change('email')} />
        <div className="cu-form-pair">
          <Field label="Credit Limit (₦)" type="number" value={form.credit_limit} onChange={change('credit_limit')} />
          <Field label="Outstanding Debt (₦)" type="number" value={form.previous_credit_balance} onChange={change('previous_credit_balance')} />
        </div>
        <div className="cu-form-actions">
          <button type="button" className="tw-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="tw-button primary" disabled={busy}>
            Update Customer
          </button>
        </div>
      </form>
    </Modal>
  );
}
