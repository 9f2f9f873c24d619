import { describe, expect, it } from 'vitest';
import { branchNumber } from './branch';
import { failureText } from './failure';
import { formatMoney } from './money';
import { variantNameFromAttributes } from './schema';
import { nowIso, utcDate } from './time';
import { newUuid } from './uuid';

describe('formatMoney', () => {
  it.each([
    [0, '₦0.00'],
    [5, '₦5.00'],
    [1234567.5, '₦1,234,567.50'],
    [999.999, '₦1,000.00'],
    [0.005, '₦0.01'],
    [-2500, '₦-2,500.00'],
    [-0, '₦0.00'],
    [-0.004, '₦0.00'],
    ['1500.5', '₦1,500.50'],
    ['abc', '₦0.00'],
    ['', '₦0.00'],
    [Number.NaN, '₦0.00'],
    [Number.POSITIVE_INFINITY, '₦0.00'],
    [null, '₦0.00'],
    [undefined, '₦0.00'],
    [{}, '₦0.00'],
  ])('%j shows as %s', (value, shown) => {
    expect(formatMoney(value)).toBe(shown);
  });
});

describe('failureText', () => {
  it.each([
    ['an error object', new Error('disk full'), 'disk full'],
    ['a cloud error record', { message: 'Unauthenticated.', status: 401 }, 'Unauthenticated.'],
    ['a bridge text', 'error returned from database: (code: 19) UNIQUE constraint failed: customers.id', 'error returned from database: (code: 19) UNIQUE constraint failed: customers.id'],
    ['a number', 42, '42'],
    ['an object without message', { code: 'E1' }, '{"code":"E1"}'],
    ['an error with an empty message', new Error(''), 'Error'],
    ['an empty text', '', 'Unknown error'],
    ['null', null, 'Unknown error'],
    ['undefined', undefined, 'Unknown error'],
  ])('%s', (_label, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});

describe('newUuid', () => {
  it('gives distinct version-4 texts in the standard layout', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 2000; i++) {
      const id = newUuid();
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(id[14]).toBe('4');
      expect('89ab').toContain(id[19]);
      seen.add(id);
    }
    expect(seen.size).toBe(2000);
  });
});

describe('time stamps', () => {
  it('are UTC ISO texts with milliseconds and Z', () => {
    expect(nowIso()).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(utcDate(new Date('2025-01-31T23:59:59.999Z'))).toBe('2025-01-31');
  });
});

describe('branchNumber', () => {
  it.each([
    [3, 3],
    ['3', 3],
    ['12a', 12],
    [' 7', 7],
    ['abc', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j → %j', (input, expected) => {
    expect(branchNumber(input)).toBe(expected);
  });
});

describe('variantNameFromAttributes', () => {
  it.each([
    ['list of value/Name/empty', '[{"value":"Red"},{"Name":"XL"},{"value":""}]', 'Red, XL'],
    ['value wins over Name', '[{"value":"Blue","Name":"Colour"}]', 'Blue'],
    ['object with val', '{"val":"500ml"}', '500ml'],
    ['object with value and val', '{"value":"1L","val":"x"}', '1L'],
    ['empty list', '[]', null],
    ['list of empties', '[{"value":""},{}]', null],
    ['text that is not JSON', 'Red/XL', null],
    ['JSON number', '5', null],
    ['object without names', '{"colour":"red"}', null],
    ['parsed list', [{ value: 'Green' }, { Name: 'M' }], 'Green, M'],
  ])('%s', (_label, attributes, name) => {
    expect(variantNameFromAttributes(attributes)).toBe(name);
  });
});
