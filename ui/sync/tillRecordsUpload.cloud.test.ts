/**
 * The side file's records going up through the same upload run, against the
 * real reference cloud on loopback (and a capture server for a cloud that
 * does not offer the routes), with the real SQL plug-in: after the till's own
 * queue, marked in step when accepted, sent again without a duplicate, a
 * shift closed during its request sent again closed, refusals listed while
 * the record waits, a 404 kept quiet and remembered for a while, per route
 * and cloud address, so the timer starts no run for records that cannot go
 * up; and the till's accepted records noted
 * in `till_uploaded` before they are marked, once however often they are sent.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDatabase } from '../data/connection';
import { getTillDatabase, getTillUuid } from '../data/tillFile';
import type { SqlValue } from '../data/database';
import { AuditService } from '../services/auditService';
import { TransactionService } from '../services/transactionService';
import { startCaptureServer, type CaptureServer } from '../test-support/captureServer';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { cashSale, countOf, line, one, stockProduct, useTill } from '../test-support/till';
import { ApiService, configureApiTransportForTests } from './apiService';
import { forgetRefusalsForTests, refusedEntries } from './refusals';
import { NOT_OFFERED_REMEMBERED_MS } from './tillRecordsUpload';
import { resetSyncEngineForTests, syncEngine, type SyncEvent } from './syncService';

let cloud: CloudServer;
let capture: CaptureServer;
let cashierToken: string;
let adminToken: string;
let branch: number;
let till: string;
let product: number;

useTill({ quiet: true });
beforeAll(async () => {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => true });
  [cloud, capture] = await Promise.all([startCloudServer({ seed: true, testHooks: true }), startCaptureServer()]);
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  const cashier = (await ApiService.login('cashier@mamankechi.ng', cloud.demoPassword)) as { data: { tokens: { accessToken: string }; user: { branch_id: number } } };
  cashierToken = cashier.data.tokens.accessToken;
  branch = Number(cashier.data.user.branch_id);
  const admin = (await ApiService.login('admin@mamankechi.ng', cloud.demoPassword)) as { data: { tokens: { accessToken: string } } };
  adminToken = admin.data.tokens.accessToken;
  till = await getTillUuid();
  // A product the cloud stocks in the branch, for the sales the tests queue.
  ApiService.setAuthToken(cashierToken);
  const download = (await ApiService.syncDownload({ last_sync: null, active_branch_id: branch })) as {
    data: { products: Array<{ id: number; inventories?: Array<{ branch_id: number; product_variant_id: number | null; product_package_id: number | null }> }> };
  };
  const plain = download.data.products.find((p) =>
    (p.inventories ?? []).some((i) => Number(i.branch_id) === branch && !i.product_variant_id && !i.product_package_id),
  );
  if (!plain) throw new Error('the demo shop has no plain product in the branch');
  product = plain.id;
}, 60000);
afterAll(async () => {
  configureApiTransportForTests({});
  await Promise.all([cloud?.close(), capture?.close()]);
});
beforeEach(async () => {
  vi.restoreAllMocks();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  localStorage.clear();
  forgetRefusalsForTests();
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(cashierToken);
  resetSyncEngineForTests();
  const side = await getTillDatabase();
  for (const table of ['audit_entries', 'till_uploaded']) await side.execute(`DELETE FROM ${table}`);
  // Shifts, their movements and Z reports refuse deletes by trigger; each test uses keys of its own instead.
  for (const table of ['z_reports', 'shift_cash_movements', 'shifts']) await side.execute(`UPDATE ${table} SET sync_status = 1`);
});

let serial = 0;
const key = (what: string) => `${what}-${Date.now()}-${++serial}`;

async function sideRun(sql: string, values: SqlValue[] = []): Promise<void> {
  await (await getTillDatabase()).execute(sql, values);
}
async function sideOne<T>(sql: string, values: SqlValue[] = []): Promise<T> {
  const [row] = await (await getTillDatabase()).select<T>(sql, values);
  return row;
}

async function auditEntry(summary: string): Promise<string> {
  return AuditService.record('line_discount', summary, { businessId: 1, branchId: branch, userId: 2, userName: 'Cashier' }, { percent: 10 });
}

/** A shift of this till, open or closed, with a pay-out; a closed one has its Z report numbered `z`. */
async function shiftRecords(status: 'open' | 'closed', z: number): Promise<{ shift: string; movement: string; report: string | null }> {
  const shift = key('shift');
  const movement = key('move');
  const opened = '2026-12-01T08:00:00.000Z';
  const closed = status === 'closed';
  await sideRun(
    'INSERT INTO shifts (local_uuid, till_uuid, business_id, branch_id, user_id, user_name, status, opened_at, opening_float, opening_count, ' +
      'closed_at, closed_by_user_id, closing_count, counted_cash, expected_cash, over_short, z_number, created_at, updated_at, sync_status) ' +
      'VALUES (?, ?, 1, ?, 2, ?, ?, ?, 5000, NULL, ?, ?, NULL, ?, ?, ?, ?, ?, ?, 0)',
    [shift, till, branch, 'Cashier', status, opened, closed ? '2026-12-01T17:00:00.000Z' : null, closed ? 2 : null, closed ? 9500 : null, closed ? 10000 : null, closed ? -500 : null, closed ? z : null, opened, closed ? '2026-12-01T17:00:00.000Z' : opened],
  );
  await sideRun(
    "INSERT INTO shift_cash_movements (local_uuid, shift_local_uuid, till_uuid, business_id, branch_id, user_id, user_name, kind, amount, reason, created_at, sync_status) VALUES (?, ?, ?, 1, ?, 2, 'Cashier', 'pay_out', 1500, 'Fuel', ?, 0)",
    [movement, shift, till, branch, '2026-12-01T12:00:00.000Z'],
  );
  if (!closed) return { shift, movement, report: null };
  const report = key('z');
  await insertZReport(report, shift, z);
  return { shift, movement, report };
}

