/**
 * The upload run's last step: the records the till keeps in its side file
 * ("tillwise-till.db") beside the shop's books — the audit log, the
 * cashiers' shifts, their pay-ins, pay-outs and drops, and the shifts' Z
 * reports — go up after the till's own queue, each table to its route:
 *
 *   audit_entries          → POST /till/audit   as `entries`
 *   shifts                 → POST /till/shifts  as `shifts`
 *   shift_cash_movements   → POST /till/shifts  as `cash_movements`
 *   z_reports              → POST /till/shifts  as `z_reports`
 *
 * Rows with `sync_status` 0 are sent with their columns as they are (the
 * flag left out); a table the side file does not have yet is skipped. The
 * answer has the bulk upload's shape; each accepted record is marked 1 (a
 * shift only when it was not changed since it was read, so a shift closed
 * during the request goes up again closed); a refused one stays queued and
 * is listed with the cloud's reason.
 *
 * A cloud that answers 404 does not offer the route: its records stay
 * queued with no refusal listed and no error, and the route is remembered as
 * not offered by that cloud address for an hour or until the next sign-in
 * (`forgetNotOfferedRoutes`, which the engine calls when a session begins).
 * Meanwhile the route is not asked, and its records do not count as waiting,
 * so the 30-second timer starts no run for records that cannot be sent. A
 * 401 or a request without an answer stops the run like any other request.
 *
 * Also here: noting the local_uuids of the till's own records the cloud
 * accepted in the side file's `till_uploaded`, which the run does before it
 * marks them in step (see uploadRun.ts).
 */
import type { Row, SqlValue } from '../data/database';
import { insertRowStatements } from '../data/bulkInsert';
import { getTillDatabase, runTillSerialized, runTillSerializedBatch } from '../data/tillFile';
import { nowIso } from '../data/time';
import { isAcceptedResult } from './acceptance';
import { ApiService, type TillRecordRoute } from './apiService';
import { isUnauthenticated, type ApiError, type UploadResult } from './protocol';
import { clearRefusal, noteRefusal } from './refusals';

/** One side-file table and where its records go. */
export interface TillRecordSource {
  table: string;
  /** The record's type in the cloud's answer and in the refused list. */
  kind: string;
  route: TillRecordRoute;
  /** The body member that carries the table's records. */
  member: string;
  /** A column that changes with every edit of a record: marked in step only when it still holds the value sent. */
  versionColumn?: string;
  /** The amount shown for a refused record, or null. */
  amountOf?: (row: Row) => number | null;
}

export const TILL_RECORD_SOURCES: readonly TillRecordSource[] = [
  { table: 'audit_entries', kind: 'audit_entry', route: '/till/audit', member: 'entries' },
  { table: 'shifts', kind: 'shift', route: '/till/shifts', member: 'shifts', versionColumn: 'updated_at' },
  { table: 'shift_cash_movements', kind: 'cash_movement', route: '/till/shifts', member: 'cash_movements', amountOf: (row) => numberOr(row.amount) },
  { table: 'z_reports', kind: 'z_report', route: '/till/shifts', member: 'z_reports', amountOf: (row) => numberOr(row.over_short) },
];

/** The most records of one table one run sends; the rest go with the next run. */
export const TILL_RECORDS_PER_RUN = 500;

function numberOr(value: unknown): number | null {
  const n = Number(value);
  return value === null || value === undefined || !Number.isFinite(n) ? null : n;
}

/** How long a cloud's 404 for a till-record route is believed before the route is asked again. */
export const NOT_OFFERED_REMEMBERED_MS = 60 * 60 * 1000;

/** Cloud address and route → the moment the cloud answered 404 to it. */
const notOfferedSince = new Map<string, number>();

function routeKey(route: TillRecordRoute): string {
  return `${ApiService.getBaseUrl()}\u0000${route}`;
}

/** False while the cloud at the current address is remembered as not offering `route`. */
export function routeOffered(route: TillRecordRoute, now: number = Date.now()): boolean {
  const key = routeKey(route);
  const since = notOfferedSince.get(key);
  if (since === undefined) return true;
  if (now - since < NOT_OFFERED_REMEMBERED_MS) return false;
  notOfferedSince.delete(key);
  return true;
}

/** Forgets every route remembered as not offered: the next run asks each again. */
export function forgetNotOfferedRoutes(): void {
  notOfferedSince.clear();
}

/** What the step reports back to the run. */
export interface TillRecordsOutcome {
  synced: number;
  refused: number;
  /** Routes the cloud answered 404 to in this run. */
  notOffered: TillRecordRoute[];
}

