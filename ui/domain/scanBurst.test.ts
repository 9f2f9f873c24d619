import { describe, expect, it } from 'vitest';
import { endsScan, extendBurst, isModifierOnly, isPrintable, type Burst } from './scanBurst';

/** The burst that typing `text` makes, each key `gaps[i]` ms after the one before (the first at 1000). */
function typed(text: string, gaps: number[]): { burst: Burst | null; at: number } {
  let burst: Burst | null = null;
  let at = 1000;
  [...text].forEach((char, i) => {
    if (i > 0) at += gaps[i - 1];
    burst = extendBurst(burst, char, at);
  });
  return { burst, at };
}

describe('a scan told from typing by the rhythm of the keys', () => {
  // [case, text, gaps between the keys (ms), gap before Enter (ms), a scan?]
  const cases: Array<[string, string, number[], number, boolean]> = [
    ['a scanner: 13 digits 3 ms apart', '4006381333931', Array(12).fill(3), 3, true],
    ['the shortest scan: 4 keys', 'R10A', [2, 2, 2], 2, true],
    ['3 keys are too few, however fast', 'R10', [2, 2], 2, false],
    ['a loaded till: uneven clumps within 80 ms, 27 ms on average', '4006381333931', [43, 26, 42, 40, 48, 11, 13, 4, 7, 14, 13, 76], 24, true],
    ['one gap over 80 ms splits the burst (the last part is 3 keys)', 'ABCDEF', [5, 5, 90, 5, 5], 5, false],
    ['one gap over 80 ms, then a whole scan', 'XABCDE', [200, 5, 5, 5, 5], 5, true],
    ['quick keys, on average slower than 35 ms', 'ABCDE', [50, 50, 50, 50], 50, false],
    ['a person typing "paid" and Enter briskly', 'paid', [70, 60, 75], 65, false],
    ['Enter too long after the last key', 'ABCDE', [3, 3, 3, 3], 90, false],
    ['a fast typist, 90 ms a key', 'rice', [90, 85, 95], 110, false],
    ['a hand-typed digit in the quantity field', '3', [], 400, false],
    ['a quick roll of two keys, then Enter', '12', [25], 30, false],
  ];
  it.each(cases)('%s', (_name, text, gaps, enterGap, scan) => {
    const { burst, at } = typed(text, gaps);
    expect(endsScan(burst, at + enterGap)).toBe(scan);
  });

  it('starts a new burst after a pause, keeping only the keys since', () => {
    const { burst } = typed('hello4006', [100, 100, 100, 100, 300, 3, 3, 3]);
    expect(burst?.text).toBe('4006');
  });

  it('ends nothing without a burst, or with a clock that went back', () => {
    expect(endsScan(null, 5)).toBe(false);
    const { burst, at } = typed('ABCD', [3, 3, 3]);
    expect(endsScan(burst, at - 1)).toBe(false);
  });

  it('counts printable keys, and lets modifiers pass without breaking a burst', () => {
    const printable: Array<[string, Partial<KeyboardEvent>, boolean]> = [
      ['a', {}, true],
      ['A', { shiftKey: true }, true],
      [' ', {}, true],
      ['s', { altKey: true }, false],
      ['r', { ctrlKey: true }, false],
      ['Enter', {}, false],
      ['F3', {}, false],
    ];
    for (const [key, mods, expected] of printable) expect(isPrintable({ key, ...mods }), key).toBe(expected);
    expect(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].every(isModifierOnly)).toBe(true);
    expect(isModifierOnly('a')).toBe(false);
  });
});
