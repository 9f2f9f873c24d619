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

/**
 * A downloaded list read from the answer as it arrived (see sync/answerStream):
 * its length is known, its records are parsed group by group when asked for.
 */
export interface RecordList<T> {
  readonly length: number;
  groups(size: number): Iterable<T[]>;
  all(): T[];
  /** The merge is done with the list: what it was read from may go. */
  release?(): void;
}

/** The records of one downloaded list: a plain array, or a list read from the streamed answer. */
export type Records<T> = readonly T[] | RecordList<T>;

/** True for a list: an array, or a list read from the streamed answer. */
export function isList(value: unknown): value is Records<unknown> {
  if (Array.isArray(value)) return true;
  const list = value as RecordList<unknown> | null;
  return typeof list === 'object' && list !== null && typeof list.length === 'number' && typeof list.groups === 'function' && typeof list.all === 'function';
}

/** The records in groups of `size`, in list order; a streamed list parses each group only when it is reached. */
export function groupsOf<T>(records: Records<T>, size: number = MERGE_GROUP_SIZE): Iterable<T[]> {
  return Array.isArray(records) ? chunk(records as readonly T[], size) : (records as RecordList<T>).groups(size);
}

/** Every record of the list, as an array. */
export function allOf<T>(records: Records<T>): T[] {
  return Array.isArray(records) ? (records as T[]) : (records as RecordList<T>).all();
}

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
  return isList(value) ? value.length : 0;
}
