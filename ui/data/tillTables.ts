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
  // People who have signed in on this till with their password and set a
  // quick-sign-in PIN: their last known profile (the cloud's user object)
  // and rights (cashier settings as last downloaded), the PIN's Argon2id
  // hash (never the PIN), and the guessing state: wrong PINs in a row, the
  // time before which no further try is taken, and whether the PIN is off
  // until the next password sign-in. Not uploaded.
  [
    'known_users',
    `CREATE TABLE IF NOT EXISTS known_users (
      user_id TEXT PRIMARY KEY,
      name TEXT NOT NULL,
      role TEXT NOT NULL DEFAULT '',
      initials TEXT NOT NULL,
      profile TEXT NOT NULL,
      rights TEXT,
      pin_hash TEXT,
      failures INTEGER NOT NULL DEFAULT 0,
      locked_until TEXT,
      pin_off INTEGER NOT NULL DEFAULT 0,
      updated_at TEXT NOT NULL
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
  // Cash accountability: one row per cashier's shift on this till, opened
  // with a counted float and closed by a blind count.
  [
    'shifts',
    `CREATE TABLE IF NOT EXISTS shifts (
      local_uuid TEXT PRIMARY KEY,
      till_uuid TEXT NOT NULL,
      business_id INTEGER,
      branch_id INTEGER,
      user_id INTEGER NOT NULL,
      user_name TEXT,
      status TEXT NOT NULL CHECK (status IN ('open', 'closed')),
      opened_at TEXT NOT NULL,
      opening_float REAL NOT NULL,
      opening_count TEXT,
      closed_at TEXT,
      closed_by_user_id INTEGER,
      closed_by_name TEXT,
      closing_count TEXT,
      counted_cash REAL,
      expected_cash REAL,
      over_short REAL,
      z_number INTEGER,
      created_at TEXT NOT NULL,
      updated_at TEXT NOT NULL,
      sync_status INTEGER NOT NULL DEFAULT 0
    )`,
  ],
  // Pay-ins, pay-outs and cash drops to the safe, each in one shift.
  [
    'shift_cash_movements',
    `CREATE TABLE IF NOT EXISTS shift_cash_movements (
      local_uuid TEXT PRIMARY KEY,
      shift_local_uuid TEXT NOT NULL,
      till_uuid TEXT NOT NULL,
      business_id INTEGER,
      branch_id INTEGER,
      user_id INTEGER,
      user_name TEXT,
      kind TEXT NOT NULL CHECK (kind IN ('pay_in', 'pay_out', 'drop')),
      amount REAL NOT NULL CHECK (amount > 0),
      reason TEXT NOT NULL,
      created_at TEXT NOT NULL,
      sync_status INTEGER NOT NULL DEFAULT 0
    )`,
  ],
  // The Z report of each closed shift, numbered per till without gaps and
  // never changed afterwards (see TILL_TABLE_GUARDS): `figures` is the
  // report's whole content as JSON, as it was at the close.
  [
    'z_reports',
    `CREATE TABLE IF NOT EXISTS z_reports (
      local_uuid TEXT PRIMARY KEY,
      till_uuid TEXT NOT NULL,
      z_number INTEGER NOT NULL,
      shift_local_uuid TEXT NOT NULL UNIQUE,
      business_id INTEGER,
      branch_id INTEGER,
      user_id INTEGER NOT NULL,
      user_name TEXT,
      closed_by_user_id INTEGER,
      closed_by_name TEXT,
      opened_at TEXT NOT NULL,
      closed_at TEXT NOT NULL,
      opening_float REAL NOT NULL,
      expected_cash REAL NOT NULL,
      counted_cash REAL NOT NULL,
      over_short REAL NOT NULL,
      figures TEXT NOT NULL,
      created_at TEXT NOT NULL,
      sync_status INTEGER NOT NULL DEFAULT 0,
      UNIQUE (till_uuid, z_number)
    )`,
  ],
  // The local_uuids of records this till uploaded, written by the upload
  // before it marks them in step: a record whose `sync_status` is 1 was made
  // here only when its uuid is in this set (a download writes 1 as well).
  [
    'till_uploaded',
    `CREATE TABLE IF NOT EXISTS till_uploaded (
      local_uuid TEXT PRIMARY KEY,
      kind TEXT,
      uploaded_at TEXT
    )`,
  ],
  // The till's own settings (not uploaded): e.g. whether selling needs an open shift.
  [
    'till_settings',
    `CREATE TABLE IF NOT EXISTS till_settings (
      key TEXT PRIMARY KEY,
      value TEXT,
      updated_at TEXT,
      updated_by INTEGER
    )`,
  ],
  // Sales parked at this till by a cashier, resumed by the same cashier (not uploaded).
  [
    'held_sales',
    `CREATE TABLE IF NOT EXISTS held_sales (
      local_uuid TEXT PRIMARY KEY,
      till_uuid TEXT NOT NULL,
      user_id INTEGER,
      user_name TEXT,
      branch_id INTEGER,
      transaction_type TEXT NOT NULL,
      payment_method TEXT NOT NULL DEFAULT '',
      payment TEXT,
      note TEXT NOT NULL DEFAULT '',
      customer_id INTEGER,
      customer_local_uuid TEXT,
      customer_name TEXT,
      customer TEXT,
      lines TEXT NOT NULL,
      line_count INTEGER NOT NULL,
      total_amount REAL NOT NULL,
      created_at TEXT NOT NULL
    )`,
  ],
];

/**
 * Indexes and triggers of the side file's tables, made after the tables
 * whenever the file is opened (IF NOT EXISTS). They keep the cash records
 * honest whatever code writes to them:
 *
 * - a cashier has at most one open shift on the till;
 * - a Z report, a pay-in/pay-out/drop and a closed shift are never changed
 *   or deleted; only their upload flag (`sync_status`) may move;
 * - an open shift is never deleted.
 */
export const TILL_TABLE_GUARDS: ReadonlyArray<readonly [name: string, sql: string]> = [
  [
    'shifts_one_open_per_cashier',
    "CREATE UNIQUE INDEX IF NOT EXISTS shifts_one_open_per_cashier ON shifts (till_uuid, user_id) WHERE status = 'open'",
  ],
  ['shifts_by_user', 'CREATE INDEX IF NOT EXISTS shifts_by_user ON shifts (user_id, opened_at)'],
  ['shift_cash_movements_by_shift', 'CREATE INDEX IF NOT EXISTS shift_cash_movements_by_shift ON shift_cash_movements (shift_local_uuid)'],
  [
    'shifts_never_deleted',
    `CREATE TRIGGER IF NOT EXISTS shifts_never_deleted BEFORE DELETE ON shifts
     BEGIN SELECT RAISE(ABORT, 'a shift cannot be deleted'); END`,
  ],
  [
    'closed_shifts_fixed',
    `CREATE TRIGGER IF NOT EXISTS closed_shifts_fixed BEFORE UPDATE ON shifts
     WHEN OLD.status = 'closed' AND (
       NEW.local_uuid IS NOT OLD.local_uuid OR NEW.till_uuid IS NOT OLD.till_uuid OR NEW.user_id IS NOT OLD.user_id OR
       NEW.business_id IS NOT OLD.business_id OR NEW.branch_id IS NOT OLD.branch_id OR NEW.closed_by_user_id IS NOT OLD.closed_by_user_id OR
       NEW.status IS NOT OLD.status OR NEW.opened_at IS NOT OLD.opened_at OR NEW.opening_float IS NOT OLD.opening_float OR
       NEW.opening_count IS NOT OLD.opening_count OR NEW.closed_at IS NOT OLD.closed_at OR
       NEW.closing_count IS NOT OLD.closing_count OR NEW.counted_cash IS NOT OLD.counted_cash OR
       NEW.expected_cash IS NOT OLD.expected_cash OR NEW.over_short IS NOT OLD.over_short OR NEW.z_number IS NOT OLD.z_number)
     BEGIN SELECT RAISE(ABORT, 'a closed shift cannot be changed'); END`,
  ],
  [
    'shift_cash_movements_never_deleted',
    `CREATE TRIGGER IF NOT EXISTS shift_cash_movements_never_deleted BEFORE DELETE ON shift_cash_movements
     BEGIN SELECT RAISE(ABORT, 'a pay-in, pay-out or drop cannot be deleted'); END`,
  ],
  [
    'shift_cash_movements_fixed',
    `CREATE TRIGGER IF NOT EXISTS shift_cash_movements_fixed BEFORE UPDATE ON shift_cash_movements
     WHEN NEW.local_uuid IS NOT OLD.local_uuid OR NEW.shift_local_uuid IS NOT OLD.shift_local_uuid OR
       NEW.user_id IS NOT OLD.user_id OR NEW.kind IS NOT OLD.kind OR NEW.amount IS NOT OLD.amount OR
       NEW.reason IS NOT OLD.reason OR NEW.created_at IS NOT OLD.created_at
     BEGIN SELECT RAISE(ABORT, 'a pay-in, pay-out or drop cannot be changed'); END`,
  ],
  [
    'z_reports_never_deleted',
    `CREATE TRIGGER IF NOT EXISTS z_reports_never_deleted BEFORE DELETE ON z_reports
     BEGIN SELECT RAISE(ABORT, 'a Z report cannot be deleted'); END`,
  ],
  [
    'z_reports_fixed',
    `CREATE TRIGGER IF NOT EXISTS z_reports_fixed BEFORE UPDATE ON z_reports
     WHEN NEW.local_uuid IS NOT OLD.local_uuid OR NEW.till_uuid IS NOT OLD.till_uuid OR NEW.z_number IS NOT OLD.z_number OR
       NEW.shift_local_uuid IS NOT OLD.shift_local_uuid OR NEW.user_id IS NOT OLD.user_id OR
       NEW.opened_at IS NOT OLD.opened_at OR NEW.closed_at IS NOT OLD.closed_at OR
       NEW.opening_float IS NOT OLD.opening_float OR NEW.expected_cash IS NOT OLD.expected_cash OR
       NEW.counted_cash IS NOT OLD.counted_cash OR NEW.over_short IS NOT OLD.over_short OR NEW.figures IS NOT OLD.figures
     BEGIN SELECT RAISE(ABORT, 'a Z report cannot be changed'); END`,
  ],
];