async function insertZReport(report: string, shift: string, z: number): Promise<void> {
  await sideRun(
    'INSERT INTO z_reports (local_uuid, till_uuid, z_number, shift_local_uuid, business_id, branch_id, user_id, user_name, opened_at, closed_at, ' +
      "opening_float, expected_cash, counted_cash, over_short, figures, created_at, sync_status) VALUES (?, ?, ?, ?, 1, ?, 2, 'Cashier', ?, ?, 5000, 10000, 9500, -500, ?, ?, 0)",
    [report, till, z, shift, branch, '2026-12-01T08:00:00.000Z', '2026-12-01T17:00:00.000Z', JSON.stringify({ sales: 6500 }), '2026-12-01T17:00:00.000Z'],
  );
}

const flags = async (table: string, uuids: string[]) =>
  Promise.all(uuids.map(async (uuid) => (await sideOne<{ sync_status: number }>(`SELECT sync_status FROM ${table} WHERE local_uuid = ?`, [uuid])).sync_status));

/** The branch's Z reports as an administrator reads them from the cloud. */
async function cloudReports(): Promise<Array<{ local_uuid: string; over_short: number; shift_local_uuid: string }>> {
  ApiService.setAuthToken(adminToken);
  try {
    const answer = (await ApiService.getTillShifts({ branch_id: branch })) as { data: { z_reports: Array<{ local_uuid: string; over_short: number; shift_local_uuid: string }> } };
    return answer.data.z_reports;
  } finally {
    ApiService.setAuthToken(cashierToken);
  }
}

function listen(): SyncEvent[] {
  const heard: SyncEvent[] = [];
  syncEngine.subscribe((event) => heard.push(event));
  heard.length = 0;
  return heard;
}

