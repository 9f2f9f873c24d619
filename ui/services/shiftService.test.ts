/**
 * Shifts in the till's side file through the real SQL plug-in: Z reports
 * numbered per till without gaps (closes one after another, at the same
 * time, a close that fails, a till started again on the same files), the
 * records that can never change, one open shift per cashier, and the set of
 * records this till uploaded.
 */
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { getTillDatabase } from '../data/tillFile';
import { startSqlRunner } from '../test-support/sqlRunner';
import { useTill } from '../test-support/till';
import { ShiftRefusal, ShiftService, type ShiftActor, type ShiftClose, type ShiftRow } from './shiftService';
import { noteUploadedHere, uploadedHereAmong } from './tillRecords';

useTill({ quiet: true });
afterEach(() => {
  // Refusals inside a write block are logged as failed blocks; the tests that expect them silence the log.
  if (vi.isMockFunction(console.error)) vi.mocked(console.error).mockRestore();
});

let nextUser = 1000;
const actor = (userId = nextUser++): ShiftActor => ({ businessId: 1, branchId: 1, userId, userName: `Cashier ${userId}` });

function closing(shift: ShiftRow, extra: Partial<ShiftClose> = {}): ShiftClose {
  return {
    shiftUuid: shift.local_uuid,
    closedAt: new Date().toISOString(),
    closedBy: { userId: shift.user_id, userName: shift.user_name },
    closingCount: null,
    countedCash: 1000,
    expectedCash: 1000,
    overShort: 0,
    figures: '{}',
    ...extra,
  };
}

async function zNumbers(): Promise<number[]> {
  return (await ShiftService.zReports()).map((r) => r.z_number).sort((a, b) => a - b);
}

describe('Z report numbers', () => {
  it('run 1, 2, 3 … without gaps whether shifts close one after another or at the same time, and each shift keeps its number', async () => {
    const before = await zNumbers();
    const start = before.length === 0 ? 0 : before[before.length - 1];
    const shifts = await Promise.all([1, 2, 3, 4, 5].map(() => ShiftService.open(actor(), 2000, null)));
    for (const shift of shifts.slice(0, 2)) await ShiftService.close(closing(shift));
    const together = await Promise.all(shifts.slice(2).map((shift) => ShiftService.close(closing(shift))));
    expect(together.map((r) => r.z_number).sort()).toEqual([start + 3, start + 4, start + 5]);
    expect(await zNumbers()).toEqual([...before, start + 1, start + 2, start + 3, start + 4, start + 5]);
    for (const shift of shifts) {
      const closed = await ShiftService.shift(shift.local_uuid);
      const [report] = (await ShiftService.zReports()).filter((r) => r.shift_local_uuid === shift.local_uuid);
      expect(closed).toMatchObject({ status: 'closed', z_number: report.z_number });
    }
  });

  it('a close that fails, or one of a shift already closed, takes no number: the next close takes it', async () => {
    const db = await getTillDatabase();
    const [first, second] = await Promise.all([ShiftService.open(actor(), 0, null), ShiftService.open(actor(), 0, null)]);
    const done = await ShiftService.close(closing(first));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(ShiftService.close(closing(first))).rejects.toEqual(new ShiftRefusal('This shift is already closed.'));

    // The report's insert fails half-way through the close (a full disk, say): nothing of the close stays.
    await db.execute("CREATE TEMP TRIGGER refuse_z BEFORE INSERT ON z_reports WHEN NEW.figures = 'fail' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    try {
      await expect(ShiftService.close(closing(second, { figures: 'fail' }))).rejects.toMatch(/disk I\/O error/);
    } finally {
      await db.execute('DROP TRIGGER refuse_z');
      error.mockRestore();
    }
    expect(await ShiftService.shift(second.local_uuid)).toMatchObject({ status: 'open', z_number: null, closed_at: null });
    const next = await ShiftService.close(closing(second));
    expect(next.z_number).toBe(done.z_number + 1);
    expect(await zNumbers()).toEqual(Array.from({ length: next.z_number }, (_, i) => i + 1));
  });

  it('go on after the till starts again on the same files, and a shift left open carries over', async () => {
    const folder = await mkdtemp(path.join(tmpdir(), 'tillwise-shift-restart-'));
    /** One start of the program: fresh modules and a fresh plug-in on the same folder. */
    const pageLife = async () => {
      vi.resetModules();
      const runner = await startSqlRunner({ configDir: folder });
      const bridge = await import('../data/bridge');
      bridge.installInvoke(runner.invoke);
      const service = (await import('./shiftService')).ShiftService;
      return {
        service,
        stop: async () => {
          bridge.installInvoke(null);
          await runner.close();
        },
      };
    };
    try {
      const first = await pageLife();
      const a = await first.service.open(actor(1), 500, null);
      const left = await first.service.open(actor(2), 700, null);
      expect((await first.service.close(closing(a))).z_number).toBe(1);
      await first.stop();

      const second = await pageLife();
      expect(await second.service.openShiftOf(2)).toMatchObject({ local_uuid: left.local_uuid, opening_float: 700, status: 'open' });
      expect((await second.service.close(closing(left))).z_number).toBe(2);
      const b = await second.service.open(actor(1), 500, null);
      expect((await second.service.close(closing(b))).z_number).toBe(3);
      expect((await second.service.zReports()).map((r) => r.z_number)).toEqual([3, 2, 1]);
      await second.stop();
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  });
});

describe('what can never change', () => {
  let shift: ShiftRow;
  let reportUuid: string;
  let movementUuid: string;
  beforeAll(async () => {
    shift = await ShiftService.open(actor(), 5000, null);
    movementUuid = (await ShiftService.recordMovement(shift.local_uuid, 'pay_out', 450, 'Fuel for the generator', actor(shift.user_id))).local_uuid;
    reportUuid = (await ShiftService.close(closing(shift, { countedCash: 4450, expectedCash: 4550, overShort: -100 }))).local_uuid;
  });

  it.each([
    ['a Z report’s counted cash', 'UPDATE z_reports SET counted_cash = 4550 WHERE local_uuid = ?', 'report', 'a Z report cannot be changed'],
    ['a Z report’s number', 'UPDATE z_reports SET z_number = z_number + 100 WHERE local_uuid = ?', 'report', 'a Z report cannot be changed'],
    ['a Z report', 'DELETE FROM z_reports WHERE local_uuid = ?', 'report', 'a Z report cannot be deleted'],
    ['a closed shift’s float', 'UPDATE shifts SET opening_float = 0 WHERE local_uuid = ?', 'shift', 'a closed shift cannot be changed'],
    ['a closed shift, reopened', "UPDATE shifts SET status = 'open' WHERE local_uuid = ?", 'shift', 'a closed shift cannot be changed'],
    ['a shift', 'DELETE FROM shifts WHERE local_uuid = ?', 'shift', 'a shift cannot be deleted'],
    ['a pay-out’s amount', 'UPDATE shift_cash_movements SET amount = 1 WHERE local_uuid = ?', 'movement', 'a pay-in, pay-out or drop cannot be changed'],
    ['a pay-out', 'DELETE FROM shift_cash_movements WHERE local_uuid = ?', 'movement', 'a pay-in, pay-out or drop cannot be deleted'],
  ] as const)('%s is refused', async (_what, sql, key, message) => {
    const db = await getTillDatabase();
    const uuid = key === 'report' ? reportUuid : key === 'shift' ? shift.local_uuid : movementUuid;
    await expect(db.execute(sql, [uuid])).rejects.toMatch(message);
  });

  it('only the upload flag moves', async () => {
    const db = await getTillDatabase();
    for (const [table, uuid] of [['z_reports', reportUuid], ['shifts', shift.local_uuid], ['shift_cash_movements', movementUuid]] as const) {
      await db.execute(`UPDATE ${table} SET sync_status = 1 WHERE local_uuid = ?`, [uuid]);
      expect(await db.select(`SELECT sync_status FROM ${table} WHERE local_uuid = ?`, [uuid])).toEqual([{ sync_status: 1 }]);
    }
    expect(await ShiftService.zReport(reportUuid)).toMatchObject({ counted_cash: 4450, expected_cash: 4550, over_short: -100 });
  });

  it('nothing more is recorded in a closed shift', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(ShiftService.recordMovement(shift.local_uuid, 'pay_in', 10, 'late', actor(shift.user_id))).rejects.toEqual(
      new ShiftRefusal('That shift is closed; nothing more can be recorded in it.'),
    );
  });
});

