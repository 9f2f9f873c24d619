import { describe, expect, it } from 'vitest';
import { detailPairs, filterOf, filterProblem, kindLabel, type AuditFilterForm } from './auditRules';

const form = (changes: Partial<AuditFilterForm>): AuditFilterForm => ({ from: '', to: '', user: '', kind: '', ...changes });

describe('the filter as typed', () => {
  it.each([
    [form({}), null],
    [form({ from: '2026-12-01', to: '2026-12-01' }), null],
    [form({ from: '2026-12-02', to: '2026-12-01' }), 'The start day is after the end day.'],
    [form({ from: '1/12/2026' }), 'The start day is not a day.'],
    [form({ to: 'tomorrow' }), 'The end day is not a day.'],
  ])('%o → %s', (typed, problem) => {
    expect(filterProblem(typed)).toBe(problem);
  });

  it.each([
    [form({}), { from: null, to: null, userId: null, kind: null }],
    [form({ from: '2026-12-01', user: '7', kind: 'line_discount' }), { from: '2026-12-01', to: null, userId: 7, kind: 'line_discount' }],
    [form({ user: 'x' }), { from: null, to: null, userId: null, kind: null }],
  ])('%o reads as %o', (typed, filter) => {
    expect(filterOf(typed)).toEqual(filter);
  });
});

describe('an entry as shown', () => {
  it.each([
    [null, []],
    ['', []],
    ['not json', [['details', 'not json']]],
    ['[1,2]', [['details', '[1,2]']]],
    [
      JSON.stringify({ local_uuid: 'u-1', total: 2500, uploaded: false, note: null, lines: [{}, {}], from: '' }),
      [
        ['local uuid', 'u-1'],
        ['total', '2500'],
        ['uploaded', 'no'],
        ['lines', '2 items'],
      ],
    ],
    [JSON.stringify({ counted: { cash: 5 } }), [['counted', '{"cash":5}']]],
  ])('details %s', (details, pairs) => {
    expect(detailPairs(details)).toEqual(pairs);
  });

  it.each([
    ['line_discount', 'Line discount'],
    ['shift_closed_over_short', 'Shift closed over or short'],
    ['till_moved_branch', 'till moved branch'],
  ])('kind %s reads "%s"', (kind, label) => {
    expect(kindLabel(kind)).toBe(label);
  });
});
