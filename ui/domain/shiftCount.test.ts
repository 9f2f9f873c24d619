/** Counting the drawer by naira note, with coins, or as one amount: what is read from the count window and what is printed. */
import { describe, expect, it } from 'vitest';
import { EMPTY_COUNT_FORM, countLines, readCount, readNaira, readStoredCount, storedCount, type CountForm } from './shiftCount';

const notes = (pieces: Record<string, string>, other = ''): CountForm => ({ ...EMPTY_COUNT_FORM, notes: pieces, other });

describe('reading a count', () => {
  it.each([
    ['nothing typed is an empty drawer', notes({}), 0],
    ['five ₦1,000 notes', notes({ 1000: '5' }), 5000],
    ['every note once', notes({ 1000: '1', 500: '1', 200: '1', 100: '1', 50: '1', 20: '1', 10: '1', 5: '1' }), 1885],
    ['notes and coins', notes({ 500: '3', 5: '2' }, '7.50'), 1517.5],
    ['coins with a thousands comma', notes({}, '1,250'), 1250],
    ['blank pieces and spaces', notes({ 1000: ' ', 200: ' 4 ' }), 800],
    ['one amount', { ...EMPTY_COUNT_FORM, mode: 'amount', amount: '4,900' }, 4900],
    ['one amount of nothing', { ...EMPTY_COUNT_FORM, mode: 'amount', amount: '0' }, 0],
  ] as const)('%s → ₦%s', (_name, form, total) => {
    const reading = readCount(form);
    expect(reading.ok).toBe(true);
    if (reading.ok) expect(reading.total).toBe(total);
  });

  it.each([
    ['half a note', notes({ 500: '2.5' }), 'The number of ₦500 notes must be a whole number.'],
    ['a negative number of notes', notes({ 100: '-1' }), 'The number of ₦100 notes must be a whole number.'],
    ['letters for coins', notes({}, 'ten'), 'Coins and other cash must be an amount of naira, such as 35 or 1,250.50.'],
    ['coins with three decimals', notes({}, '1.005'), 'Coins and other cash must be an amount of naira, such as 35 or 1,250.50.'],
    ['no amount given', { ...EMPTY_COUNT_FORM, mode: 'amount' as const }, 'Enter the amount counted (0 when the drawer is empty).'],
    ['a negative amount', { ...EMPTY_COUNT_FORM, mode: 'amount' as const, amount: '-5' }, 'The amount counted must be an amount of naira, such as 5000 or 5,000.50.'],
  ])('%s is refused', (_name, form, message) => {
    expect(readCount(form)).toEqual({ ok: false, message });
  });

  it.each([
    ['₦5,000', 5000],
    ['5000.5', 5000.5],
    ['12,34', Number.NaN],
    ['', null],
  ])('the amount %j reads as %s', (text, value) => {
    expect(readNaira(text)).toBe(value);
  });
});

describe('a kept count', () => {
  it('prints each note counted with its pieces and value, then the coins, and reads back as it was', () => {
    const reading = readCount(notes({ 1000: '3', 50: '4' }, '35'));
    if (!reading.ok) throw new Error(reading.message);
    expect(countLines(reading.count)).toEqual([
      { label: '₦1,000', pieces: 3, amount: 3000 },
      { label: '₦50', pieces: 4, amount: 200 },
      { label: 'Coins and other', pieces: null, amount: 35 },
    ]);
    expect(readStoredCount(storedCount(reading.count))).toEqual(reading.count);
  });

  it.each([null, '', 'not json', '{"kind":"other"}'])('%j is no count', (text) => {
    expect(readStoredCount(text)).toBeNull();
  });
});
