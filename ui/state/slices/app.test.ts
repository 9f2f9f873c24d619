/** The app-wide slices: the 20-line activity log, notifications that expire after 4 s, the theme, stored-branch adoption. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetStoreForTests, store } from '..';
import { activityTime } from './app';

beforeEach(() => {
  localStorage.clear();
  resetStoreForTests();
});
afterEach(() => vi.useRealTimers());

describe('activity log', () => {
  it('keeps the 20 newest lines, newest first, each with an en-GB 24-hour time', () => {
    for (let i = 1; i <= 21; i += 1) store().logActivity(`event ${i}`);
    const log = store().activityLog;
    expect(log).toHaveLength(20);
    expect(log[0].event).toBe('event 21');
    expect(log[19].event).toBe('event 2');
    for (const entry of log) expect(entry.time).toMatch(/^\d\d:\d\d:\d\d$/);
  });

  it('formats afternoon times on a 24-hour clock with two-digit parts', () => {
    expect(activityTime(new Date(2025, 0, 31, 14, 5, 9))).toBe('14:05:09');
    expect(activityTime(new Date(2025, 0, 31, 0, 7, 3))).toBe('00:07:03');
  });
});

describe('notifications', () => {
  it('two notifications shown 1 s apart each disappear 4 s after they were shown; a closed one stays closed', () => {
    vi.useFakeTimers();
    store().showToast('first', 'success');
    vi.advanceTimersByTime(1000);
    store().showToast('second');
    store().showToast('third', 'error');
    const [first, second, third] = store().notifications;
    expect([first.message, first.type, second.type, third.type]).toEqual(['first', 'success', 'info', 'error']);
    expect(first.id).toMatch(/^[0-9a-z]{1,7}$/);
    store().dismissToast(third.id);
    expect(store().notifications.map((n) => n.message)).toEqual(['first', 'second']);
    vi.advanceTimersByTime(2999);
    expect(store().notifications.map((n) => n.message)).toEqual(['first', 'second']);
    vi.advanceTimersByTime(1);
    expect(store().notifications.map((n) => n.message)).toEqual(['second']);
    vi.advanceTimersByTime(1000);
    expect(store().notifications).toEqual([]);
  });
});

describe('theme', () => {
  it('toggles between light and dark and stores the choice', () => {
    expect(store().theme).toBe('light');
    store().toggleTheme();
    expect(store().theme).toBe('dark');
    expect(localStorage.getItem('tillwise_theme')).toBe('dark');
    store().toggleTheme();
    expect(localStorage.getItem('tillwise_theme')).toBe('light');
  });
});

describe('stored branch', () => {
  it.each([
    ['7', '', true, 7],
    ['abc', '', true, 'abc'],
    ['7', 7, false, 7],
    [null, 3, false, 3],
    ['4', 3, true, 4],
  ])('stored %s over active %j → adopted %s, active %j', (stored, active, adopted, after) => {
    if (stored !== null) localStorage.setItem('tillwise_active_branch_id', stored);
    store().setActiveBranch(active);
    expect(store().adoptStoredBranch()).toBe(adopted);
    expect(store().activeBranch).toBe(after);
  });
});

describe('branch lists from the cloud or the cache', () => {
  it.each([
    ['not a list', { id: 1 }, []],
    ['null', null, []],
    ['text', 'Ikeja', []],
    ['entries without ids dropped', [{ name: 'x' }, { id: 2, name: 'Yaba' }, null, 7], [{ id: 2, name: 'Yaba' }]],
    ['a name that is not text', [{ id: 3, name: 42 }], [{ id: 3, name: '42' }]],
    ['a text id', [{ id: 'B4', name: 'Ojota' }], [{ id: 'B4', name: 'Ojota' }]],
  ])('%s', (_label, value, expected) => {
    store().setBranches(value as never);
    expect(store().branches).toEqual(expected);
  });

  it('keeps the list the pages hold when the same branches come again, and takes a changed one', () => {
    store().setBranches([{ id: 1, name: 'Ikeja' }, { id: 2, name: 'Yaba' }]);
    const held = store().branches;
    store().setBranches(JSON.parse(JSON.stringify(held)));
    expect(store().branches).toBe(held);
    store().setBranches([{ id: 1, name: 'Ikeja' }, { id: 2, name: 'Yaba Annex' }]);
    expect(store().branches).not.toBe(held);
    expect(store().branches.map((b) => b.name)).toEqual(['Ikeja', 'Yaba Annex']);
  });
});
