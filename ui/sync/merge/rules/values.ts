/**
 * How a downloaded member becomes a column value: the one conversion every
 * merge rule uses, the defaults for absent members, the lenient reading of
 * lists that come under more than one name, and the grouping of records into
 * write blocks.
 */
import type { Cell } from '../../../data/tables';

export type SqlValue = Cell;

/** Records per write block of the download. */
export const MERGE_GROUP_SIZE = 40;

export function chunk<T>(list: readonly T[], size: number = MERGE_GROUP_SIZE): T[][] {
  const groups: T[][] = [];
  for (let i = 0; i < list.length; i += size) groups.push(list.slice(i, i + size));
  return groups;
}

/** A value as bound to SQL: undefined becomes NULL, booleans and objects their JSON text. */
export function sqlValue(value: unknown): SqlValue {
  if (value === undefined || value === null) return null;
  if (typeof value === 'number' || typeof value === 'string') return value;
  return JSON.stringify(value);
}

/** The member's value, or `fallback` when it is absent, null, 0 or empty. */
export function orElse(value: unknown, fallback: SqlValue): SqlValue {
  if (value === undefined || value === null || value === 0 || value === '') return fallback;
  return sqlValue(value);
}

/** A variant or package id, where null, absent, 0 and empty all mean none. */
export function optionalId(value: unknown): SqlValue {
  return orElse(value, null);
}

/** The first of the named members that is present, as a list (a present member that is no list gives none). */
export function firstList<T>(record: object, names: string[]): T[] {
  const members = record as Record<string, unknown>;
  for (const name of names) {
    const value = members[name];
    if (value !== undefined && value !== null) return Array.isArray(value) ? (value as T[]) : [];
  }
  return [];
}

/** The value as text, or null when it is absent or empty. */
export function nonEmptyText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  const text = String(value);
  return text === '' ? null : text;
}

export function lengthOf(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}
