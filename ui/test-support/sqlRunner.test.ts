/**
 * End-to-end checks of the native SQL plug-in through its stdio runner: the
 * same answers and failure texts the window's bridge gives the interface.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { invoke } from '../data/bridge';
import { startSqlRunner, useRealSqlBridge, type SqlRunner } from './sqlRunner';

const DB = 'sqlite:tillwise.db';

describe('sql runner', () => {
  let runner: SqlRunner;
  const exec = (query: string, values: unknown[] = []) =>
    runner.invoke('plugin:sql|execute', { db: DB, query, values });
  const select = (query: string, values: unknown[] = []) =>
    runner.invoke('plugin:sql|select', { db: DB, query, values }) as Promise<Record<string, unknown>[]>;

  beforeAll(async () => {
    runner = await startSqlRunner();
    expect(await runner.invoke('plugin:sql|load', { db: DB })).toBe(DB);
    await exec('CREATE TABLE sales (local_uuid TEXT PRIMARY KEY, total REAL, branch_id INTEGER, note TEXT)');
  });

  afterAll(async () => {
    await runner.close();
  });

  it('creates the database file in the config folder', () => {
    expect(existsSync(path.join(runner.configDir, 'tillwise.db'))).toBe(true);
  });

  it('inserts with bound values and answers [rowsAffected, lastInsertId]', async () => {
    const result = await exec('INSERT INTO sales (local_uuid, total, branch_id, note) VALUES (?, ?, ?, ?)', [
      'a-1', 1500.5, 3, null,
    ]);
    expect(result).toEqual([1, 1]);
  });

  it('returns rows keyed by column name in column order', async () => {
    const rows = await select('SELECT note, branch_id, total, local_uuid FROM sales WHERE local_uuid = ?', ['a-1']);
    expect(rows).toEqual([{ note: null, branch_id: 3, total: 1500.5, local_uuid: 'a-1' }]);
    expect(Object.keys(rows[0]!)).toEqual(['note', 'branch_id', 'total', 'local_uuid']);
  });

  it('matches a whole-number branch given as a number against text and integer rows', async () => {
    await exec('INSERT INTO sales (local_uuid, branch_id) VALUES (?, ?), (?, ?)', ['b-int', 3, 'b-text', '3']);
    const rows = await select(
      "SELECT local_uuid FROM sales WHERE local_uuid LIKE 'b-%' AND CAST(branch_id AS TEXT) = CAST(? AS TEXT) ORDER BY local_uuid",
      [3],
    );
    expect(rows.map((r) => r.local_uuid)).toEqual(['b-int', 'b-text']);
  });

  it('rejects with the engine error as a plain text', async () => {
    await expect(select('SELECT * FROM no_such_table')).rejects.toBe(
      'error returned from database: (code: 1) no such table: no_such_table',
    );
    await expect(exec('INSERT INTO sales (local_uuid) VALUES (?)', ['a-1'])).rejects.toMatch(
      /^error returned from database: \(code: \d+\) UNIQUE constraint failed: sales\.local_uuid$/,
    );
  });

  it('rejects calls for a database that was never loaded', async () => {
    await expect(
      runner.invoke('plugin:sql|select', { db: 'sqlite:other.db', query: 'SELECT 1', values: [] }),
    ).rejects.toBe('database sqlite:other.db not loaded');
  });

  it('keeps a transaction open across separate calls until COMMIT', async () => {
    await exec('BEGIN');
    await exec('INSERT INTO sales (local_uuid, total) VALUES (?, ?)', ['t-1', 10]);
    await exec('INSERT INTO sales (local_uuid, total) VALUES (?, ?)', ['t-2', 20]);
    await exec('COMMIT');
    const rows = await select("SELECT local_uuid FROM sales WHERE local_uuid LIKE 't-%' ORDER BY local_uuid");
    expect(rows).toEqual([{ local_uuid: 't-1' }, { local_uuid: 't-2' }]);
  });

  it('undoes the statements of a block on ROLLBACK, also after a failed statement', async () => {
    await exec('BEGIN');
    await exec('INSERT INTO sales (local_uuid, total) VALUES (?, ?)', ['r-1', 5]);
    await expect(exec('INSERT INTO sales (local_uuid) VALUES (?)', ['r-1'])).rejects.toMatch(/UNIQUE/);
    await exec('ROLLBACK');
    expect(await select("SELECT local_uuid FROM sales WHERE local_uuid LIKE 'r-%'")).toEqual([]);
    // the connection is usable and back in autocommit mode
    await exec('INSERT INTO sales (local_uuid) VALUES (?)', ['r-2']);
    expect(await select("SELECT count(*) AS n FROM sales WHERE local_uuid = 'r-2'")).toEqual([{ n: 1 }]);
  });

  it('answers calls sent together in the order they were sent', async () => {
    const calls = Array.from({ length: 50 }, (_, i) =>
      exec('INSERT INTO sales (local_uuid, total) VALUES (?, ?)', [`o-${String(i).padStart(2, '0')}`, i]),
    );
    const results = (await Promise.all(calls)) as [number, number][];
    const ids = results.map((r) => r[1]);
    expect(ids).toEqual([...ids].sort((a, b) => a - b));
    expect(new Set(ids).size).toBe(50);
  });

  it('refuses a file name that would leave the config folder', async () => {
    await expect(runner.invoke('plugin:sql|load', { db: 'sqlite:../escape.db' })).rejects.toMatch(
      /^invalid database file name/,
    );
  });

  it('fails only the call whose text the runner cannot read', async () => {
    // A lone surrogate has no UTF-8 form; the call must fail, not hang.
    await expect(select('SELECT ? AS v', ['\uD800'])).rejects.toMatch(/^invalid request: /);
    expect(await select('SELECT ? AS v', ['\u20A6'])).toEqual([{ v: '\u20A6' }]);
  });

  it('rejects an unknown command with a text', async () => {
    await expect(runner.invoke('plugin:sql|drop', { db: DB })).rejects.toBe('unknown command: plugin:sql|drop');
  });
});

describe('useRealSqlBridge', () => {
  it('routes the interface bridge to the plug-in until closed', async () => {
    const bridge = await useRealSqlBridge();
    try {
      expect(await invoke('plugin:sql|load', { db: DB })).toBe(DB);
      expect(await invoke('plugin:sql|select', { db: DB, query: 'SELECT 1 AS one, ? AS two', values: ['x'] })).toEqual([
        { one: 1, two: 'x' },
      ]);
    } finally {
      await bridge.close();
    }
    await expect(invoke('plugin:sql|select', { db: DB, query: 'SELECT 1', values: [] })).rejects.toBe(
      'host bridge not available',
    );
  });

  it('rejects pending and later calls once the runner has stopped', async () => {
    const runner = await startSqlRunner();
    await runner.close();
    await expect(runner.invoke('plugin:sql|load', { db: DB })).rejects.toMatch(/^sql runner exited/);
    expect(existsSync(runner.configDir)).toBe(false);
  });
});
