/**
 * The Audit Log page over the real side file: newest first, the filters by
 * day, person and kind, no way to change an entry, and nothing for a cashier.
 */
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { getTillDatabase } from '../../data/tillFile';
import { resetStoreForTests, useStore } from '../../state';
import { AUDIT_ADMIN_ONLY, loadAuditLog } from '../../state/actions/auditLog';
import { useTill } from '../../test-support/till';
import { AuditLogPage } from './AuditLogPage';

useTill({ quiet: true });

const ADMIN = { id: 1, name: 'Ada Admin', usertype: 'admin' };
const CASHIER = { id: 2, name: 'Cas Cashier', usertype: 'cashier' };

/** [uuid, user id, user name, kind, summary, created_at] */
const ENTRIES: Array<[string, number | null, string | null, string, string, string]> = [
  ['a1', 2, 'Cas Cashier', 'line_discount', 'Discount on Rice', '2026-12-01T09:00:00.000Z'],
  ['a2', 2, 'Cas Cashier', 'cart_cleared', 'Cart cleared with 2 lines', '2026-12-02T10:00:00.000Z'],
  ['a3', 1, 'Ada Admin', 'backup_restored', 'Restored the database', '2026-12-03T11:00:00.000Z'],
  ['a4', null, null, 'sign_in_failed', 'Sign-in refused for "cas"', '2026-12-03T12:00:00.000Z'],
  ['a5', 2, 'Cas Cashier', 'line_discount', 'Discount on Beans', '2026-12-04T08:00:00.000Z'],
];

beforeEach(async () => {
  resetStoreForTests();
  const side = await getTillDatabase();
  await side.execute('DELETE FROM audit_entries');
  for (const [uuid, userId, userName, kind, summary, at] of ENTRIES) {
    await side.execute(
      'INSERT INTO audit_entries (local_uuid, till_uuid, business_id, branch_id, user_id, user_name, kind, summary, details, created_at, sync_status) ' +
        "VALUES (?, 'till-1', 1, 1, ?, ?, ?, ?, ?, ?, 0)",
      [uuid, userId, userName, kind, summary, JSON.stringify({ note: `about ${uuid}` }), at],
    );
  }
});

const shown = () => within(screen.getByRole('list', { name: 'Audit entries' })).queryAllByRole('listitem').map((li) => li.querySelector('.audit-summary')?.textContent);

describe('an administrator', () => {
  beforeEach(() => useStore.setState({ user: ADMIN }));

  it('sees every entry newest first, with who and the details, and nothing to change or remove one', async () => {
    render(<AuditLogPage />);
    await waitFor(() => expect(shown()).toEqual(['Discount on Beans', 'Sign-in refused for "cas"', 'Restored the database', 'Cart cleared with 2 lines', 'Discount on Rice']));
    expect(screen.getByText('5 entries')).toBeInTheDocument();
    const list = screen.getByRole('list', { name: 'Audit entries' });
    expect(within(list).getByText('Nobody signed in')).toBeInTheDocument();
    expect(within(list).getByText('about a5')).toBeInTheDocument();
    expect(within(list).queryAllByRole('button')).toEqual([]);
  });

  it.each<[string, Record<string, string>, string[]]>([
    ['from a day', { From: '2026-12-03' }, ['Discount on Beans', 'Sign-in refused for "cas"', 'Restored the database']],
    ['up to a day', { To: '2026-12-02' }, ['Cart cleared with 2 lines', 'Discount on Rice']],
    ['one day', { From: '2026-12-03', To: '2026-12-03' }, ['Sign-in refused for "cas"', 'Restored the database']],
    ['a person', { User: '2' }, ['Discount on Beans', 'Cart cleared with 2 lines', 'Discount on Rice']],
    ['a kind', { Kind: 'line_discount' }, ['Discount on Beans', 'Discount on Rice']],
    ['a person and a kind', { User: '2', Kind: 'cart_cleared' }, ['Cart cleared with 2 lines']],
    ['a kind nobody did on those days', { Kind: 'backup_restored', To: '2026-12-02' }, []],
  ])('filters by %s', async (_name, typed, expected) => {
    const user = userEvent.setup();
    render(<AuditLogPage />);
    await waitFor(() => expect(shown()).toHaveLength(5));
    for (const [label, value] of Object.entries(typed)) {
      const field = screen.getByLabelText(label);
      if (field.tagName === 'SELECT') await user.selectOptions(field, value);
      else await user.type(field, value);
    }
    if (expected.length === 0) expect(await screen.findByText('No entries match the filter.')).toBeInTheDocument();
    else await waitFor(() => expect(shown()).toEqual(expected));
    await user.click(screen.getByRole('button', { name: 'Clear filters' }));
    await waitFor(() => expect(shown()).toHaveLength(5));
  });

  it('offers the people the log names, and refuses a start day after the end day without reading', async () => {
    const user = userEvent.setup();
    render(<AuditLogPage />);
    await waitFor(() => expect(shown()).toHaveLength(5));
    const people = within(screen.getByLabelText('User')).getAllByRole('option').map((o) => o.textContent);
    expect(people).toEqual(['Everybody', 'Ada Admin', 'Cas Cashier']);
    await user.type(screen.getByLabelText('From'), '2026-12-04');
    await user.type(screen.getByLabelText('To'), '2026-12-01');
    expect(await screen.findByRole('alert')).toHaveTextContent('The start day is after the end day.');
    expect(shown()).toEqual(['Discount on Beans']);
  });
});

describe('a cashier', () => {
  beforeEach(() => useStore.setState({ user: CASHIER }));

  it('is refused by the store and shown no entry', async () => {
    expect(await loadAuditLog({})).toEqual({ ok: false, message: AUDIT_ADMIN_ONLY });
    render(<AuditLogPage />);
    expect(screen.getByRole('alert')).toHaveTextContent('Only an administrator can read the audit log.');
    expect(screen.queryByText('Discount on Beans')).not.toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'Audit entries' })).not.toBeInTheDocument();
  });
});