/** How the step tells the run that the refused list changed. */
export interface TillRecordsRun {
  refusalsChanged(): void;
}

/** Of `TILL_RECORD_SOURCES`, those whose table the side file has. */
async function presentSources(): Promise<TillRecordSource[]> {
  const db = await getTillDatabase();
  const names = TILL_RECORD_SOURCES.map((s) => s.table);
  const rows = await db.select<{ name: string }>(
    `SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (${names.map(() => '?').join(', ')})`,
    names,
  );
  const present = new Set(rows.map((r) => r.name));
  return TILL_RECORD_SOURCES.filter((s) => present.has(s.table));
}

/**
 * How many side-file records wait for upload to a route the cloud offers
 * (records of a route remembered as not offered wait without counting); 0
 * when the side file cannot be read: the till's own queue must not wait for it.
 */
export async function countTillRecordsPending(): Promise<number> {
  try {
    const sources = (await presentSources()).filter((s) => routeOffered(s.route));
    if (sources.length === 0) return 0;
    const db = await getTillDatabase();
    const [row] = await db.select<{ n: number }>(
      `SELECT ${sources.map((s) => `(SELECT COUNT(*) FROM ${s.table} WHERE sync_status = 0)`).join(' + ')} AS n`,
    );
    return Number(row?.n ?? 0);
  } catch (error) {
    console.warn('[Sync] The side file could not be counted:', error);
    return 0;
  }
}

/** The side-file records waiting for upload, by kind and key, so their refusals stay listed while they wait. */
export async function tillRecordQueueKeys(): Promise<Array<{ kind: string; localKey: string }>> {
  try {
    const db = await getTillDatabase();
    const keys: Array<{ kind: string; localKey: string }> = [];
    for (const source of await presentSources()) {
      for (const row of await db.select<{ local_uuid: string }>(`SELECT local_uuid FROM ${source.table} WHERE sync_status = 0`)) {
        keys.push({ kind: source.kind, localKey: row.local_uuid });
      }
    }
    return keys;
  } catch (error) {
    console.warn('[Sync] The side file could not be read:', error);
    return [];
  }
}

interface Pending {
  source: TillRecordSource;
  rows: Row[];
}

/** A row as the cloud receives it: every column but the upload flag. */
function bodyOf(row: Row): Row {
  const { sync_status: _flag, ...rest } = row;
  void _flag;
  return rest;
}

function isNotOffered(error: unknown): boolean {
  return (error as Partial<ApiError> | null)?.status === 404;
}

/** A refusal of the whole request (an answer 400-499 other than 401 and 404): its reason, else null. */
function bodyRefusal(error: unknown): string | null {
  const failure = error as Partial<ApiError> | null;
  if (!failure || typeof failure.status !== 'number' || failure.status < 400 || failure.status >= 500) return null;
  return typeof failure.message === 'string' && failure.message !== '' ? failure.message : `Refused (${failure.status})`;
}

/** Marks the accepted records in step, in one side-file transaction. */
async function markSent(accepted: Array<{ source: TillRecordSource; row: Row }>): Promise<void> {
  if (accepted.length === 0) return;
  const db = await getTillDatabase();
  await runTillSerialized(async () => {
    for (const { source, row } of accepted) {
      if (source.versionColumn) {
        await db.execute(`UPDATE ${source.table} SET sync_status = 1 WHERE local_uuid = ? AND ${source.versionColumn} IS ?`, [
          row.local_uuid as SqlValue,
          (row[source.versionColumn] ?? null) as SqlValue,
        ]);
      } else {
        await db.execute(`UPDATE ${source.table} SET sync_status = 1 WHERE local_uuid = ?`, [row.local_uuid as SqlValue]);
      }
    }
  });
}

