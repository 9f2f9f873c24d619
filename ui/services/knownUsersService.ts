/**
 * The people who have signed in on this till and may come back by PIN:
 * one row per user in the side file's `known_users` table (tillTables.ts)
 * with their last known profile (the cloud's user object), their rights
 * (cashier settings as last downloaded), the Argon2id hash of their PIN and
 * the guessing state.
 *
 * Guessing: each wrong PIN in a row makes the next try wait longer
 * (`PIN_WAIT_SECONDS`); the fifth turns the PIN off on this till until the
 * user signs in with the password again (`passwordSignedIn`). A right PIN
 * clears the count.
 */
import { getTillDatabase, runTillSerialized } from '../data/tillFile';

/** Wrong PINs in a row that turn a user's PIN off. */
export const PIN_MAX_FAILURES = 5;

/** Seconds to wait before the next try after n wrong PINs in a row (index n; none after the first try). */
export const PIN_WAIT_SECONDS: readonly number[] = [0, 1, 2, 4, 8];

/** The wait after `failures` wrong PINs in a row, in milliseconds. */
export function pinWaitMs(failures: number): number {
  if (failures <= 0) return 0;
  const index = Math.min(failures, PIN_WAIT_SECONDS.length - 1);
  return PIN_WAIT_SECONDS[index] * 1000;
}

export interface KnownUser {
  userId: string;
  name: string;
  role: string;
  initials: string;
  /** The cloud's user object as last seen on this till. */
  profile: Record<string, unknown>;
  /** The cashier settings as last downloaded for this user, or null. */
  rights: Record<string, unknown> | null;
  hasPin: boolean;
  failures: number;
  /** ISO time before which no PIN try is taken, or null. */
  lockedUntil: string | null;
  /** The PIN is off after too many wrong tries, until a password sign-in. */
  pinOff: boolean;
}

/** What is kept of a failed try. */
export interface FailureOutcome {
  failures: number;
  lockedUntil: string | null;
  /** This failure turned the PIN off. */
  turnedOff: boolean;
}

interface Row {
  user_id: string;
  name: string;
  role: string;
  initials: string;
  profile: string;
  rights: string | null;
  pin_hash: string | null;
  failures: number;
  locked_until: string | null;
  pin_off: number;
}

