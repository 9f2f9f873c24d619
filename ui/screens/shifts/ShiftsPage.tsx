/**
 * The "Shifts" page: the person's own shift (opened with a counted float;
 * pay-ins, pay-outs and drops; the X report; the blind closing count), the
 * other shifts open on this till (a hand-over: the next cashier counts the
 * drawer into their own shift), the owner's rule that selling needs an open
 * shift, and this till's Z reports, which can be shown and printed again;
 * for an administrator, the branch's Z reports of every till from the cloud.
 */
import { ArrowDownToLine, ArrowUpFromLine, FileText, Lock, LockOpen, Printer, ShieldCheck, Vault, Wallet } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { formatMoney } from '../../data/money';
import { EMPTY_COUNT_FORM, type CountForm } from '../../domain/shiftCount';
import type { CashMovementKind, ShiftRow } from '../../services/shiftService';
import { isAdministrator, store, useStore } from '../../state';
import {
  loadShifts,
  openShift,
  printShiftDocument,
  reprintZReport,
  setRequireShift,
  xReport,
  zReportDocument,
} from '../../state/actions/shifts';
import { BranchZReportsCard } from './BranchZReportsCard';
import { CountFields } from './CountFields';
import { shownTime } from './shiftTime';
import { CloseShiftWindow, MOVEMENT_TITLES, MovementWindow, ReportWindow } from './ShiftWindows';
import './shifts.css';

type Dialog =
  | { kind: 'movement'; movement: CashMovementKind; shiftUuid?: string }
  | { kind: 'close'; shift: ShiftRow }
  | { kind: 'report'; title: string; html: string; print: () => void };

function OpenShiftCard({ others }: { others: ShiftRow[] }) {
  const [form, setForm] = useState<CountForm>(EMPTY_COUNT_FORM);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const outcome = await openShift(form);
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    setError('');
    setForm(EMPTY_COUNT_FORM);
    store().showToast(`Shift opened with a float of ${formatMoney(outcome.value.opening_float)}.`, 'success');
  };
  return (
    <div className="card sh-card">
      <h3 className="card-title">
        <LockOpen size={18} aria-hidden /> Open your shift
      </h3>
      {others.length > 0 ? (
        <p className="sh-handover" role="note">
          {others.map((s) => `${s.user_name ?? 'Another cashier'} (since ${shownTime(s.opened_at)})`).join(', ')}{' '}
          {others.length === 1 ? 'still has a shift' : 'still have shifts'} open on this till. Count the drawer as it is now: your count is the hand-over and
          your float.
        </p>
      ) : (
        <p className="sh-hint">Count the float in the drawer, note by note or as one amount. Everything you take and pay out is then kept to your drawer.</p>
      )}
      <form className="sh-form" onSubmit={submit} noValidate>
        <CountFields form={form} onChange={setForm} label="Float" />
        {error && (
          <p className="sh-error" role="alert">
            {error}
          </p>
        )}
        <div className="sh-form-actions">
          <button type="submit" className="btn btn-primary" disabled={busy}>
            <LockOpen size={16} aria-hidden /> Open Shift
          </button>
        </div>
      </form>
    </div>
  );
}

