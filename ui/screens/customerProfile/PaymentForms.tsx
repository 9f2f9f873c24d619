/** The three payment windows of the profile: deposit, previous-credit payment and credit repayment. */
import { useState, type FormEvent, type ReactNode } from 'react';
import { Modal } from '../../components/Modal';
import { formatMoney } from '../../data/money';
import type { Customer } from '../../services/customerService';
import {
  EMPTY_LEDGER_FORM,
  submitDeposit,
  submitPreviousCredit,
  submitRepayment,
  type LedgerForm,
  type RepaymentForm as RepaymentValues,
} from '../../state/actions/payments';

function Input({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="cu-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

function Actions({ onCancel, submit, busy }: { onCancel: () => void; submit: string; busy: boolean }) {
  return (
    <div className="cu-form-actions">
      <button type="button" className="tw-button" onClick={onCancel}>
        Cancel
      </button>
      <button type="submit" className="tw-button primary" disabled={busy}>
        {submit}
      </button>
    </div>
  );
}

const LEDGER_METHODS: Array<[string, string]> = [
  ['cash', 'Cash'],
  ['pos', 'POS'],
  ['transfer', 'Transfer'],
];

/** What the deposit and previous-credit windows keep after "Cancel". */
const kept: Record<'deposit' | 'previous', LedgerForm> = { deposit: EMPTY_LEDGER_FORM, previous: EMPTY_LEDGER_FORM };

interface LedgerProps {
  customer: Customer;
  onClose: () => void;
}

function LedgerWindow({ kind, customer, onClose }: LedgerProps & { kind: 'deposit' | 'previous' }) {
  const [form, setForm] = useState<LedgerForm>(kept[kind]);
  const [busy, setBusy] = useState(false);
  const change = (key: keyof LedgerForm) => (value: string) =>
    setForm((f) => {
      kept[kind] = { ...f, [key]: value };
      return kept[kind];
    });
  const deposit = kind === 'deposit';
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const saved = deposit ? await submitDeposit(customer, form) : await submitPreviousCredit(customer, form);
    setBusy(false);
    if (saved) {
      kept[kind] = EMPTY_LEDGER_FORM;
      onClose();
    }
  };
  const methods = deposit ? LEDGER_METHODS : [...LEDGER_METHODS, ['deposit', 'Deposit Balance'] as [string, string]];
  return (
    <Modal title={deposit ? 'Record Customer Deposit' : 'Previous Credit Repayment'} onClose={onClose} className="cu-modal">
      <form className="cu-form" onSubmit={submit} noValidate>
        {!deposit && (
          <p className="cp-note">
            Outstanding Balance: <strong>{formatMoney(customer.credit_balance)}</strong>
          </p>
        )}
        <Input label={deposit ? 'Amount (₦) *' : 'Repayment Amount (₦) *'}>
          <input type="number" step="any" required autoFocus value={form.amount} onChange={(e) => change('amount')(e.target.value)} />
        </Input>
        <Input label="Payment Method *">
          <select value={form.paymentMethod} onChange={(e) => change('paymentMethod')(e.target.value)}>
            {methods.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </Input>
        <Input label="Description / Note">
          <input type="text" value={form.description} onChange={(e) => change('description')(e.target.value)} />
        </Input>
        <Actions onCancel={onClose} submit={deposit ? 'Save Deposit' : 'Save Repayment'} busy={busy} />
      </form>
    </Modal>
  );
}

export function DepositWindow(props: LedgerProps) {
  return <LedgerWindow kind="deposit" {...props} />;
}

export function PreviousCreditWindow(props: LedgerProps) {
  return <LedgerWindow kind="previous" {...props} />;
}

const REPAYMENT_METHODS: Array<[string, string]> = [
  ['cash', 'Cash'],
  ['pos', 'POS Terminal'],
  ['transfer', 'Bank Transfer'],
  ['deposit_balance', 'Customer Deposit Balance'],
];

/** "Record Credit Repayment" for the customer as captured when the window opened, prefilled with the whole debt. */
export function RepaymentWindow({ customer, onClose }: LedgerProps) {
  const [form, setForm] = useState<RepaymentValues>({ amount: String(customer.credit_balance ?? ''), method: 'cash', note: '' });
  const [busy, setBusy] = useState(false);
  const change = (key: keyof RepaymentValues) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const saved = await submitRepayment(customer, form);
    setBusy(false);
    if (saved) onClose();
  };
  return (
    <Modal title="Record Credit Repayment" onClose={onClose} className="cu-modal">
      <form className="cu-form" onSubmit={submit} noValidate>
        <div className="cp-capture">
          <div>
            <span>Customer Name:</span> <strong>{customer.name}</strong>
          </div>
          <div>
            <span>Outstanding Debt:</span> <strong className="bad">{formatMoney(customer.credit_balance)}</strong>
          </div>
        </div>
        <Input label="Repayment Amount (₦) *">
          <input type="number" min={1} step={0.01} required autoFocus value={form.amount} onChange={(e) => change('amount')(e.target.value)} />
        </Input>
        <Input label="Payment Method *">
          <select value={form.method} onChange={(e) => change('method')(e.target.value)}>
            {REPAYMENT_METHODS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </Input>
        <Input label="Note / Reference Reference">
          <input type="text" placeholder="e.g. Bank ref or check ref" value={form.note} onChange={(e) => change('note')(e.target.value)} />
        </Input>
        <Actions onCancel={onClose} submit="Record Repayment" busy={busy} />
      </form>
    </Modal>
  );
}