/** Sends one route's records in one request and applies the answer. Returns false when the route is not offered. */
async function sendRoute(route: TillRecordRoute, pending: Pending[], run: TillRecordsRun, outcome: TillRecordsOutcome): Promise<boolean> {
  const body: Record<string, unknown> = {};
  for (const { source, rows } of pending) body[source.member] = rows.map(bodyOf);
  if (route === '/till/audit') {
    const till = pending[0]?.rows[0]?.till_uuid;
    if (typeof till === 'string') body.till_uuid = till;
  }
  const total = pending.reduce((sum, p) => sum + p.rows.length, 0);
  console.log(`[Sync] Pushing ${total} till records to ${route}...`);
  let results: UploadResult[];
  try {
    const answer = await ApiService.sendTillRecords(route, body);
    if (!answer || answer.success !== true) {
      throw new Error((answer && typeof answer.message === 'string' && answer.message) || 'Invalid response from server');
    }
    results = Array.isArray(answer.results) ? answer.results : [];
  } catch (error) {
    if (isNotOffered(error)) {
      console.log(`[Sync] The cloud does not offer ${route}; its records stay on the till and the route is not asked again for an hour or until the next sign-in.`);
      return false;
    }
    if (isUnauthenticated(error)) throw error;
    const reason = bodyRefusal(error);
    if (reason === null) throw error;
    // The cloud refused the request as a whole: every record in it stays queued, listed with the reason.
    for (const { source, rows } of pending) for (const row of rows) refuse(source, row, reason, outcome);
    run.refusalsChanged();
    return true;
  }
  const byKey = new Map<string, { source: TillRecordSource; row: Row }>();
  for (const { source, rows } of pending) for (const row of rows) byKey.set(`${source.kind}\u0000${String(row.local_uuid)}`, { source, row });
  const accepted: Array<{ source: TillRecordSource; row: Row }> = [];
  let listChanged = false;
  for (const result of results) {
    const found = byKey.get(`${result.type ?? ''}\u0000${result.local_uuid ?? ''}`);
    if (!found) continue;
    if (isAcceptedResult(result)) {
      accepted.push(found);
      if (clearRefusal(found.source.kind, String(found.row.local_uuid))) listChanged = true;
    } else {
      console.error(`[Sync] Failed to sync ${found.source.kind} (${String(found.row.local_uuid)}): ${result.message}`);
      refuse(found.source, found.row, result.message ?? 'Refused', outcome);
      listChanged = true;
    }
  }
  await markSent(accepted);
  outcome.synced += accepted.length;
  if (listChanged) run.refusalsChanged();
  return true;
}

function refuse(source: TillRecordSource, row: Row, reason: string, outcome: TillRecordsOutcome): void {
  noteRefusal({ kind: source.kind, localKey: String(row.local_uuid), time: nowIso(), amount: source.amountOf?.(row) ?? null, reason });
  outcome.refused += 1;
}

/**
 * Sends every side-file record waiting for upload, one request per route
 * (up to `TILL_RECORDS_PER_RUN` records of each table), leaving out the
 * routes remembered as not offered; a 404 is remembered. Throws what a
 * request of the run would throw (401, no answer, a server failure); a
 * side file that cannot be read is logged and skipped.
 */
export async function pushTillRecords(run: TillRecordsRun): Promise<TillRecordsOutcome> {
  const outcome: TillRecordsOutcome = { synced: 0, refused: 0, notOffered: [] };
  const byRoute = new Map<TillRecordRoute, Pending[]>();
  try {
    const db = await getTillDatabase();
    for (const source of await presentSources()) {
      if (!routeOffered(source.route)) continue;
      const rows = await db.select(`SELECT * FROM ${source.table} WHERE sync_status = 0 ORDER BY rowid LIMIT ?`, [TILL_RECORDS_PER_RUN]);
      if (rows.length === 0) continue;
      if (!byRoute.has(source.route)) byRoute.set(source.route, []);
      byRoute.get(source.route)!.push({ source, rows });
    }
  } catch (error) {
    console.warn('[Sync] The side file could not be read; its records wait for the next run:', error);
    return outcome;
  }
  for (const [route, pending] of byRoute) {
    if (await sendRoute(route, pending, run, outcome)) continue;
    outcome.notOffered.push(route);
    notOfferedSince.set(routeKey(route), Date.now());
  }
  return outcome;
}

/** A record of the till's own queue that the cloud accepted: its local_uuid and its entry type. */
export interface UploadedRecord {
  localUuid: string | null | undefined;
  kind: string;
}

/**
 * Notes, in the side file's `till_uploaded` and in one transaction, the
 * local_uuids of the till's records the cloud accepted, before the run marks
 * them in step in the till's database: a till stopped between the two
 * writes still knows them as uploaded from here, and each is noted once
 * however often it is sent (INSERT OR IGNORE). Records without a
 * local_uuid are left out. Throws when the side file cannot be written, so
 * the run marks nothing and sends them again.
 */
export async function noteUploadedHere(records: readonly UploadedRecord[]): Promise<void> {
  const rows = records.filter((r): r is { localUuid: string; kind: string } => typeof r.localUuid === 'string' && r.localUuid !== '');
  if (rows.length === 0) return;
  const at = nowIso();
  await runTillSerializedBatch(() =>
    insertRowStatements(
      'INSERT OR IGNORE INTO till_uploaded (local_uuid, kind, uploaded_at) VALUES',
      rows.map((r) => [r.localUuid, r.kind, at]),
    ),
  );
}