function MyShiftCard({ shift, onWindow }: { shift: ShiftRow; onWindow: (w: Dialog) => void }) {
  const movements = useStore((s) => s.myMovements);
  const [error, setError] = useState('');
  const showX = async () => {
    const outcome = await xReport();
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    const html = outcome.value.html;
    onWindow({ kind: 'report', title: 'X Report · shift in progress', html, print: () => void printShiftDocument(html) });
  };
  const button = (movement: CashMovementKind, Icon: typeof Vault) => (
    <button type="button" className="btn btn-secondary" onClick={() => onWindow({ kind: 'movement', movement })}>
      <Icon size={16} aria-hidden /> {MOVEMENT_TITLES[movement]}
    </button>
  );
  return (
    <div className="card sh-card">
      <h3 className="card-title">
        <Wallet size={18} aria-hidden /> Your shift is open
      </h3>
      <dl className="sh-facts">
        <dt>Opened</dt>
        <dd>{shownTime(shift.opened_at)}</dd>
        <dt>Float</dt>
        <dd>{formatMoney(shift.opening_float)}</dd>
      </dl>
      <div className="sh-actions">
        {button('pay_in', ArrowDownToLine)}
        {button('pay_out', ArrowUpFromLine)}
        {button('drop', Vault)}
        <button type="button" className="btn btn-secondary" onClick={() => void showX()}>
          <FileText size={16} aria-hidden /> X Report
        </button>
        <button type="button" className="btn btn-primary" onClick={() => onWindow({ kind: 'close', shift })}>
          <Lock size={16} aria-hidden /> Close Shift
        </button>
      </div>
      {error && (
        <p className="sh-error" role="alert">
          {error}
        </p>
      )}
      {movements.length > 0 && (
        <div className="sh-table-wrap">
          <table className="data-table sh-table">
            <thead>
              <tr>
                <th>Time</th>
                <th>Kind</th>
                <th className="num">Amount</th>
                <th>Reason</th>
              </tr>
            </thead>
            <tbody>
              {movements.map((m) => (
                <tr key={m.local_uuid}>
                  <td className="nowrap">{shownTime(m.created_at)}</td>
                  <td className="nowrap">{MOVEMENT_TITLES[m.kind]}</td>
                  <td className="num nowrap">{formatMoney(m.amount)}</td>
                  <td className="sh-reason">{m.reason}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

function OtherShiftsCard({ shifts, admin, onWindow }: { shifts: ShiftRow[]; admin: boolean; onWindow: (w: Dialog) => void }) {
  const [error, setError] = useState('');
  if (shifts.length === 0) return null;
  const showX = async (shift: ShiftRow) => {
    const outcome = await xReport(shift.local_uuid);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    const html = outcome.value.html;
    onWindow({ kind: 'report', title: `X Report · ${shift.user_name ?? 'cashier'}`, html, print: () => void printShiftDocument(html) });
  };
  return (
    <div className="card sh-card">
      <h3 className="card-title">
        <Wallet size={18} aria-hidden /> Other shifts open on this till
      </h3>
      <div className="sh-table-wrap">
        <table className="data-table sh-table">
          <thead>
            <tr>
              <th>Cashier</th>
              <th>Opened</th>
              {admin && <th className="num">Float</th>}
              {admin && <th aria-label="Actions" />}
            </tr>
          </thead>
          <tbody>
            {shifts.map((s) => (
              <tr key={s.local_uuid}>
                <td>{s.user_name ?? `User ${s.user_id}`}</td>
                <td className="nowrap">{shownTime(s.opened_at)}</td>
                {admin && <td className="num nowrap">{formatMoney(s.opening_float)}</td>}
                {admin && (
                  <td className="sh-row-actions">
                    <button type="button" className="tw-button" onClick={() => void showX(s)}>
                      X Report
                    </button>
                    <button type="button" className="tw-button" onClick={() => onWindow({ kind: 'close', shift: s })}>
                      Close
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {!admin && <p className="sh-hint">Only the cashier, or an administrator, can read or close these shifts.</p>}
      {error && (
        <p className="sh-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function RuleCard() {
  const requireShift = useStore((s) => s.requireShift);
  const [error, setError] = useState('');
  const toggle = async () => {
    const outcome = await setRequireShift(!requireShift);
    setError(outcome.ok ? '' : outcome.message);
  };
  return (
    <div className="card sh-card">
      <h3 className="card-title">
        <ShieldCheck size={18} aria-hidden /> Selling without a shift
      </h3>
      <label className="sh-switch">
        <input type="checkbox" checked={requireShift} onChange={() => void toggle()} />
        <span>Require an open shift to sell on this till (the checkout refuses sales and returns until the cashier opens a shift)</span>
      </label>
      {error && (
        <p className="sh-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function ZReportsCard({ onWindow }: { onWindow: (w: Dialog) => void }) {
  const reports = useStore((s) => s.zReports);
  const [error, setError] = useState('');
  const show = async (uuid: string) => {
    const outcome = await zReportDocument(uuid);
    if (!outcome.ok) {
      setError(outcome.message);
      return;
    }
    onWindow({ kind: 'report', title: `Z Report No. ${outcome.value.report.z_number}`, html: outcome.value.html, print: () => void reprintZReport(uuid) });
  };
  const print = async (uuid: string) => {
    const outcome = await reprintZReport(uuid);
    setError(outcome.ok ? '' : outcome.message);
  };
  return (
    <div className="card sh-card">
      <h3 className="card-title">
        <FileText size={18} aria-hidden /> Z reports of this till
      </h3>
      {reports.length === 0 ? (
        <p className="sh-hint">No shift has been closed on this till yet.</p>
      ) : (
        <div className="sh-table-wrap">
          <table className="data-table sh-table">
            <thead>
              <tr>
                <th>No.</th>
                <th>Cashier</th>
                <th>Closed</th>
                <th className="num">Expected</th>
                <th className="num">Counted</th>
                <th>Over / short</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {reports.map((r) => (
                <tr key={r.local_uuid}>
                  <td>{r.z_number}</td>
                  <td>{r.user_name ?? `User ${r.user_id}`}</td>
                  <td className="nowrap">{shownTime(r.closed_at)}</td>
                  {r.visible ? (
                    <>
                      <td className="num nowrap">{formatMoney(r.expected_cash)}</td>
                      <td className="num nowrap">{formatMoney(r.counted_cash)}</td>
                      <td className={`nowrap ${Number(r.over_short) < 0 ? 'text-danger' : Number(r.over_short) > 0 ? 'text-warning' : 'text-success'}`}>
                        {Number(r.over_short) === 0 ? 'balanced' : `${Number(r.over_short) < 0 ? 'short' : 'over'} ${formatMoney(Math.abs(Number(r.over_short)))}`}
                      </td>
                      <td className="sh-row-actions">
                        <button type="button" className="tw-button" onClick={() => void show(r.local_uuid)}>
                          View
                        </button>
                        <button type="button" className="tw-button" aria-label={`Print Z report ${r.z_number} again`} onClick={() => void print(r.local_uuid)}>
                          <Printer size={16} aria-hidden />
                        </button>
                      </td>
                    </>
                  ) : (
                    <td colSpan={4} className="muted">
                      Another cashier&rsquo;s counts
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {error && (
        <p className="sh-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function ShiftsPage() {
  const user = useStore((s) => s.user);
  const myShift = useStore((s) => s.myShift);
  const openShifts = useStore((s) => s.openShifts);
  const loading = useStore((s) => s.shiftsLoading);
  const loadedFor = useStore((s) => s.shiftsFor);
  const loadError = useStore((s) => s.shiftsError);
  const closeRequest = useStore((s) => s.shiftCloseRequest);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const admin = isAdministrator(user);
  const userId = user?.id;

  useEffect(() => {
    void loadShifts();
  }, [userId]);

  const others = openShifts.filter((s) => String(s.user_id) !== String(userId));
  const ready = loadedFor !== '' && loadedFor === String(userId ?? '');

  return (
    <section className="page shifts-page">
      <header className="page-header-card">
        <div className="page-header-icon">
          <Wallet size={24} aria-hidden />
        </div>
        <div>
          <h2>Cash Drawer Shifts</h2>
          <p>Count the float, record cash in and out, and close with a blind count and a numbered Z report.</p>
        </div>
      </header>
      {/* Nothing of another person's shifts shows while this person's are read. */}
      {!ready ? (
        <div className="card sh-card">
          {loadError && !loading ? (
            <>
              <p className="sh-error" role="alert">
                Shifts could not be loaded: {loadError}
              </p>
              <div className="sh-form-actions">
                <button type="button" className="btn btn-secondary" onClick={() => void loadShifts()}>
                  Try again
                </button>
              </div>
            </>
          ) : (
            <p className="sh-hint">Loading shifts…</p>
          )}
        </div>
      ) : (
        <>
          {myShift ? <MyShiftCard shift={myShift} onWindow={setDialog} /> : <OpenShiftCard others={others} />}
          <OtherShiftsCard shifts={others} admin={admin} onWindow={setDialog} />
          {admin && <RuleCard />}
          <ZReportsCard onWindow={setDialog} />
          {admin && <BranchZReportsCard />}
        </>
      )}
      {dialog?.kind === 'movement' && <MovementWindow kind={dialog.movement} shiftUuid={dialog.shiftUuid} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'close' && (
        <CloseShiftWindow shift={dialog.shift} onClose={() => setDialog(null)} onPrint={(uuid) => void reprintZReport(uuid)} />
      )}
      {closeRequest && !dialog && (
        // "Close shift now" at sign-out lands here with the count window open.
        <CloseShiftWindow shift={closeRequest} onClose={() => store().setShiftCloseRequest(null)} onPrint={(uuid) => void reprintZReport(uuid)} />
      )}
      {dialog?.kind === 'report' && <ReportWindow title={dialog.title} html={dialog.html} onPrint={dialog.print} onClose={() => setDialog(null)} />}
    </section>
  );
}
