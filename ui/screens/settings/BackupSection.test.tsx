/**
 * The backup card and the daily schedule, over a test host that answers the
 * backup commands and forwards SQL to the real runner. The card's restores
 * and folder choice are an administrator's; a cashier may only back up.
 */
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackupInfo } from '../../data/backup';
import { installInvoke } from '../../test-support/testInvoke';
import { resetStoreForTests, store, useStore } from '../../state';
import { ADMIN_ONLY, backupWarning } from '../../state/slices/backup';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { BackupSection } from './BackupSection';
import { RELOAD_FALLBACK_MS, restoreChosenFile, restoreFile } from './backup';

const HOUR = 60 * 60 * 1000;
const ADMIN = { id: 1, name: 'Owner', usertype: 'admin' };
const CASHIER = { id: 2, name: 'Ada', usertype: 'cashier' };
let runner: SqlRunner;
let calls: { command: string; args: Record<string, unknown> }[];
let backups: BackupInfo[];
let refuse: string | null;
let failTake: string | null;
let chosen: string | null;

function info(name: string, takenAt: string, kind = 'manual'): BackupInfo {
  return { file: `/bk/${name}`, name, kind, taken_at: takenAt, size: 2048 * 1024, sales: 12, unsynced: 3 };
}

function testHost(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  calls.push({ command, args });
  switch (command) {
    case 'backup_list':
      return Promise.resolve({ folder: (args.folder as string) ?? '/cfg/backups', backups: [...backups] });
    case 'backup_take': {
      if (failTake) return Promise.reject(failTake);
      const b = info(`take-${backups.length}.db`, new Date().toISOString(), args.kind as string);
      backups.unshift(b);
      return Promise.resolve(b);
    }
    case 'backup_restore':
      return refuse ? Promise.reject(refuse) : Promise.resolve({ restored: backups[0], kept: '/bk/before.db' });
    case 'backup_choose_folder':
    case 'backup_choose_file':
      return Promise.resolve(chosen);
    default:
      return runner.invoke(command, args);
  }
}

const commands = (name: string) => calls.filter((c) => c.command === name);

