/**
 * The branch's Z reports from every till, as the cloud keeps them (GET
 * "/till/shifts"): read for an administrator after each download of the
 * branch and on demand from the Shifts page. Anybody else is refused here
 * (the cloud would give them only their own). What was read belongs to the
 * administrator and the branch it was read for; the page shows nothing read
 * for another.
 */
import { create } from 'zustand';
import { failureText } from '../../data/failure';
import { getTillUuid } from '../../data/tillFile';
import { ApiService } from '../../sync/apiService';
import type { BranchId } from '../../sync/syncService';
import { isAdministrator } from '../cashierAllows';
import { sessionGuard } from '../session/generation';
import { store } from '..';

/** One Z report of the branch as the cloud lists it. */
export interface BranchZReport {
  local_uuid: string;
  till_uuid: string;
  z_number: number;
  shift_local_uuid: string;
  branch_id: number;
  user_id: number;
  user_name: string | null;
  closed_by_user_id: number | null;
  closed_by_name: string | null;
  opened_at: string;
  closed_at: string;
  opening_float: number;
  expected_cash: number;
  counted_cash: number;
  over_short: number;
}

export const BRANCH_REPORTS_ADMIN_ONLY = 'Only an administrator can read the Z reports of every till.';
export const BRANCH_REPORTS_NOT_OFFERED = 'This cloud does not keep the tills’ Z reports yet.';

interface BranchZReportsView {
  reports: BranchZReport[];
  /** Whose and which branch's list this is ("" before the first read). */
  forKey: string;
  /** When the list was read (ISO 8601), or ''. */
  readAt: string;
  /** This till's own id, to mark its reports. */
  thisTill: string;
  loading: boolean;
  /** Why the last read brought nothing new ('' after a good one); the last list stays. */
  message: string;
}

export const useBranchZReports = create<BranchZReportsView>()(() => ({
  reports: [],
  forKey: '',
  readAt: '',
  thisTill: '',
  loading: false,
  message: '',
}));

/** The key a list is read for: the administrator and the branch. */
export function branchReportsKey(userId: unknown, branch: unknown): string {
  return `${String(userId ?? '')}@${String(branch ?? '')}`;
}

function asReports(data: unknown): BranchZReport[] {
  const list = (data as { z_reports?: unknown } | null)?.z_reports;
  return Array.isArray(list) ? (list.filter((r) => r && typeof r === 'object' && typeof (r as BranchZReport).local_uuid === 'string') as BranchZReport[]) : [];
}

/**
 * Reads the branch's Z reports from the cloud for the signed-in
 * administrator (the active branch when none is given). Never throws; a
 * failure keeps the last list and says why. Answers whether a list was read.
 */
export async function refreshBranchZReports(branch: BranchId | string | number = store().activeBranch): Promise<boolean> {
  const { user } = store();
  if (!isAdministrator(user)) {
    useBranchZReports.setState({ message: BRANCH_REPORTS_ADMIN_ONLY });
    return false;
  }
  const live = sessionGuard();
  const key = branchReportsKey(user?.id, branch);
  // A message about another administrator's or branch's list does not stand for this one.
  useBranchZReports.setState(useBranchZReports.getState().forKey === key ? { loading: true } : { loading: true, message: '' });
  try {
    const [answer, thisTill] = await Promise.all([
      ApiService.getTillShifts({ branch_id: branch === '' || branch === null ? null : branch }),
      getTillUuid().catch(() => ''),
    ]);
    if (!live()) return false;
    if (answer && answer.success === true) {
      useBranchZReports.setState({ reports: asReports(answer.data), forKey: key, readAt: new Date().toISOString(), thisTill, loading: false, message: '' });
      return true;
    }
    failed(key, typeof answer?.message === 'string' && answer.message !== '' ? answer.message : 'Invalid response from server');
    return false;
  } catch (error) {
    if (!live()) return false;
    const status = (error as { status?: unknown } | null)?.status;
    failed(key, status === 404 ? BRANCH_REPORTS_NOT_OFFERED : failureText(error));
    return false;
  }
}

/** Keeps the last list of the same administrator and branch, drops any other, and says why the read failed. */
function failed(key: string, why: string): void {
  const message = why === BRANCH_REPORTS_NOT_OFFERED ? why : `The Z reports could not be read from the cloud: ${why}`;
  const kept = useBranchZReports.getState().forKey === key;
  useBranchZReports.setState(kept ? { loading: false, message } : { reports: [], forKey: key, readAt: '', loading: false, message });
}