describe('against the reference cloud', () => {
  it('sends the side file after the till queue, marks what was taken, and a resend stores nothing twice', async () => {
    await stockProduct({ id: product, branch, quantity: 5, price: 500 });
    const sale = await TransactionService.saveSale(cashSale({ branch, items: [line(product, 1, 500)] }));
    const entries = [await auditEntry('Discount on Rice'), await auditEntry('Discount on Beans')];
    const { shift, movement, report } = await shiftRecords('closed', 7001);
    const order: string[] = [];
    const sendTill = ApiService.sendTillRecords.bind(ApiService);
    const sendBatch = ApiService.syncUpload.bind(ApiService);
    vi.spyOn(ApiService, 'syncUpload').mockImplementation((body) => (order.push('batch'), sendBatch(body)));
    vi.spyOn(ApiService, 'sendTillRecords').mockImplementation((route, body) => (order.push(route), sendTill(route, body)));

    const summary = await syncEngine.pushPending();
    expect(order).toEqual(['batch', '/till/audit', '/till/shifts']);
    // The side file's records are not the till's transactions: the summary counts only those.
    expect(summary).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 1, txFailed: 0 });
    expect(await flags('audit_entries', entries)).toEqual([1, 1]);
    expect(await flags('shifts', [shift])).toEqual([1]);
    expect(await flags('shift_cash_movements', [movement])).toEqual([1]);
    expect(await flags('z_reports', [report!])).toEqual([1]);
    expect((await cloudReports()).filter((z) => z.local_uuid === report)).toEqual([expect.objectContaining({ shift_local_uuid: shift, over_short: -500 })]);
    expect(await sideOne('SELECT local_uuid, kind FROM till_uploaded')).toEqual({ local_uuid: sale, kind: 'sale' });

    // Everything sent again (as after an answer lost on the way): taken as stored, nothing doubled.
    for (const table of ['audit_entries', 'shifts', 'shift_cash_movements', 'z_reports']) await sideRun(`UPDATE ${table} SET sync_status = 0`);
    order.length = 0;
    await syncEngine.pushPending();
    expect(order).toEqual(['/till/audit', '/till/shifts']);
    expect(await flags('audit_entries', entries)).toEqual([1, 1]);
    expect(await flags('z_reports', [report!])).toEqual([1]);
    expect((await cloudReports()).filter((z) => z.local_uuid === report)).toHaveLength(1);
    expect(refusedEntries()).toEqual([]);
  });

  it('starts a run for side-file records alone, and a shift closed while its open copy was on the way goes again closed', async () => {
    const { shift } = await shiftRecords('open', 0);
    expect(await countOf('sales', 'sync_status = 0')).toBe(0);
    const sendTill = ApiService.sendTillRecords.bind(ApiService);
    let closedDuringRequest = false;
    vi.spyOn(ApiService, 'sendTillRecords').mockImplementation(async (route, body) => {
      const answer = await sendTill(route, body);
      if (!closedDuringRequest && route === '/till/shifts') {
        closedDuringRequest = true;
        // The cashier closes the shift while the open copy is answered.
        await sideRun(
          "UPDATE shifts SET status = 'closed', closed_at = ?, closed_by_user_id = 2, counted_cash = 9500, expected_cash = 10000, over_short = -500, z_number = 7002, updated_at = ?, sync_status = 0 WHERE local_uuid = ?",
          ['2026-12-01T17:00:00.000Z', '2026-12-01T17:00:00.001Z', shift],
        );
      }
      return answer;
    });
    await syncEngine.pushPending();
    expect(await flags('shifts', [shift])).toEqual([0]);
    const report = key('z');
    await insertZReport(report, shift, 7002);
    await syncEngine.pushPending();
    expect(await flags('shifts', [shift])).toEqual([1]);
    expect(await flags('z_reports', [report])).toEqual([1]);
    expect((await cloudReports()).some((z) => z.local_uuid === report)).toBe(true);
  });

  it('lists a refused record while it waits, and keeps the others going', async () => {
    const orphan = key('z');
    await insertZReport(orphan, key('shift-never-sent'), 7003);
    const entry = await auditEntry('Cart cleared');
    const heard = listen();
    await syncEngine.pushPending();
    expect(await flags('audit_entries', [entry])).toEqual([1]);
    expect(await flags('z_reports', [orphan])).toEqual([0]);
    expect(refusedEntries()).toEqual([expect.objectContaining({ kind: 'z_report', localKey: orphan, amount: -500, reason: 'The shift of this record is not on the server yet.' })]);
    expect(heard.some((e) => e.type === 'refused')).toBe(true);
    // The next run starts by dropping refusals of records no longer queued: this one still is.
    await syncEngine.pushPending();
    expect(refusedEntries().map((e) => e.localKey)).toEqual([orphan]);
  });

  it('notes the accepted records in till_uploaded before marking them, once each, even when the marking is cut off', async () => {
    await stockProduct({ id: product, branch, quantity: 5, price: 700 });
    const sale = await TransactionService.saveSale(cashSale({ branch, items: [line(product, 1, 700)] }));
    const main = await getDatabase();
    // A till stopped between the two writes: the marking in the till's database never happens.
    await main.execute("CREATE TRIGGER cut_off BEFORE UPDATE OF sync_status ON sales BEGIN SELECT RAISE(ABORT, 'the till stopped'); END");
    try {
      await expect(syncEngine.pushPending()).rejects.toThrow();
    } finally {
      await main.execute('DROP TRIGGER cut_off');
    }
    expect(await one('SELECT sync_status FROM sales WHERE local_uuid = ?', [sale])).toEqual({ sync_status: 0 });
    expect(await (await getTillDatabase()).select('SELECT local_uuid, kind FROM till_uploaded')).toEqual([{ local_uuid: sale, kind: 'sale' }]);

    // The next run sends it again; the cloud has it already; it is noted once and marked.
    await syncEngine.pushPending();
    expect(await one('SELECT sync_status FROM sales WHERE local_uuid = ?', [sale])).toEqual({ sync_status: 1 });
    expect(await (await getTillDatabase()).select('SELECT local_uuid, kind FROM till_uploaded')).toEqual([{ local_uuid: sale, kind: 'sale' }]);
  });
});

