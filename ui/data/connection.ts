/**
 * The till's one database handle and its one write lock.
 *
 * `getDatabase` opens "sqlite:tillwise.db" once per page life, tunes it and
 * makes sure every table exists before anybody receives the handle.
 *
 * `runSerialized` is the single way the interface writes: blocks run one at a
 * time, first come first served, and each block is one SQLite transaction
 * (BEGIN IMMEDIATE … COMMIT, ROLLBACK when the block throws). The plug-in keeps
 * one connection per database and runs calls in arrival order, so the
 * transaction covers exactly the statements issued between BEGIN and COMMIT.
 * Because of that, every write must go through this lock — a write issued
 * outside it could land inside another block's transaction and be rolled back
 * with it. Reads do not take the lock; a read made while a block runs sees the
 * block's statements so far.
 *
 * `runSerializedBatch` is the same block for writes whose statements are
 * known once a few reads are done: BEGIN, the statements and COMMIT travel
 * in one bridge call.
 *
 * `holdWriteLock` lends the lock itself to a writer whose calls are whole
 * transactions each (the `blocks` command): it sends them while it holds the
 * lock and may let go while they are still on their way, since nothing can
 * land inside them.
 *
 * The lock is not re-entrant: code inside a block must never call
 * `runSerialized` again, it would wait for itself forever.
 */
import { Database, type BatchFailure, type Statement, type StatementResult } from './database';
import { verifySchemas } from './schema';

/** The connection string of the till's database. */
export const DB_PATH = 'sqlite:tillwise.db';

/** First-come-first-served mutual exclusion for write blocks. */
export class WriteLock {
  private tail: Promise<void> = Promise.resolve();

  /** Waits for every earlier holder; resolves with the function that lets the next one in. */
  async acquire(): Promise<() => void> {
    let release!: () => void;
    const mine = new Promise<void>((resolve) => {
      release = resolve;
    });
    const previous = this.tail;
    this.tail = mine;
    await previous;
    return release;
  }
}

/** One database file's handle and its write discipline (see the top of this file). */
export interface Connection {
  get(): Promise<Database>;
  runSerialized(block: () => Promise<unknown>): Promise<void>;
  runSerializedBatch(prepare: (db: Database) => Promise<Statement[]> | Statement[]): Promise<StatementResult[]>;
  holdWriteLock(): Promise<() => void>;
}

/**
 * The handle and write lock of one database file: `path` is its connection
 * string, `prepare` makes its tables after the pragmas and before anybody
 * receives the handle. The till's own database is one such file; the till's
 * side file (shifts, held sales, the audit log) is another, with the same
 * rules.
 */
export function openConnection(path: string, prepare: (db: Database) => Promise<void>): Connection {
  let openHandle: Database | null = null;
  let opening: Promise<Database> | null = null;
  const writeLock = new WriteLock();

  const get = (): Promise<Database> => {
    if (openHandle) return Promise.resolve(openHandle);
    if (opening) return opening;
    opening = (async () => {
      try {
        console.log(`[DB] Loading database: ${path}`);
        const db = await Database.load(path);
        await db.execute('PRAGMA busy_timeout = 15000;');
        await db.execute('PRAGMA journal_mode = WAL;');
        await prepare(db);
        openHandle = db;
        return db;
      } catch (error) {
        console.error('[DB] Initialization error:', error);
        opening = null;
        throw error;
      }
    })();
    return opening;
  };

  const runSerialized = async (block: () => Promise<unknown>): Promise<void> => {
    const release = await writeLock.acquire();
    try {
      const db = await get();
      await db.execute('BEGIN IMMEDIATE');
      try {
        await block();
        await db.execute('COMMIT');
      } catch (error) {
        try {
          await db.execute('ROLLBACK');
        } catch (rollbackError) {
          // SQLite ends the transaction by itself after some errors (a full
          // disk, say); there is then nothing left to roll back.
          console.warn('[DB] Rollback after failed write block:', rollbackError);
        }
        throw error;
      }
    } catch (error) {
      console.error('[DB] Serialized write block failed:', error);
      throw error;
    } finally {
      release();
    }
  };

  const runSerializedBatch = async (prepareBlock: (db: Database) => Promise<Statement[]> | Statement[]): Promise<StatementResult[]> => {
    const release = await writeLock.acquire();
    const stop: { at?: BatchFailure & { query: string } } = {};
    try {
      const db = await get();
      const statements = await prepareBlock(db);
      const sent: Statement[] = [{ query: 'BEGIN IMMEDIATE' }, ...statements, { query: 'COMMIT' }];
      try {
        const results = await db.batch(sent, (failure) => {
          stop.at = { ...failure, query: sent[failure.index]?.query ?? '' };
        });
        return results.slice(1, -1);
      } catch (error) {
        // A failed BEGIN opened nothing; anything later leaves the block's transaction open.
        if (stop.at?.index !== 0) {
          try {
            await db.execute('ROLLBACK');
          } catch (rollbackError) {
            console.warn('[DB] Rollback after failed write block:', rollbackError);
          }
        }
        throw error;
      }
    } catch (error) {
      if (stop.at) console.error('[DB] Serialized write block failed:', error, stop.at);
      else console.error('[DB] Serialized write block failed:', error);
      throw error;
    } finally {
      release();
    }
  };

  return { get, runSerialized, runSerializedBatch, holdWriteLock: () => writeLock.acquire() };
}

const main = openConnection(DB_PATH, verifySchemas);

/**
 * The shared database handle. The first call opens the file, sets the busy
 * timeout and write-ahead logging and verifies the schema; calls made while
 * that is under way wait for the same attempt. A failed attempt is forgotten,
 * so the next call tries again; every waiter of the failed attempt receives
 * its error.
 */
export function getDatabase(): Promise<Database> {
  return main.get();
}

/**
 * Runs `block` alone, as one transaction. Resolves with nothing once the block
 * has committed; when the block (or the commit) fails, everything it wrote is
 * rolled back, "[DB] Serialized write block failed:" is logged and the
 * block's error is rethrown unchanged. The lock is released in every case.
 */
export function runSerialized(block: () => Promise<unknown>): Promise<void> {
  return main.runSerialized(block);
}

/**
 * A write block in one bridge call: takes the write lock, lets `prepare` read
 * what it needs (its reads see every committed write and no other writer can
 * come in between) and name the statements, then sends BEGIN IMMEDIATE, the
 * statements and COMMIT together. Resolves with the statements' results in
 * their order. When a statement (or the commit) fails, the block is rolled
 * back, "[DB] Serialized write block failed:" is logged with the failing
 * statement, and the statement's own error text is rethrown. The lock is
 * released in every case.
 */
export function runSerializedBatch(prepare: (db: Database) => Promise<Statement[]> | Statement[]): Promise<StatementResult[]> {
  return main.runSerializedBatch(prepare);
}

/**
 * Waits for the write lock and answers the function that lets it go. For a
 * writer whose every call is a whole transaction of its own (see
 * `Database.blocks`): while it holds the lock no write block of another writer
 * is open, so its calls cannot land inside one; calls it sent before letting go
 * run before any later writer's statements.
 */
export function holdWriteLock(): Promise<() => void> {
  return main.holdWriteLock();
}
