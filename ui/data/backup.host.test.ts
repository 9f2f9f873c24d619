/**
 * The backup commands as the page meets them, through the host runner (the
 * window's bridge without the window: the real SQL plug-in and the real
 * backup code): a backup of the page's database, restores refused with the
 * page's connection left working, and a restore that swaps the file under
 * it.
 */
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { hostRunnerPath, startSqlRunner, type SqlRunner } from '../test-support/sqlRunner';
import { installInvoke } from '../test-support/testInvoke';
import { countOf, exec } from '../test-support/till';
import { listBackups, restoreBackup, takeBackup, type BackupInfo } from './backup';
import { DB_PATH, getDatabase } from './connection';

let runner: SqlRunner;
let scratch: string;
let backup: BackupInfo;

const sell = (key: string) => exec('INSERT INTO sales (local_uuid, total_amount, sync_status) VALUES (?, 100, 0)', [key]);

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  runner = await startSqlRunner({ executable: hostRunnerPath() });
  installInvoke(runner.invoke);
  scratch = await mkdtemp(path.join(tmpdir(), 'tillwise-backup-host-'));
  await getDatabase();
  await sell('sale-1');
  backup = await takeBackup('manual', path.join(scratch, 'stick'));
  await sell('sale-2');
});
afterAll(async () => {
  vi.restoreAllMocks();
  installInvoke(null);
  await runner.close();
  await rm(scratch, { recursive: true, force: true });
});

describe('backups through the host', () => {
  it('takes a named, counted copy of the page database into the chosen folder', () => {
    expect(backup.file).toMatch(new RegExp(`^${scratch}/stick/tillwise-\\d{8}-\\d{6}-\\d{3}-manual\\.db$`));
    expect([backup.kind, backup.sales, backup.unsynced]).toEqual(['manual', 1, 1]);
  });

  it.each(['daily', 'session'] as const)('takes a %s backup, listed under its own kind', async (kind) => {
    const folder = path.join(scratch, `kinds-${kind}`);
    const taken = await takeBackup(kind, folder);
    expect(taken.file).toMatch(new RegExp(`/tillwise-\\d{8}-\\d{6}-\\d{3}-${kind}\\.db$`));
    expect((await listBackups(folder)).backups.map((b) => [b.kind, b.file])).toEqual([[kind, taken.file]]);
  });

  it('refuses a kind it does not know', async () => {
    await expect(takeBackup('weekly' as never, path.join(scratch, 'kinds-other'))).rejects.toMatch('expected "daily", "manual" or "session"');
  });

  it.each([
    ['a file that is not a database', 'random.db', () => Buffer.from('not a till at all'.repeat(300)), /is not a till database/, 'stick'],
    ['a backup cut short', 'cut.db', async () => (await readFile(backup.file)).subarray(0, 4096 + 100), /is incomplete/, 'stick'],
    // The copy of the current database cannot be kept: the folder lies under a plain file.
    ['a sound backup when the current database cannot be kept aside', null, null, /could not keep the current database aside/, 'plain-file/below'],
  ])('%s is refused; the page keeps its database and its connection', async (_label, name, bytes, refusal, folder) => {
    let file = backup.file;
    if (name && bytes) {
      file = path.join(scratch, name);
      await writeFile(file, await bytes());
    }
    await writeFile(path.join(scratch, 'plain-file'), 'a file, not a folder');
    await expect(restoreBackup(file, path.join(scratch, folder))).rejects.toMatch(refusal);
    expect(await countOf('sales')).toBe(2);
  });

  it('a restore swaps the file under the page; the reloaded page opens the backed-up records', async () => {
    const outcome = await restoreBackup(backup.file, path.join(scratch, 'stick'));
    expect(outcome.restored.sales).toBe(1);
    expect(outcome.kept).toMatch(/-before-restore\.db$/);
    // The host closed the page's connection; the page reloads and loads it again.
    await expect(countOf('sales')).rejects.toMatch(/not loaded/);
    await runner.invoke('plugin:sql|load', { db: DB_PATH });
    expect(await countOf('sales')).toBe(1);
  });
});
