import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { invoke } from './bridge';
import { DB_PATH, getDatabase, runSerialized } from './connection';

let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;

beforeAll(async () => {
  bridge = await useRealSqlBridge();
});
afterAll(async () => {
  await bridge?.close();
});

describe('an open that fails', () => {
  it('rejects every waiter with the plug-in error and is tried again by the next call', async () => {
    // A file that is not a database: the plug-in refuses it.
    writeFileSync(join(bridge.configDir, 'tillwise.db'), 'this is not an SQLite file, just some text '.repeat(200));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = getDatabase();
    const second = getDatabase();
    const failure = await first.then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toMatch(/^error returned from database: \(code: 26\) file is not a database$/);
    await expect(second).rejects.toBe(failure);
    expect(errors.mock.calls.some(([text, e]) => text === '[DB] Initialization error:' && e === failure)).toBe(true);

    // A write block asked for while the database cannot open fails and frees the lock.
    await expect(runSerialized(async () => {})).rejects.toBe(
      'error returned from database: (code: 26) file is not a database',
    );

    // The cause goes away: the next call opens afresh and creates the tables.
    await invoke('plugin:sql|close', { db: DB_PATH });
    writeFileSync(join(bridge.configDir, 'tillwise.db'), '');
    const db = await getDatabase();
    const tables = await db.select("SELECT name FROM sqlite_master WHERE type = 'table'");
    expect(tables).toHaveLength(19);
    await expect(runSerialized(async () => {})).resolves.toBeUndefined();
    expect(await getDatabase()).toBe(db);
    errors.mockRestore();
  });
});
