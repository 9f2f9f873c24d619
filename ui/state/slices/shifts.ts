/**
 * The till's shifts as the pages show them: the signed-in person's open
 * shift and its pay-ins, pay-outs and drops, the shifts open on this till,
 * the Z reports (with the counts hidden where the person may not see them),
 * whether selling needs an open shift, and the sign-out question about an
 * open shift. The actions that change them are in actions/shifts.ts.
 */
import type { CashMovementRow, ShiftRow } from '../../services/shiftService';
import type { SliceCreator } from '../types';

/** One Z report in the list; the money figures are null when the person may not see them. */
export interface ZReportSummary {
  local_uuid: string;
  z_number: number;
  user_id: number;
  user_name: string | null;
  opened_at: string;
  closed_at: string;
  /** Whether the signed-in person may open, print and see the counts of this report. */
  visible: boolean;
  expected_cash: number | null;
  counted_cash: number | null;
  over_short: number | null;
}

export interface ShiftsSlice {
  /** The user id (as text) the shift state below was loaded for; '' when not loaded. */
  shiftsFor: string;
  shiftsLoading: boolean;
  /** Why the last load failed; '' after a good one. */
  shiftsError: string;
  /** The signed-in person's open shift on this till, or null. */
  myShift: ShiftRow | null;
  /** The pay-ins, pay-outs and drops of that shift. */
  myMovements: CashMovementRow[];
  /** Every shift open on this till (other cashiers' included, for the hand-over). */
  openShifts: ShiftRow[];
  zReports: ZReportSummary[];
  /** Whether this till refuses to sell until the cashier has opened a shift. */
  requireShift: boolean;
  /** The open shift a sign-out asks about, or null when no question is open. */
  shiftSignOutQuestion: ShiftRow | null;
  /** A shift whose closing count window is open on the Shifts page because "Close shift now" was chosen at sign-out. */
  shiftCloseRequest: ShiftRow | null;
  setShiftSignOutQuestion: (shift: ShiftRow | null) => void;
  setShiftCloseRequest: (shift: ShiftRow | null) => void;
}

export const INITIAL_SHIFT_STATE = {
  shiftsFor: '',
  shiftsLoading: false,
  shiftsError: '',
  myShift: null,
  myMovements: [],
  openShifts: [],
  zReports: [],
  requireShift: false,
  shiftSignOutQuestion: null,
  shiftCloseRequest: null,
} satisfies Partial<ShiftsSlice>;

export const createShiftsSlice: SliceCreator<ShiftsSlice> = (set) => ({
  ...INITIAL_SHIFT_STATE,
  setShiftSignOutQuestion: (shiftSignOutQuestion) => set({ shiftSignOutQuestion }),
  setShiftCloseRequest: (shiftCloseRequest) => set({ shiftCloseRequest }),
});