describe('open shifts', () => {
  it('a cashier has one open shift on the till at a time; another cashier opens their own; after the close the first may open again', async () => {
    const ada = actor();
    const bayo = actor();
    const first = await ShiftService.open(ada, 3000, null);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(ShiftService.open(ada, 100, null)).rejects.toEqual(new ShiftRefusal('You already have an open shift on this till.'));
    // The side file itself refuses a second open shift, whatever writes it.
    const db = await getTillDatabase();
    await expect(
      db.execute(
        "INSERT INTO shifts (local_uuid, till_uuid, user_id, status, opened_at, opening_float, created_at, updated_at) SELECT 'x', till_uuid, user_id, 'open', opened_at, 0, created_at, updated_at FROM shifts WHERE local_uuid = ?",
        [first.local_uuid],
      ),
    ).rejects.toMatch(/UNIQUE constraint failed/);
    const other = await ShiftService.open(bayo, 1000, null);
    expect((await ShiftService.openShifts()).map((s) => s.local_uuid)).toEqual(expect.arrayContaining([first.local_uuid, other.local_uuid]));
    await ShiftService.close(closing(first));
    expect(await ShiftService.openShiftOf(ada.userId)).toBeNull();
    expect((await ShiftService.open(ada, 3000, null)).local_uuid).not.toBe(first.local_uuid);
  });
});

describe('records uploaded from this till', () => {
  it('are noted once each, however often, empty keys skipped, and read back in any number', async () => {
    const many = Array.from({ length: 1200 }, (_, i) => ({ localUuid: `up-${i}`, kind: i % 2 ? 'sale' : 'credit_payment' }));
    await noteUploadedHere(many);
    await noteUploadedHere([...many.slice(0, 10), { localUuid: '', kind: 'sale' }]);
    const db = await getTillDatabase();
    expect(await db.select("SELECT COUNT(*) AS n FROM till_uploaded WHERE local_uuid LIKE 'up-%'")).toEqual([{ n: 1200 }]);
    expect(await db.select("SELECT COUNT(*) AS n FROM till_uploaded WHERE local_uuid = ''")).toEqual([{ n: 0 }]);
    const asked = [...many.map((m) => m.localUuid), 'never-uploaded'];
    const found = await uploadedHereAmong(asked);
    expect(found.size).toBe(1200);
    expect(found.has('never-uploaded')).toBe(false);
  });
});

