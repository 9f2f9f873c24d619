/**
 * The branch's Z reports of every till on an administrator's Shifts page,
 * read from the real reference cloud after a download (real SQL plug-in for
 * the till): each till's reports with cashier, times, expected, counted and
 * over or short; nothing for a cashier; a cloud without the route says so.
 */
import { render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTillUuid } from '../../data/tillFile';
import { ApiService, configureApiTransportForTests } from '../../sync/apiService';
import { resetSyncEngineForTests, syncEngine } from '../../sync/syncService';
import { startCaptureServer, type CaptureServer } from '../../test-support/captureServer';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { useTill } from '../../test-support/till';
import { resetStoreForTests, store, useStore, type SessionUser } from '../../state';
import { BRANCH_REPORTS_ADMIN_ONLY, BRANCH_REPORTS_NOT_OFFERED, refreshBranchZReports, useBranchZReports } from '../../state/actions/branchShifts';
import { subscribeToEngine } from '../../state/engineEvents';
import { BranchZReportsCard, overShortText } from './BranchZReportsCard';
import { ShiftsPage } from './ShiftsPage';

let cloud: CloudServer;
let capture: CaptureServer;
let unsubscribe: (() => void) | null = null;
const tokens: Record<string, string> = {};
const users: Record<string, SessionUser> = {};
let branch: number;
let thisTill: string;

useTill({ quiet: true });
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => true });
  [cloud, capture] = await Promise.all([startCloudServer({ seed: true, testHooks: true }), startCaptureServer()]);
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  for (const who of ['admin', 'cashier']) {
    const answer = (await ApiService.login(`${who}@mamankechi.ng`, cloud.demoPassword)) as { data: { tokens: { accessToken: string }; user: SessionUser } };
    tokens[who] = answer.data.tokens.accessToken;
    users[who] = answer.data.user;
  }
  branch = Number(users.cashier.branch_id);
  thisTill = await getTillUuid();
  // Two tills of the branch closed a shift each: this one (the cashier's, short) and another (the administrator's, over).
  const closed = (uuid: string, till: string, user: SessionUser, z: number, overShort: number, closedAt: string) => ({
    shift: {
      local_uuid: `shift-${uuid}`, till_uuid: till, branch_id: branch, user_id: user.id, user_name: user.name, status: 'closed',
      opened_at: '2026-12-01T08:00:00.000Z', opening_float: 5000, closed_at: closedAt, counted_cash: 10000 + overShort,
      expected_cash: 10000, over_short: overShort, z_number: z, updated_at: closedAt,
    },
    report: {
      local_uuid: `z-${uuid}`, till_uuid: till, z_number: z, shift_local_uuid: `shift-${uuid}`, branch_id: branch, user_id: user.id,
      user_name: user.name, opened_at: '2026-12-01T08:00:00.000Z', closed_at: closedAt, opening_float: 5000, expected_cash: 10000,
      counted_cash: 10000 + overShort, over_short: overShort, figures: { sales: 5000 },
    },
  });
  for (const [who, till, z, overShort, closedAt] of [
    ['cashier', thisTill, 1, -500, '2026-12-01T17:00:00.000Z'],
    ['admin', 'a1b2c3d4-0000-4000-8000-000000000002', 4, 20, '2026-12-02T17:00:00.000Z'],
  ] as const) {
    const { shift, report } = closed(who, till, users[who], z, overShort, closedAt);
    ApiService.setAuthToken(tokens[who]);
    await ApiService.sendTillRecords('/till/shifts', { shifts: [shift], z_reports: [report] });
  }
}, 60000);
afterAll(async () => {
  configureApiTransportForTests({});
  await Promise.all([cloud?.close(), capture?.close()]);
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  resetSyncEngineForTests();
  useBranchZReports.setState({ reports: [], forKey: '', readAt: '', message: '', loading: false });
  ApiService.setBaseUrl(cloud.baseUrl);
  unsubscribe = subscribeToEngine();
});
afterEach(() => {
  unsubscribe?.();
  vi.restoreAllMocks();
});

function signIn(who: 'admin' | 'cashier'): void {
  ApiService.setAuthToken(tokens[who]);
  useStore.setState({ user: users[who], activeBranch: branch });
}

const rowsShown = () =>
  within(screen.getByRole('table'))
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));

describe('an administrator', () => {
  it('gets the branch’s Z reports of every till after a download, newest first', async () => {
    signIn('admin');
    const read = vi.spyOn(ApiService, 'getTillShifts');
    await syncEngine.initialSync(branch, true);
    await waitFor(() => expect(useBranchZReports.getState().readAt).not.toBe(''));
    expect(read).toHaveBeenCalledWith({ branch_id: branch });
    render(<BranchZReportsCard />);
    const rows = rowsShown();
    expect(rows).toHaveLength(2);
    expect(rows[0].slice(0, 3)).toEqual(['Till a1b2c3d4', '4', users.admin.name]);
    expect(rows[0].slice(5)).toEqual(['₦10,000.00', '₦10,020.00', 'over ₦20.00']);
    expect(rows[1].slice(0, 3)).toEqual(['This till', '1', users.cashier.name]);
    expect(rows[1].slice(5)).toEqual(['₦10,000.00', '₦9,500.00', 'short ₦500.00']);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('sees the section on the Shifts page; a cashier does not, and the store refuses them', async () => {
    signIn('admin');
    const { unmount } = render(<ShiftsPage />);
    expect(await screen.findByText('Z reports of every till in this branch')).toBeInTheDocument();
    await waitFor(() => expect(screen.getAllByText('short ₦500.00').length).toBeGreaterThan(0));
    unmount();

    signIn('cashier');
    useBranchZReports.setState({ reports: [], forKey: '', readAt: '', message: '' });
    render(<ShiftsPage />);
    await screen.findByText('Cash Drawer Shifts');
    expect(screen.queryByText('Z reports of every till in this branch')).not.toBeInTheDocument();
    expect(await refreshBranchZReports(branch)).toBe(false);
    expect(useBranchZReports.getState()).toMatchObject({ reports: [], message: BRANCH_REPORTS_ADMIN_ONLY });
  });

  it('hears from a cloud that does not keep them, and keeps the last list when the cloud cannot be reached', async () => {
    signIn('admin');
    expect(await refreshBranchZReports(branch)).toBe(true);
    expect(useBranchZReports.getState().reports).toHaveLength(2);

    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    expect(await refreshBranchZReports(branch)).toBe(false);
    expect(useBranchZReports.getState().reports).toHaveLength(2);
    expect(useBranchZReports.getState().message).toMatch(/^The Z reports could not be read from the cloud: Unable to connect/);

    ApiService.setBaseUrl(`${capture.origin}/api`);
    capture.answer({ status: 404, body: { success: false, message: 'Not Found' } });
    store().setActiveBranch(branch + 1000);
    render(<BranchZReportsCard />);
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(BRANCH_REPORTS_NOT_OFFERED));
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
  });
});

describe('over or short as shown', () => {
  it.each([
    [-500, 'short ₦500.00', 'text-danger'],
    [20, 'over ₦20.00', 'text-warning'],
    [0, 'balanced', 'text-success'],
    [0.001, 'balanced', 'text-success'],
  ])('%d → %s', (value, text, tone) => {
    expect(overShortText(value)).toEqual({ text, tone });
  });
});
