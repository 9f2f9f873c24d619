import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { invoke } from './bridge';
import { getDatabase, runSerialized, runSerializedBatch, WriteLock } from './connection';

// Count the bridge calls while still sending each one to the real plug-in.
vi.mock('./bridge', async (importOriginal) => {
  const real = await importOriginal<typeof import('./bridge')>();
  return { ...real, invoke: vi.fn(real.invoke) };
});

let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;

beforeAll(async () => {
  bridge = await useRealSqlBridge();
});
afterAll(async () => {
  await bridge?.close();
});

const calls = (command: string) => vi.mocked(invoke).mock.calls.filter(([c]) => c === command);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const count = async (table = 'lock_probe') => {
  const db = await getDatabase();
  const [row] = await db.select<{ n: number }>(`SELECT COUNT(*) as n FROM ${table}`);
  return row.n;
};

describe('getDatabase', () => {
  it('opens once for ten callers that arrive during the open', async () => {
    const log = vi.spyOn(console, 'log');
    const handles = await Promise.all(Array.from({ length: 10 }, () => getDatabase()));
    expect(new Set(handles).size).toBe(1);
    expect(calls('plugin:sql|load')).toEqual([['plugin:sql|load', { db: 'sqlite:tillwise.db' }]]);
    const lines = log.mock.calls.map((args) => args.join(' '));
    expect(lines.filter((l) => l === '[DB] Loading database: sqlite:tillwise.db')).toHaveLength(1);
    expect(lines.filter((l) => l === '[DB] Verifying schemas...')).toHaveLength(1);
    expect(await getDatabase()).toBe(handles[0]);
    expect(calls('plugin:sql|load')).toHaveLength(1);
    log.mockRestore();
  });

  it('tunes the connection: write-ahead logging and a 15 s busy timeout', async () => {
    const db = await getDatabase();
    expect(await db.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    expect(await db.select('PRAGMA busy_timeout')).toEqual([{ timeout: 15000 }]);
    expect(await db.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
  });
});

describe('runSerialized', () => {
  beforeAll(async () => {
    await runSerialized(async () => {
      const db = await getDatabase();
      await db.execute('CREATE TABLE lock_probe (id INTEGER PRIMARY KEY, tag TEXT)');
    });
  });

  it('runs blocks in the order they asked, one at a time, and a failure does not stop the next', async () => {
    const events: string[] = [];
    const block = (name: string, ms: number, fail = false) => async () => {
      events.push(`${name} start`);
      await sleep(ms);
      if (fail) throw new Error(`${name} broke`);
      events.push(`${name} end`);
    };
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const a = runSerialized(block('A', 40));
    const b = runSerialized(block('B', 5, true));
    const c = runSerialized(block('C', 0));
    await expect(a).resolves.toBeUndefined();
    await expect(b).rejects.toThrow('B broke');
    await expect(c).resolves.toBeUndefined();
    expect(events).toEqual(['A start', 'A end', 'B start', 'C start', 'C end']);
    const failure = errors.mock.calls.find(([text]) => text === '[DB] Serialized write block failed:');
    expect(failure?.[1]).toBeInstanceOf(Error);
    expect((failure?.[1] as Error).message).toBe('B broke');
    errors.mockRestore();
  });

  it('resolves with nothing even when the block returns a value', async () => {
    await expect(runSerialized(async () => 42)).resolves.toBeUndefined();
  });

  it('keeps two blocks from interleaving their statements', async () => {
    const seen: number[] = [];
    const db = await getDatabase();
    const first = runSerialized(async () => {
      await db.execute("INSERT INTO lock_probe (tag) VALUES ('x1')");
      await sleep(20);
      await db.execute("INSERT INTO lock_probe (tag) VALUES ('x2')");
    });
    const second = runSerialized(async () => {
      const [row] = await db.select<{ n: number }>("SELECT COUNT(*) as n FROM lock_probe WHERE tag LIKE 'x%'");
      seen.push(row.n);
    });
    await Promise.all([first, second]);
    expect(seen).toEqual([2]);
  });

  /** A block that has inserted a row tagged `tag` and holds the lock until `finish` is called. */
  async function heldBlock(tag: string): Promise<{ finish: () => Promise<void> }> {
    const db = await getDatabase();
    let releaseBlock!: () => void;
    const held = new Promise<void>((resolve) => {
      releaseBlock = resolve;
    });
    const block = runSerialized(async () => {
      await db.execute('INSERT INTO lock_probe (tag) VALUES (?)', [tag]);
      await held;
    });
    await sleep(10);
    return {
      finish: async () => {
        releaseBlock();
        await block;
      },
    };
  }

  it('lets reads through while a block holds the lock', async () => {
    const db = await getDatabase();
    const block = await heldBlock('pending');
    // The read runs on the same connection, so it sees the block's work so far.
    const seen = await db.select<{ n: number }>("SELECT COUNT(*) as n FROM lock_probe WHERE tag = 'pending'");
    expect(seen).toEqual([{ n: 1 }]);
    await block.finish();
  });

  it('answers a read beside a held block from committed rows only, and sees the block once it commits', async () => {
    const db = await getDatabase();
    const block = await heldBlock('unread');
    const pending = "SELECT COUNT(*) as n FROM lock_probe WHERE tag = 'unread'";
    expect(await db.read([{ query: pending }, { query: 'SELECT ? AS echo', values: ['x'] }])).toEqual([[{ n: 0 }], [{ echo: 'x' }]]);
    await block.finish();
    expect(await db.read([{ query: pending }])).toEqual([[{ n: 1 }]]);
  });

  it('refuses a read that would write, naming the statement, and changes nothing', async () => {
    const db = await getDatabase();
    const before = await count();
    const failures: Array<{ index: number }> = [];
    await expect(
      db.read([{ query: 'SELECT 1' }, { query: "INSERT INTO lock_probe (tag) VALUES ('written')" }], (f) => failures.push(f)),
    ).rejects.toMatch(/a read may only read/);
    expect(failures.map((f) => f.index)).toEqual([1]);
    expect(await count()).toBe(before);
  });

  it('rolls back every statement of a failed block, releases the lock and lets the next block commit', async () => {
    const before = await count();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const db = await getDatabase();
    const failing = runSerialized(async () => {
      await db.execute("INSERT INTO lock_probe (id, tag) VALUES (500, 'first')");
      await db.execute("INSERT INTO lock_probe (id, tag) VALUES (501, 'second')");
      await db.execute("INSERT INTO lock_probe (id, tag) VALUES (500, 'third clashes')");
    });
    const next = runSerialized(async () => {
      await db.execute("INSERT INTO lock_probe (id, tag) VALUES (600, 'next')");
    });
    const error = await failing.then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toMatch(/^error returned from database: \(code: \d+\) UNIQUE constraint failed: lock_probe\.id$/);
    await expect(next).resolves.toBeUndefined();
    const tags = await db.select<{ id: number; tag: string }>('SELECT id, tag FROM lock_probe WHERE id >= 500 ORDER BY id');
    expect(tags).toEqual([{ id: 600, tag: 'next' }]);
    expect(await count()).toBe(before + 1);
    expect(errors.mock.calls.some(([text, e]) => text === '[DB] Serialized write block failed:' && e === error)).toBe(true);
    // The connection is out of the transaction again: a plain BEGIN works.
    await runSerialized(async () => {});
    errors.mockRestore();
  });

  it('rolls back a block that throws after a successful statement', async () => {
    const db = await getDatabase();
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    await expect(
      runSerialized(async () => {
        await db.execute("INSERT INTO lock_probe (id, tag) VALUES (700, 'written')");
        throw new Error('checkout cancelled');
      }),
    ).rejects.toThrow('checkout cancelled');
    expect(await db.select('SELECT * FROM lock_probe WHERE id = 700')).toEqual([]);
  });

  it('wraps each block in BEGIN IMMEDIATE … COMMIT', async () => {
    vi.mocked(invoke).mockClear();
    const db = await getDatabase();
    await runSerialized(async () => {
      await db.execute("INSERT INTO lock_probe (tag) VALUES ('wrapped')");
    });
    const queries = vi.mocked(invoke).mock.calls.map(([, args]) => (args as { query?: string }).query);
    expect(queries).toEqual(['BEGIN IMMEDIATE', "INSERT INTO lock_probe (tag) VALUES ('wrapped')", 'COMMIT']);
  });
});

describe('WriteLock', () => {
  it('lets holders in first come, first served', async () => {
    const lock = new WriteLock();
    const order: number[] = [];
    const holders = [3, 1, 2].map(async (ms, i) => {
      const release = await lock.acquire();
      order.push(i);
      await sleep(ms);
      release();
    });
    await Promise.all(holders);
    expect(order).toEqual([0, 1, 2]);
  });

  it('is free again once every holder released', async () => {
    const lock = new WriteLock();
    (await lock.acquire())();
    const release = await Promise.race([lock.acquire(), sleep(50).then(() => null)]);
    expect(release).toBeTypeOf('function');
  });
});

describe('runSerializedBatch', () => {
  it('sends BEGIN, the statements and COMMIT in one bridge call and answers each statement', async () => {
    const db = await getDatabase();
    await db.execute('CREATE TABLE IF NOT EXISTS batch_probe (id INTEGER PRIMARY KEY, label TEXT NOT NULL)');
    vi.mocked(invoke).mockClear();
    const results = await runSerializedBatch(async (handle) => {
      // Reads inside the block see every committed write.
      const [row] = await handle.select<{ n: number }>('SELECT COUNT(*) as n FROM batch_probe');
      return [
        { query: 'INSERT INTO batch_probe (id, label) VALUES (?, ?)', values: [row.n + 1, 'a'] },
        { query: 'SELECT label FROM batch_probe WHERE id = ?', values: [row.n + 1], select: true },
      ];
    });
    expect(results).toEqual([{ rowsAffected: 1, lastInsertId: 1 }, [{ label: 'a' }]]);
    expect(calls('plugin:sql|batch')).toHaveLength(1);
    expect(calls('plugin:sql|execute')).toHaveLength(0);
    const sent = (calls('plugin:sql|batch')[0][1] as { statements: Array<{ query: string }> }).statements.map((s) => s.query);
    expect(sent[0]).toBe('BEGIN IMMEDIATE');
    expect(sent[sent.length - 1]).toBe('COMMIT');
  });

  it('rolls the whole block back on a failing statement, rejects with its own text and lets the next block in', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    error.mockClear();
    await expect(
      runSerializedBatch(() => [
        { query: 'INSERT INTO batch_probe (id, label) VALUES (?, ?)', values: [100, 'kept?'] },
        { query: 'INSERT INTO batch_probe (id, label) VALUES (?, ?)', values: [101, null] },
      ]),
    ).rejects.toBe('error returned from database: (code: 1299) NOT NULL constraint failed: batch_probe.label');
    expect(error.mock.calls[0][0]).toBe('[DB] Serialized write block failed:');
    expect(error.mock.calls[0][2]).toMatchObject({ index: 2, query: 'INSERT INTO batch_probe (id, label) VALUES (?, ?)' });
    error.mockRestore();
    expect(await count('batch_probe')).toBe(1);
    await runSerializedBatch(() => [{ query: 'INSERT INTO batch_probe (id, label) VALUES (?, ?)', values: [102, 'b'] }]);
    expect(await count('batch_probe')).toBe(2);
  });
});
