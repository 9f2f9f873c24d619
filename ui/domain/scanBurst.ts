/**
 * Telling a barcode scanner from a person by the rhythm of the keys. A
 * scanner types the whole code and Enter a few milliseconds apart; a person
 * leaves far more between keys, even in a quick run of two or three. A run
 * of printable keys is a burst while each key follows the one before within
 * `maxGapMs`; it was a scan when Enter ends it just as quickly, it holds at
 * least `minLength` keys, and its keys came `maxMeanGapMs` apart or less on
 * average (a loaded till delivers a scanner's keys in uneven clumps, so one
 * slow gap does not break a scan, while a person never keeps four keys that
 * close). Pure: the caller keeps the burst and the clock.
 */

export const SCAN_RULE = {
  minLength: 4,
  maxGapMs: 80,
  maxMeanGapMs: 35,
} as const;

export interface Burst {
  /** The characters typed, in order. */
  text: string;
  /** When each was typed (milliseconds, any clock). */
  times: number[];
}

/** Whether a key press types one character (no Ctrl, Alt or Meta). */
export function isPrintable(press: { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean }): boolean {
  return press.key.length === 1 && !press.ctrlKey && !press.altKey && !press.metaKey;
}

/** Whether the key is a modifier alone (a scanner presses Shift around capitals); it neither extends nor ends a burst. */
export function isModifierOnly(key: string): boolean {
  return key === 'Shift' || key === 'Control' || key === 'Alt' || key === 'Meta' || key === 'AltGraph' || key === 'CapsLock';
}

/** The burst after a printable key at `time`: the same burst one key longer, or a new burst when the gap was too long. */
export function extendBurst(burst: Burst | null, char: string, time: number): Burst {
  const last = burst?.times.at(-1);
  if (burst && last !== undefined && time - last <= SCAN_RULE.maxGapMs && time >= last) {
    return { text: burst.text + char, times: [...burst.times, time] };
  }
  return { text: char, times: [time] };
}

/** Whether Enter at `time` ends `burst` as a scan. */
export function endsScan(burst: Burst | null, time: number): boolean {
  if (!burst || burst.text.length < SCAN_RULE.minLength) return false;
  const times = burst.times;
  const last = times[times.length - 1];
  if (time < last || time - last > SCAN_RULE.maxGapMs) return false;
  const mean = (time - times[0]) / times.length;
  return mean <= SCAN_RULE.maxMeanGapMs;
}
