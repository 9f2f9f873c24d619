/**
 * Branch ids. They arrive as numbers (the cloud's user record and branch
 * list), as texts (browser storage) or not at all; queries, the cloud's
 * download and the screens all read them through the one parser below.
 */

/** A branch id as it arrives from the user record, storage, the cloud or a screen. */
export type BranchId = number | string | null | undefined;

/**
 * The branch as a base-10 whole number, leading digits counting ("12a" →
 * 12); the text itself when it has no leading number; null when there is no
 * branch (null, absent, empty, or the texts "null" and "undefined" that a
 * missing value leaves behind in storage).
 */
export function parseBranchId(value: unknown): number | string | null {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  const lower = text.toLowerCase();
  if (text === '' || lower === 'null' || lower === 'undefined') return null;
  const parsed = Number.parseInt(text, 10);
  return Number.isNaN(parsed) ? text : parsed;
}

/** The branch as a whole number, or null when it has none (see `parseBranchId`). */
export function branchNumber(value: unknown): number | null {
  const parsed = parseBranchId(value);
  return typeof parsed === 'number' ? parsed : null;
}
