/** The till's side file through the real SQL plug-in: its own file, tables and write lock, and the till's id. */
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { getDatabase, runSerialized } from './connection';
import { getTillDatabase, getTillUuid, runTillSerialized } from './tillFile';

let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  bridge = await useRealSqlBridge();
});
afterAll(async () => {
  await bridge?.close();
});

describe('the side file', () => {
  it('is its own file beside the till database, and the till database keeps only its own tables', async () => {
    const side = await getTillDatabase();
    const main = await getDatabase();
    expect(existsSync(join(bridge.configDir, 'tillwise-till.db'))).toBe(true);
    const names = (db: typeof side) => db.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    expect((await names(side)).map((r) => r.name)).toContain('till_identity');
    const mainTables = (await names(main)).map((r) => r.name);
    expect(mainTables).not.toContain('till_identity');
    expect(mainTables).toHaveLength(19);
    expect((await side.select<{ journal_mode: string }>('PRAGMA journal_mode'))[0].journal_mode).toBe('wal');
  });

  it('rolls a failed block back and lets blocks of the two files run side by side', async () => {
    const side = await getTillDatabase();
    await side.execute('CREATE TABLE IF NOT EXISTS probe (n INTEGER)');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(
      runTillSerialized(async () => {
        await side.execute('INSERT INTO probe (n) VALUES (1)');
        throw new Error('stop');
      }),
    ).rejects.toThrow('stop');
    expect(await side.select('SELECT n FROM probe')).toEqual([]);

    // A block held open on the till database does not hold up the side file.
    let release!: () => void;
    const held = runSerialized(() => new Promise<void>((resolve) => (release = resolve)));
    await runTillSerialized(async () => {
      await side.execute('INSERT INTO probe (n) VALUES (2)');
    });
    release();
    await held;
    expect(await side.select('SELECT n FROM probe')).toEqual([{ n: 2 }]);
  });

  it('gives the till one id, made once and the same on every later ask', async () => {
    const [a, b] = await Promise.all([getTillUuid(), getTillUuid()]);
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(b).toBe(a);
    const side = await getTillDatabase();
    expect(await side.select('SELECT till_uuid FROM till_identity')).toEqual([{ till_uuid: a }]);
  });
});
