/**
 * The shared write loop of the download merges against the real SQL plug-in:
 * several groups per bridge call, each its own transaction, the next call
 * sent before the answer of the one before.
 *
 * 480 expense records are 12 groups of 40, sent as calls of 1, 2, 4 and 5
 * groups: [g0] [g1 g2] [g3 g4 g5 g6] [g7 … g11].
 */
import { describe, expect, it } from 'vitest';
import { runSerialized, getDatabase } from '../../data/connection';
import { countOf, rows, useTill } from '../../test-support/till';
import { mergeExpenses } from './expenses';
import { DownloadCancelled, type DownloadProgress } from './groups';

useTill({ quiet: true });

const CATEGORY = [{ id: 1, name: 'Fuel' }];
const records = (failingAt: number | null = null) =>
  Array.from({ length: 480 }, (_, i) => ({
    id: i + 1, business_id: 1, branch_id: 3, expense_category_id: i === failingAt ? 99 : 1, amount: 10, date: '2025-01-02', created_at: 't', updated_at: 't',
  }));

describe('download write loop: several groups per call', () => {
  it('writes every group, reporting each one, in list order', async () => {
    const heard: DownloadProgress[] = [];
    await mergeExpenses({ categories: CATEGORY, records: records() }, { report: (p) => heard.push(p) });
    expect(await countOf('expense_records')).toBe(480);
    expect(heard.map((p) => p.done)).toEqual(Array.from({ length: 12 }, (_, i) => (i + 1) * 40));
    expect(heard.every((p) => p.kind === 'expenses' && p.total === 480)).toBe(true);
  });

  it.each([
    { where: 'the only group of the first call', record: 10, kept: 0 },
    { where: 'the first group of a call', record: 3 * 40 + 5, kept: 120 },
    { where: 'the middle group of a call, while the next call was already sent', record: 5 * 40 + 39, kept: 200 },
    { where: 'the last group of the last call', record: 11 * 40, kept: 440 },
  ])('a failure in $where rolls its group back; earlier groups stay and nothing after it is written', async ({ record, kept }) => {
    const heard: number[] = [];
    await expect(mergeExpenses({ categories: CATEGORY, records: records(record) }, { report: (p) => heard.push(p.done) })).rejects.toMatch(/FOREIGN KEY/i);
    expect(await rows('SELECT COUNT(*) AS n, COALESCE(MAX(remote_id), 0) AS last FROM expense_records')).toEqual([{ n: kept, last: kept }]);
    expect(heard.at(-1) ?? 0).toBe(kept);
    // No transaction was left open: another writer goes on.
    await runSerialized(async () => (await getDatabase()).execute('DELETE FROM expense_records'));
  });

  it.each([
    // The answer to the first call comes while the second is on its way: that one is written whole.
    { when: 'after the first call', stopAt: 40, kept: 120 },
    { when: 'after the second call', stopAt: 120, kept: 280 },
    { when: 'after the last call was sent', stopAt: 280, kept: 480 },
  ])('called off $when: the calls already sent are written whole, no later one is sent', async ({ stopAt, kept }) => {
    let stop = false;
    const watch = { report: (p: DownloadProgress) => (stop = stop || p.done >= stopAt), stopped: () => stop };
    const merge = mergeExpenses({ categories: CATEGORY, records: records() }, watch);
    if (kept < 480) await expect(merge).rejects.toBeInstanceOf(DownloadCancelled);
    else await merge;
    expect(await countOf('expense_records')).toBe(kept);
  });

  it('lets a checkout in between two calls instead of after the whole merge', async () => {
    let checkout: Promise<void> | null = null;
    let doneWhenCheckedOut = -1;
    let done = 0;
    const report = (p: DownloadProgress) => {
      done = p.done;
      // Asked for once the first group is in, while the second call is on its way.
      checkout ??= runSerialized(async () => {
        await (await getDatabase()).execute("INSERT INTO expense_categories (id, name) VALUES (2, 'Checkout')");
      }).then(() => {
        doneWhenCheckedOut = done;
      });
    };
    await mergeExpenses({ categories: CATEGORY, records: records() }, { report });
    await checkout;
    // It waited for the calls already sent (three groups at most), not for the other nine.
    expect(doneWhenCheckedOut).toBeGreaterThanOrEqual(40);
    expect(doneWhenCheckedOut).toBeLessThanOrEqual(120);
    expect(await countOf('expense_records')).toBe(480);
    expect(await countOf('expense_categories')).toBe(2);
  });
});
