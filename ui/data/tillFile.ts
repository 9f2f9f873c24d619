/**
 * The till's side file, "tillwise-till.db", beside "tillwise.db" in the same
 * folder and opened through the same SQL plug-in: the records that belong to
 * this till and the features beyond the shop's synced business records
 * (shifts and cash counts, held sales, the audit log). The till's database
 * keeps exactly its own tables; everything else lives here, written with the
 * same discipline (one write lock, each block one transaction) and carrying
 * the same `local_uuid` and 0/1 `sync_status` where the record is uploaded.
 *
 * Each feature adds its CREATE statements to `TILL_TABLES` (tillTables.ts);
 * they are made when missing every time the file is opened, like the till's
 * own tables.
 */
import { openConnection } from './connection';
import type { Database, Statement, StatementResult } from './database';
import { TILL_TABLE_GUARDS, TILL_TABLES } from './tillTables';
import { newUuid } from './uuid';

/** The connection string of the till's side file. */
export const TILL_DB_PATH = 'sqlite:tillwise-till.db';

async function makeTables(db: Database): Promise<void> {
  for (const [, sql] of TILL_TABLES) await db.execute(sql);
  for (const [, sql] of TILL_TABLE_GUARDS) await db.execute(sql);
}

const side = openConnection(TILL_DB_PATH, makeTables);

/** The side file's handle: opened once per page life, its tables made before anybody receives it. */
export function getTillDatabase(): Promise<Database> {
  return side.get();
}

/** A write block on the side file: alone, as one transaction (its own lock; never nested). */
export function runTillSerialized(block: () => Promise<unknown>): Promise<void> {
  return side.runSerialized(block);
}

/** A write block on the side file in one bridge call, as `runSerializedBatch` does for the till's database. */
export function runTillSerializedBatch(prepare: (db: Database) => Promise<Statement[]> | Statement[]): Promise<StatementResult[]> {
  return side.runSerializedBatch(prepare);
}

let tillUuid: Promise<string> | null = null;

/**
 * This till's own id: a uuid made the first time it is asked for and kept in
 * the side file, so records can name the till they were made on.
 */
export function getTillUuid(): Promise<string> {
  if (tillUuid) return tillUuid;
  tillUuid = (async () => {
    const db = await getTillDatabase();
    let made = '';
    await runTillSerialized(async () => {
      const rows = await db.select<{ till_uuid: string }>('SELECT till_uuid FROM till_identity WHERE id = 1');
      if (rows.length > 0) {
        made = rows[0].till_uuid;
        return;
      }
      made = newUuid();
      await db.execute('INSERT INTO till_identity (id, till_uuid, created_at) VALUES (1, ?, ?)', [made, new Date().toISOString()]);
    });
    return made;
  })().catch((error: unknown) => {
    tillUuid = null;
    throw error;
  });
  return tillUuid;
}
