/**
 * The POS page's line about the drawer: shown while the person has no open
 * shift on this till (selling is still allowed unless the owner requires a
 * shift, and then it says so), with the way to open one.
 */
import { LockOpen, TriangleAlert } from 'lucide-react';
import { useEffect } from 'react';
import { store, useStore } from '../../state';
import { ensureShiftsLoaded } from '../../state/actions/shifts';
import './shifts.css';

export function ShiftNotice() {
  const userId = useStore((s) => s.user?.id);
  const loadedFor = useStore((s) => s.shiftsFor);
  const myShift = useStore((s) => s.myShift);
  const requireShift = useStore((s) => s.requireShift);
  useEffect(() => {
    void ensureShiftsLoaded();
  }, [userId]);
  if (loadedFor === '' || loadedFor !== String(userId ?? '') || myShift) return null;
  return (
    <div className={`sh-notice${requireShift ? ' sh-notice-required' : ''}`} role="status">
      <TriangleAlert size={16} aria-hidden />
      <span>{requireShift ? 'No shift open: this till sells only in an open shift.' : 'No shift open: sales are not counted to a cash drawer.'}</span>
      <button type="button" className="link" onClick={() => store().setPage('Shifts')}>
        <LockOpen size={14} aria-hidden /> Open shift
      </button>
    </div>
  );
}
