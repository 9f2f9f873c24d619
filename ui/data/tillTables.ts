/**
 * The tables of the till's side file (tillFile.ts), in creation order, each
 * with its CREATE statement. A feature adds its own list here; statements
 * use IF NOT EXISTS, as a table that exists is left as it is.
 */
export const TILL_TABLES: ReadonlyArray<readonly [name: string, sql: string]> = [
  [
    'till_identity',
    `CREATE TABLE IF NOT EXISTS till_identity (
      id INTEGER PRIMARY KEY CHECK (id = 1),
      till_uuid TEXT NOT NULL,
      created_at TEXT NOT NULL
    )`,
  ],
  [
    'audit_entries',
    `CREATE TABLE IF NOT EXISTS audit_entries (
      local_uuid TEXT PRIMARY KEY,
      till_uuid TEXT NOT NULL,
      business_id INTEGER,
      branch_id INTEGER,
      user_id INTEGER,
      user_name TEXT,
      kind TEXT NOT NULL,
      summary TEXT NOT NULL,
      details TEXT,
      created_at TEXT NOT NULL,
      sync_status INTEGER NOT NULL DEFAULT 0
    )`,
  ],
];