describe('a cloud that does not offer the routes', () => {
  beforeEach(() => {
    ApiService.setBaseUrl(`${capture.origin}/api`);
    capture.requests.length = 0;
  });
  afterEach(() => {
    syncEngine.stopPeriodicSync();
    vi.useRealTimers();
  });

  const notFound = () => capture.answer({ status: 404, body: { success: false, message: 'Not Found' } });
  const statusesOf = (heard: SyncEvent[]) => heard.filter((e) => e.type === 'status').map((e) => (e as { status: string }).status);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));

  // What makes the till ask the routes again: each case starts from a 404 remembered for the capture server's address.
  // Shifts are closed ones (a till holds one open shift per person), each with a Z number of its own.
  it.each([
    ['a new sign-in', 7101, () => void syncEngine.beginSession()],
    ['an hour later', 7102, () => {
      const now = Date.now() + NOT_OFFERED_REMEMBERED_MS;
      vi.spyOn(Date, 'now').mockReturnValue(now);
    }],
    ['another cloud address', 7103, () => ApiService.setBaseUrl(`${capture.origin.replace('127.0.0.1', 'localhost')}/api`)],
  ])(
    'keeps the records on the till with no refusal and no error, asks no more while the 404 is remembered, and sends them after %s',
    async (_case, z, forget) => {
      const entry = await auditEntry('Discount on Oil');
      const { shift, movement, report } = await shiftRecords('closed', z);
      const heard = listen();
      notFound();
      notFound();
      expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 0 });
      expect(capture.requests.map((r) => `${r.method} ${r.url}`)).toEqual(['POST /api/till/audit', 'POST /api/till/shifts']);
      expect(await flags('audit_entries', [entry])).toEqual([0]);
      expect(await flags('shifts', [shift])).toEqual([0]);
      expect(refusedEntries()).toEqual([]);
      expect(heard.filter((e) => e.type === 'failed' || (e.type === 'refused' && e.entries.length > 0))).toEqual([]);
      expect(statusesOf(heard)).toEqual(['syncing', 'idle']);

      // Remembered: the timer's ticks start no run, and a run asked for sends nothing; the status never moves.
      capture.requests.length = 0;
      heard.length = 0;
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
      syncEngine.startPeriodicSync();
      for (let tick = 0; tick < 3; tick++) {
        vi.advanceTimersByTime(30000);
        await settle();
      }
      syncEngine.stopPeriodicSync();
      expect(await syncEngine.pushPending()).toEqual({ customersSynced: 0, customersFailed: 0, txSynced: 0, txFailed: 0 });
      expect(capture.requests).toEqual([]);
      expect(statusesOf(heard)).toEqual([]);
      expect(await flags('audit_entries', [entry])).toEqual([0]);

      // Asked again, and this time the cloud takes them.
      forget();
      capture.answer({ body: { success: true, results: [{ local_uuid: entry, type: 'audit_entry', status: 'synced', remote_id: 1 }] } });
      capture.answer({
        body: {
          success: true,
          results: [
            { local_uuid: shift, type: 'shift', status: 'synced', remote_id: 1 },
            { local_uuid: movement, type: 'cash_movement', status: 'synced', remote_id: 1 },
            { local_uuid: report, type: 'z_report', status: 'synced', remote_id: 1 },
          ],
        },
      });
      await syncEngine.pushPending();
      expect(capture.requests.map((r) => `${r.method} ${r.url}`)).toEqual(['POST /api/till/audit', 'POST /api/till/shifts']);
      expect(await flags('audit_entries', [entry])).toEqual([1]);
      expect(await flags('shifts', [shift])).toEqual([1]);
      expect(await flags('shift_cash_movements', [movement])).toEqual([1]);
      expect(await flags('z_reports', [report!])).toEqual([1]);
      const body = JSON.parse(capture.requests[1].body) as Record<string, Array<Record<string, unknown>>>;
      expect(Object.keys(body).sort()).toEqual(['cash_movements', 'shifts', 'z_reports']);
      expect(body.shifts[0]).toMatchObject({ local_uuid: shift, status: 'closed', till_uuid: till });
      expect(body.shifts[0]).not.toHaveProperty('sync_status');
    },
  );

  it('remembers a 404 per route: records of the offered route still go up, and only they start a run', async () => {
    const { shift } = await shiftRecords('closed', 7104);
    const entry = await auditEntry('Price override');
    notFound();
    capture.answer({ body: { success: true, results: [] } });
    await syncEngine.pushPending();
    expect(capture.requests.map((r) => r.url)).toEqual(['/api/till/audit', '/api/till/shifts']);
    // The shift stays queued (the answer did not name it); the audit route is remembered, the shifts route is not.
    capture.requests.length = 0;
    capture.answer({ body: { success: true, results: [{ local_uuid: shift, type: 'shift', status: 'synced', remote_id: 1 }] } });
    await syncEngine.pushPending();
    expect(capture.requests.map((r) => r.url)).toEqual(['/api/till/shifts']);
    expect(await flags('shifts', [shift])).toEqual([1]);
    expect(await flags('audit_entries', [entry])).toEqual([0]);
  });
});
