/**
 * Counting the cash drawer: the naira notes a till holds, a line for coins
 * and anything else, or the whole drawer as one amount. Pure: the count
 * windows read what was typed through `readCount`, and the printed reports
 * list a count with `countLines`. Money is added in kobo, so a count of
 * many small lines adds up exactly.
 */

/** The notes counted one by one, largest first. */
export const NOTE_DENOMINATIONS = [1000, 500, 200, 100, 50, 20, 10, 5] as const;
export type Denomination = (typeof NOTE_DENOMINATIONS)[number];

/** A drawer counted note by note (pieces per note) plus coins and other cash, or as one amount. */
export type CashCount =
  | { kind: 'notes'; notes: Partial<Record<Denomination, number>>; other: number }
  | { kind: 'amount'; amount: number };

/** What a count window holds, as typed. */
export interface CountForm {
  mode: 'notes' | 'amount';
  /** Pieces typed per note, keyed by the note's value ("1000", "500", ...). */
  notes: Record<string, string>;
  /** Coins and other cash, in naira. */
  other: string;
  /** The whole drawer as one amount, in naira. */
  amount: string;
}

export const EMPTY_COUNT_FORM: CountForm = { mode: 'notes', notes: {}, other: '', amount: '' };

export const toKobo = (naira: number): number => Math.round(naira * 100);
export const fromKobo = (kobo: number): number => kobo / 100;

/** The naira value of a count, exact to the kobo. */
export function countTotal(count: CashCount): number {
  if (count.kind === 'amount') return fromKobo(toKobo(count.amount));
  let kobo = toKobo(count.other);
  for (const note of NOTE_DENOMINATIONS) kobo += (count.notes[note] ?? 0) * note * 100;
  return fromKobo(kobo);
}

const NAIRA = /^\d{1,3}(,\d{3})*(\.\d{1,2})?$|^\d+(\.\d{1,2})?$/;

/**
 * An amount of naira as typed: digits, optional thousands commas, at most two
 * decimals, not negative. Blank is null; anything else that is not such an
 * amount is NaN.
 */
export function readNaira(text: string | null | undefined): number | null {
  const t = (text ?? '').trim().replace(/^₦\s*/, '');
  if (t === '') return null;
  if (!NAIRA.test(t)) return Number.NaN;
  return Number(t.replace(/,/g, ''));
}

export type CountReading = { ok: true; count: CashCount; total: number } | { ok: false; message: string };

/**
 * Reads a count window. By notes: every piece count a whole number (blank is
 * none), coins and other an amount (blank is none). As one amount: the
 * amount must be given (0 for an empty drawer).
 */
export function readCount(form: CountForm): CountReading {
  if (form.mode === 'amount') {
    const amount = readNaira(form.amount);
    if (amount === null) return { ok: false, message: 'Enter the amount counted (0 when the drawer is empty).' };
    if (Number.isNaN(amount)) return { ok: false, message: 'The amount counted must be an amount of naira, such as 5000 or 5,000.50.' };
    const count: CashCount = { kind: 'amount', amount };
    return { ok: true, count, total: countTotal(count) };
  }
  const notes: Partial<Record<Denomination, number>> = {};
  for (const note of NOTE_DENOMINATIONS) {
    const text = (form.notes[String(note)] ?? '').trim();
    if (text === '') continue;
    if (!/^\d+$/.test(text)) return { ok: false, message: `The number of ₦${note.toLocaleString('en-NG')} notes must be a whole number.` };
    const pieces = Number(text);
    if (pieces > 0) notes[note] = pieces;
  }
  const other = readNaira(form.other);
  if (other !== null && Number.isNaN(other)) {
    return { ok: false, message: 'Coins and other cash must be an amount of naira, such as 35 or 1,250.50.' };
  }
  const count: CashCount = { kind: 'notes', notes, other: other ?? 0 };
  return { ok: true, count, total: countTotal(count) };
}

/** One printed line of a count: a note with its pieces, the coins line, or the single amount. */
export interface CountLine {
  label: string;
  pieces: number | null;
  amount: number;
}

/** The lines a report prints for a count: each note counted (pieces and value), then coins and other when any. */
export function countLines(count: CashCount): CountLine[] {
  if (count.kind === 'amount') return [{ label: 'Counted as one amount', pieces: null, amount: countTotal(count) }];
  const lines: CountLine[] = [];
  for (const note of NOTE_DENOMINATIONS) {
    const pieces = count.notes[note] ?? 0;
    if (pieces > 0) lines.push({ label: `₦${note.toLocaleString('en-NG')}`, pieces, amount: fromKobo(pieces * note * 100) });
  }
  if (count.other > 0) lines.push({ label: 'Coins and other', pieces: null, amount: fromKobo(toKobo(count.other)) });
  return lines;
}

/** The count as it is kept with the shift (JSON text). */
export function storedCount(count: CashCount): string {
  return JSON.stringify(count);
}

/** A kept count read back; null when none was kept or the text is not a count. */
export function readStoredCount(text: string | null | undefined): CashCount | null {
  if (!text) return null;
  try {
    const parsed = JSON.parse(text) as unknown;
    if (!parsed || typeof parsed !== 'object') return null;
    const value = parsed as Record<string, unknown>;
    if (value.kind === 'amount' && typeof value.amount === 'number') return { kind: 'amount', amount: value.amount };
    if (value.kind === 'notes' && value.notes && typeof value.notes === 'object') {
      const notes: Partial<Record<Denomination, number>> = {};
      for (const note of NOTE_DENOMINATIONS) {
        const pieces = (value.notes as Record<string, unknown>)[String(note)];
        if (typeof pieces === 'number' && pieces > 0) notes[note] = pieces;
      }
      return { kind: 'notes', notes, other: typeof value.other === 'number' ? value.other : 0 };
    }
  } catch {
    // Not a count.
  }
  return null;
}
