import type { ActiveBranch } from './types';

/**
 * A branch id as the shell keeps it: the text parsed as a base-10 whole
 * number; the text itself when that yields no number (or zero); empty when
 * there is nothing.
 */
export function parseBranchId(value: unknown): ActiveBranch {
  if (value === null || value === undefined) return '';
  const text = String(value);
  if (text === '') return '';
  const parsed = Number.parseInt(text, 10);
  return Number.isNaN(parsed) || parsed === 0 ? text : parsed;
}
