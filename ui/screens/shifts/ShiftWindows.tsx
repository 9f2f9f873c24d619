/**
 * The windows of the Shifts page: a pay-in, pay-out or cash drop; the
 * closing count (blind: the count first, and only after it the expected
 * cash, the count and over or short, the POS and transfer totals and the
 * printed Z report); and a report shown as it prints.
 */
import { ArrowDownToLine, ArrowUpFromLine, Lock, Printer, Vault } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Modal } from '../../components/Modal';
import { formatMoney } from '../../data/money';
import { differenceText } from '../../domain/shiftCash';
import { EMPTY_COUNT_FORM, type CountForm } from '../../domain/shiftCount';
import type { CashMovementKind, ShiftRow } from '../../services/shiftService';
import { store } from '../../state';
import { closeShift, recordCashMovement, type ClosedShift } from '../../state/actions/shifts';
import { CountFields } from './CountFields';
import { ReportPreview } from './ReportPreview';

export const MOVEMENT_TITLES: Record<CashMovementKind, string> = { pay_in: 'Pay In', pay_out: 'Pay Out', drop: 'Cash Drop to Safe' };

const MOVEMENT_HINTS: Record<CashMovementKind, string> = {
  pay_in: 'Cash put into the drawer that is not a sale (change brought from the bank, say).',
  pay_out: 'Cash taken out of the drawer to pay for something (fuel, a delivery, cleaning).',
  drop: 'Cash taken out of the drawer to the safe, so the drawer holds less.',
};

export function MovementWindow({ kind, shiftUuid, onClose }: { kind: CashMovementKind; shiftUuid?: string; onClose: () => void }) {
  const [amount, setAmount] = useState('');
  const [reason, setReason] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const outcome = await recordCashMovement(kind, amount, reason, shiftUuid);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    store().showToast(`${MOVEMENT_TITLES[kind]} recorded.`, 'success');
    onClose();
  };
  const Icon = kind === 'pay_in' ? ArrowDownToLine : kind === 'drop' ? Vault : ArrowUpFromLine;
  return (
    <Modal title={MOVEMENT_TITLES[kind]} icon={<Icon size={20} aria-hidden />} onClose={onClose} className="sh-modal">
      <form className="sh-form" onSubmit={submit} noValidate>
        <p className="sh-hint">{MOVEMENT_HINTS[kind]}</p>
        <label className="sh-field">
          <span>Amount (₦)</span>
          <input className="text-input" inputMode="decimal" autoFocus value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label className="sh-field">
          <span>Reason</span>
          <input className="text-input" value={reason} maxLength={200} onChange={(e) => setReason(e.target.value)} />
        </label>
        {error && (
          <p className="sh-error" role="alert">
            {error}
          </p>
        )}
        <div className="sh-form-actions">
          <button type="button" className="tw-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="tw-button primary" disabled={busy}>
            Record {MOVEMENT_TITLES[kind]}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function Verdict({ closed }: { closed: ClosedShift }) {
  const { verdict } = closed.difference;
  return (
    <div className={`sh-verdict sh-verdict-${verdict}`}>
      <span>Over / short</span>
      <strong>{differenceText(closed.difference, formatMoney)}</strong>
    </div>
  );
}

/** The closing count of `shift`; after the close, its outcome and Z report. */
export function CloseShiftWindow({ shift, onClose, onPrint }: { shift: ShiftRow; onClose: () => void; onPrint: (uuid: string) => void }) {
  const [form, setForm] = useState<CountForm>(EMPTY_COUNT_FORM);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [closed, setClosed] = useState<ClosedShift | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const outcome = await closeShift(shift.local_uuid, form);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    setClosed(outcome.value);
    store().showToast(`Shift closed: Z report No. ${outcome.value.report.z_number}.`, 'success');
  };

  if (closed) {
    const f = closed.figures;
    return (
      <Modal title={`Shift closed · Z report No. ${closed.report.z_number}`} icon={<Lock size={20} aria-hidden />} onClose={onClose} className="sh-modal sh-modal-wide">
        <div className="sh-result">
          <div className="sh-result-figures">
            <div className="sh-tiles">
              <div className="sh-tile">
                <span>Expected cash</span>
                <strong>{formatMoney(closed.expected)}</strong>
              </div>
              <div className="sh-tile">
                <span>Counted cash</span>
                <strong>{formatMoney(closed.counted)}</strong>
              </div>
            </div>
            <Verdict closed={closed} />
            <dl className="sh-facts">
              <dt>Card terminal (POS) net</dt>
              <dd>{formatMoney(f.terminal.pos)}</dd>
              <dt>Transfers net</dt>
              <dd>{formatMoney(f.terminal.transfer)}</dd>
              <dt>Sales · returns · deletions</dt>
              <dd>
                {f.sales.count} · {f.returns.count} · {f.deletions}
              </dd>
            </dl>
            <p className="sh-hint">Compare the POS figure with the card terminal&rsquo;s batch and the transfers with the bank&rsquo;s statement.</p>
            <div className="sh-form-actions">
              <button type="button" className="tw-button" onClick={() => onPrint(closed.report.local_uuid)}>
                <Printer size={16} aria-hidden /> Print again
              </button>
              <button type="button" className="tw-button primary" onClick={onClose}>
                Done
              </button>
            </div>
          </div>
          <ReportPreview html={closed.html} title={`Z report No. ${closed.report.z_number}`} />
        </div>
      </Modal>
    );
  }

  return (
    <Modal title="Close Shift · Blind Count" icon={<Lock size={20} aria-hidden />} onClose={onClose} className="sh-modal">
      <form className="sh-form" onSubmit={submit} noValidate>
        <p className="sh-hint">
          Count the cash in the drawer{shift.user_name ? ` of ${shift.user_name}` : ''} now. What the drawer should hold is shown only after the count is in.
        </p>
        <CountFields form={form} onChange={setForm} label="Closing count" />
        {error && (
          <p className="sh-error" role="alert">
            {error}
          </p>
        )}
        <div className="sh-form-actions">
          <button type="button" className="tw-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="tw-button primary" disabled={busy}>
            Submit Count &amp; Close Shift
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** A report shown as it prints, with "Print". */
export function ReportWindow({ title, html, onPrint, onClose }: { title: string; html: string; onPrint: () => void; onClose: () => void }) {
  return (
    <Modal
      title={title}
      icon={<Printer size={20} aria-hidden />}
      onClose={onClose}
      className="sh-modal sh-modal-report"
      footer={
        <>
          <button type="button" className="tw-button" onClick={onClose}>
            Close
          </button>
          <button type="button" className="tw-button primary" onClick={onPrint}>
            <Printer size={16} aria-hidden /> Print
          </button>
        </>
      }
    >
      <ReportPreview html={html} title={title} />
    </Modal>
  );
}