beforeAll(async () => {
  runner = await startSqlRunner();
});
afterAll(async () => {
  installInvoke(null);
  await runner.close();
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  useStore.setState({ user: ADMIN });
  calls = [];
  backups = [info('b1.db', '2026-12-14T10:00:00Z', 'daily')];
  refuse = null;
  failTake = null;
  chosen = null;
  installInvoke(testHost);
});
afterEach(() => {
  store().stopBackupSchedule();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the backup card', () => {
  it('says backups need the desktop program where no host answers', async () => {
    installInvoke((command, args) => (command.startsWith('backup_') ? Promise.reject('host bridge not available') : runner.invoke(command, args)));
    render(<BackupSection />);
    expect(await screen.findByText('Backups need the TillWise desktop program.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Back up now/ })).toBeNull();
  });

  it('shows the last backup, takes one now into the remembered folder', async () => {
    const user = userEvent.setup();
    render(<BackupSection />);
    expect(await screen.findByText(/— b1\.db$/)).toHaveAttribute('title', '/bk/b1.db');
    expect(screen.getByTestId('backup-folder')).toHaveTextContent('/cfg/backups');

    chosen = '/media/usb/tills';
    await user.click(screen.getByRole('button', { name: /Change folder/ }));
    await waitFor(() => expect(screen.getByTestId('backup-folder')).toHaveTextContent('/media/usb/tills'));
    expect(localStorage.getItem('tillwise_backup_folder')).toBe('/media/usb/tills');

    await user.click(screen.getByRole('button', { name: /Back up now/ }));
    await waitFor(() => expect(screen.getByTestId('last-backup')).toHaveTextContent('— take-1.db'));
    expect(commands('backup_take').at(-1)?.args).toEqual({ kind: 'manual', folder: '/media/usb/tills' });
  });

  it('a cancelled folder chooser keeps the folder', async () => {
    const user = userEvent.setup();
    render(<BackupSection />);
    await screen.findByText(/— b1\.db$/);
    await user.click(screen.getByRole('button', { name: /Change folder/ }));
    expect(localStorage.getItem('tillwise_backup_folder')).toBeNull();
    expect(screen.getByTestId('backup-folder')).toHaveTextContent('/cfg/backups');
  });

  it('lists the backups and restores the one confirmed; a refusal shows the host reason', async () => {
    const user = userEvent.setup();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    store().setPendingCount(7);
    render(<BackupSection />);
    await screen.findByText(/— b1\.db$/);
    await user.click(screen.getByRole('button', { name: /Restore from backup/ }));
    const table = await screen.findByRole('table', { name: 'Backups in the folder' });
    const row = within(table).getAllByRole('row')[1];
    expect(row).toHaveTextContent('Daily');
    expect(row).toHaveTextContent('2.0 MB');
    expect(row).toHaveTextContent('12');
    expect(row).toHaveTextContent('3');

    await user.click(within(row).getByRole('button', { name: 'Restore' }));
    expect(confirm).toHaveBeenCalledOnce();
    const question = confirm.mock.calls[0][0] as string;
    expect(question).toMatch(/^Restore the till's records from the backup taken 14 Dec 2026, \d\d:\d\d \(12 sales, 3 records not uploaded\)\?\n\/bk\/b1\.db\n/);
    expect(question).toContain('This till now holds 7 records not yet uploaded to the cloud. The backup replaces them');
    expect(question).toContain('"before-restore" backup (a file named tillwise-…-before-restore.db), in /cfg/backups.');
    expect(commands('backup_restore')).toHaveLength(0);

    confirm.mockReturnValue(true);
    refuse = 'not a TillWise database';
    await user.click(within(row).getByRole('button', { name: 'Restore' }));
    expect(await screen.findByText('Restore refused: not a TillWise database')).toBeInTheDocument();
    expect(commands('backup_restore')[0].args).toEqual({ file: '/bk/b1.db' });
  });

  it('a file from the chooser is restored after confirmation; the page reloads itself when the host does not', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    chosen = '/home/shop/old-till.db';
    const reload = vi.fn();
    expect(await restoreChosenFile({ confirmRestore: () => true, reloadPage: reload })).toBe('');
    expect(commands('backup_restore')[0].args).toEqual({ file: '/home/shop/old-till.db' });
    vi.advanceTimersByTime(RELOAD_FALLBACK_MS - 1);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledOnce();
  });

  it('a refused restore leaves the page as it is: no reload', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    refuse = 'b1.db is damaged and cannot be restored: database disk image is malformed';
    const reload = vi.fn();
    expect(await restoreFile('/bk/b1.db', { confirmRestore: () => true, reloadPage: reload })).toBe(refuse);
    vi.advanceTimersByTime(RELOAD_FALLBACK_MS * 2);
    expect(reload).not.toHaveBeenCalled();
  });


  it('names each kind of backup in the list', async () => {
    const user = userEvent.setup();
    backups = [
      info('s.db', '2026-12-14T18:00:00Z', 'session'),
      info('m.db', '2026-12-14T17:00:00Z', 'manual'),
      info('r.db', '2026-12-14T16:00:00Z', 'before-restore'),
      info('d.db', '2026-12-14T01:00:00Z', 'daily'),
      info('x.db', '2026-12-13T01:00:00Z', ''),
    ];
    render(<BackupSection />);
    await screen.findByText(/— s\.db$/);
    await user.click(screen.getByRole('button', { name: /Restore from backup/ }));
    const table = await screen.findByRole('table', { name: 'Backups in the folder' });
    const kinds = within(table).getAllByRole('row').slice(1).map((r) => r.querySelector('.backup-kind')?.textContent);
    expect(kinds).toEqual(['At sign-out or sync', 'Back up now', 'Before a restore', 'Daily', 'Other file']);
  });

  it('a cashier backs up but sees no restore and no folder choice; the store refuses both', async () => {
    const user = userEvent.setup();
    useStore.setState({ user: CASHIER });
    render(<BackupSection />);
    await screen.findByText(/— b1\.db$/);
    expect(screen.getByText(/Restoring a backup and choosing the backup folder are for an administrator\./)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Restore from backup/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Change folder/ })).toBeNull();
    expect(screen.queryByRole('table', { name: 'Backups in the folder' })).toBeNull();
    await user.click(screen.getByRole('button', { name: /Back up now/ }));
    await waitFor(() => expect(commands('backup_take')).toHaveLength(1));

    chosen = '/media/usb/elsewhere';
    expect(await store().restoreFromBackup('/bk/b1.db')).toEqual({ ok: false, message: ADMIN_ONLY.restore });
    expect(await store().changeBackupFolder()).toBe(false);
    expect(await store().pickBackupFile()).toBeNull();
    expect(commands('backup_restore')).toHaveLength(0);
    expect(commands('backup_choose_folder')).toHaveLength(0);
    expect(commands('backup_choose_file')).toHaveLength(0);
    expect(localStorage.getItem('tillwise_backup_folder')).toBeNull();
  });
});

describe('the daily schedule', () => {
  const now = Date.parse('2026-12-15T12:00:00Z');
  const ago = (hours: number) => new Date(now - hours * HOUR).toISOString();
  it.each([
    ['a daily backup two hours old (same day)', [info('a.db', ago(2), 'daily')], false],
    ['a daily backup taken just after midnight', [info('a.db', ago(11.9), 'daily')], false],
    ['a daily backup 13 hours old (the day before)', [info('a.db', ago(13), 'daily')], true],
    ['sign-out and manual backups today, the daily one yesterday', [info('s.db', ago(1), 'session'), info('m.db', ago(2)), info('d.db', ago(25), 'daily')], true],
    ['no backup at all', [], true],
  ])('%s → daily backup taken: %s', async (_label, existing, taken) => {
    backups = existing;
    await store().backUpIfDue(now);
    expect(commands('backup_take').map((c) => c.args.kind)).toEqual(taken ? ['daily'] : []);
  });

  it('warns when the folder cannot be written, and when the last backup is over two days old', async () => {
    failTake = 'backup folder is not writable: /media/usb/tills';
    backups = [];
    await store().backUpIfDue(now);
    expect(backupWarning(store())).toBe('Last backup failed: backup folder is not writable: /media/usb/tills');

    resetStoreForTests();
    failTake = null;
    calls = [];
    backups = [info('old.db', new Date(Date.now() - 50 * HOUR).toISOString())];
    await store().loadBackups();
    expect(backupWarning(store())).toBe('No backup for more than two days');
    await store().backUpIfDue();
    expect(commands('backup_take')).toHaveLength(1);
    expect(backupWarning(store())).toBe('');
  });

  it('starting the schedule takes a due backup at once', async () => {
    backups = [];
    store().startBackupSchedule();
    await waitFor(() => expect(commands('backup_take')).toHaveLength(1));
  });
});
