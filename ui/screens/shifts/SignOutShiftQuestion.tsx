/**
 * The question at log-out when the person's shift is still open: close it
 * now (the Shifts page with the closing count), or keep it open for their
 * next sign-in (another cashier who signs in here opens a shift of their own
 * with a hand-over count).
 */
import { Lock, LogOut } from 'lucide-react';
import { Modal } from '../../components/Modal';
import { formatMoney } from '../../data/money';
import { store, useStore } from '../../state';
import { closeShiftBeforeSignOut, keepShiftOpenAndSignOut } from '../../state/actions/shifts';
import { shownTime } from './shiftTime';
import './shifts.css';

export function SignOutShiftQuestion() {
  const shift = useStore((s) => s.shiftSignOutQuestion);
  if (!shift) return null;
  const cancel = () => store().setShiftSignOutQuestion(null);
  return (
    <Modal
      title="Your shift is still open"
      icon={<Lock size={20} aria-hidden />}
      onClose={cancel}
      className="sh-modal"
      footer={
        <>
          <button type="button" className="tw-button" onClick={cancel}>
            Cancel
          </button>
          <button type="button" className="tw-button" onClick={() => void keepShiftOpenAndSignOut()}>
            <LogOut size={16} aria-hidden /> Keep Open &amp; Log Out
          </button>
          <button type="button" className="tw-button primary" onClick={closeShiftBeforeSignOut}>
            <Lock size={16} aria-hidden /> Close Shift Now
          </button>
        </>
      }
    >
      <p className="sh-hint">
        Opened {shownTime(shift.opened_at)} with a float of {formatMoney(shift.opening_float)}. Close it now with a count of the drawer, or keep it open: it
        stays yours and carries on when you sign in again. Another cashier who signs in here opens a shift of their own with a hand-over count.
      </p>
    </Modal>
  );
}