function parseObject(text: string | null): Record<string, unknown> | null {
  if (text === null || text === '') return null;
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function fromRow(row: Row): KnownUser {
  return {
    userId: row.user_id,
    name: row.name,
    role: row.role,
    initials: row.initials,
    profile: parseObject(row.profile) ?? {},
    rights: parseObject(row.rights),
    hasPin: row.pin_hash !== null && row.pin_hash !== '',
    failures: Number(row.failures) || 0,
    lockedUntil: row.locked_until,
    pinOff: Number(row.pin_off) === 1,
  };
}

/** The user's id as the table keys it, or null when the profile has none. */
export function userIdOf(profile: unknown): string | null {
  const id = profile && typeof profile === 'object' ? (profile as { id?: unknown }).id : undefined;
  if (id === undefined || id === null || id === '') return null;
  return String(id);
}

/** What the people list shows of a profile: name, role, initials. */
export function describeProfile(profile: Record<string, unknown>): { name: string; role: string; initials: string } {
  const name = typeof profile.name === 'string' && profile.name.trim() !== '' ? profile.name.trim() : 'Unnamed user';
  const roleText = [profile.usertype, profile.role].find((v) => typeof v === 'string' && v.trim() !== '') as string | undefined;
  const words = name.split(/\s+/).filter(Boolean);
  const initials = (words.length > 1 ? words[0][0] + words[words.length - 1][0] : name.slice(0, 2)).toUpperCase();
  return { name, role: roleText?.trim() ?? '', initials };
}

const COLUMNS = 'user_id, name, role, initials, profile, rights, pin_hash, failures, locked_until, pin_off';

export class KnownUsersService {
  /** Everybody with a PIN on this till (turned off or not), by name. */
  static async listWithPin(): Promise<KnownUser[]> {
    const db = await getTillDatabase();
    const rows = await db.select<Row>(
      `SELECT ${COLUMNS} FROM known_users WHERE pin_hash IS NOT NULL AND pin_hash <> '' ORDER BY name COLLATE NOCASE, user_id`,
    );
    return rows.map(fromRow);
  }

  static async get(userId: string): Promise<KnownUser | null> {
    const db = await getTillDatabase();
    const rows = await db.select<Row>(`SELECT ${COLUMNS} FROM known_users WHERE user_id = ?`, [userId]);
    return rows.length > 0 ? fromRow(rows[0]) : null;
  }

  /** The stored hash of the user's PIN (for the host's check only), or null. */
  static async pinHash(userId: string): Promise<string | null> {
    const db = await getTillDatabase();
    const rows = await db.select<{ pin_hash: string | null }>('SELECT pin_hash FROM known_users WHERE user_id = ?', [userId]);
    return rows[0]?.pin_hash ?? null;
  }

  /**
   * Keeps the latest profile (and rights, when given) of a user; the PIN and
   * the guessing state stay. Makes the row when the user is new here.
   */
  static async remember(profile: Record<string, unknown>, rights?: Record<string, unknown> | null): Promise<void> {
    const userId = userIdOf(profile);
    if (userId === null) return;
    const { name, role, initials } = describeProfile(profile);
    const now = new Date().toISOString();
    const db = await getTillDatabase();
    const rightsText = rights === undefined ? undefined : rights === null ? null : JSON.stringify(rights);
    await runTillSerialized(async () => {
      await db.execute(
        `INSERT INTO known_users (user_id, name, role, initials, profile, rights, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT (user_id) DO UPDATE SET name = excluded.name, role = excluded.role, initials = excluded.initials,
           profile = excluded.profile, updated_at = excluded.updated_at`,
        [userId, name, role, initials, JSON.stringify(profile), rightsText ?? null, now],
      );
      if (rightsText !== undefined) await db.execute('UPDATE known_users SET rights = ? WHERE user_id = ?', [rightsText, userId]);
    });
  }

  /** Keeps the user's rights as last downloaded; nothing for a user not known here. */
  static async updateRights(userId: string, rights: Record<string, unknown> | null): Promise<void> {
    const db = await getTillDatabase();
    await db.execute('UPDATE known_users SET rights = ?, updated_at = ? WHERE user_id = ?', [
      rights === null ? null : JSON.stringify(rights),
      new Date().toISOString(),
      userId,
    ]);
  }

  /** A password sign-in: the profile kept, and a PIN turned off by guessing is on again with a clean count. */
  static async passwordSignedIn(profile: Record<string, unknown>, rights?: Record<string, unknown> | null): Promise<void> {
    await KnownUsersService.remember(profile, rights);
    const userId = userIdOf(profile);
    if (userId === null) return;
    const db = await getTillDatabase();
    await db.execute('UPDATE known_users SET failures = 0, locked_until = NULL, pin_off = 0 WHERE user_id = ?', [userId]);
  }

  /** Sets (or replaces) the user's PIN hash, with a clean guessing state. */
  static async setPinHash(profile: Record<string, unknown>, hash: string, rights?: Record<string, unknown> | null): Promise<void> {
    const userId = userIdOf(profile);
    if (userId === null) throw new Error('A user without an id cannot have a PIN');
    await KnownUsersService.remember(profile, rights);
    const db = await getTillDatabase();
    await db.execute(
      'UPDATE known_users SET pin_hash = ?, failures = 0, locked_until = NULL, pin_off = 0, updated_at = ? WHERE user_id = ?',
      [hash, new Date().toISOString(), userId],
    );
  }

  /** Removes the user's PIN from this till (the profile stays). */
  static async removePin(userId: string): Promise<void> {
    const db = await getTillDatabase();
    await db.execute(
      'UPDATE known_users SET pin_hash = NULL, failures = 0, locked_until = NULL, pin_off = 0, updated_at = ? WHERE user_id = ?',
      [new Date().toISOString(), userId],
    );
  }

  /** Forgets the user entirely (an account the cloud reports disabled or gone). */
  static async forget(userId: string): Promise<void> {
    const db = await getTillDatabase();
    await db.execute('DELETE FROM known_users WHERE user_id = ?', [userId]);
  }

  /** A right PIN: the count starts again. */
  static async recordSuccess(userId: string): Promise<void> {
    const db = await getTillDatabase();
    await db.execute('UPDATE known_users SET failures = 0, locked_until = NULL WHERE user_id = ?', [userId]);
  }

  /**
   * A wrong PIN at `now`: one more in the row, the next try not before the
   * wait, and the PIN off at the fifth. Read and written in one block, so two
   * quick tries each count.
   */
  static async recordFailure(userId: string, now: Date = new Date()): Promise<FailureOutcome> {
    const db = await getTillDatabase();
    let outcome: FailureOutcome = { failures: 0, lockedUntil: null, turnedOff: false };
    await runTillSerialized(async () => {
      const rows = await db.select<{ failures: number; pin_off: number }>('SELECT failures, pin_off FROM known_users WHERE user_id = ?', [userId]);
      if (rows.length === 0) return;
      const failures = (Number(rows[0].failures) || 0) + 1;
      const wasOff = Number(rows[0].pin_off) === 1;
      const off = wasOff || failures >= PIN_MAX_FAILURES;
      const wait = pinWaitMs(failures);
      const lockedUntil = off || wait === 0 ? null : new Date(now.getTime() + wait).toISOString();
      await db.execute('UPDATE known_users SET failures = ?, locked_until = ?, pin_off = ? WHERE user_id = ?', [
        failures,
        lockedUntil,
        off ? 1 : 0,
        userId,
      ]);
      outcome = { failures, lockedUntil, turnedOff: off && !wasOff };
    });
    return outcome;
  }
}
