/** How a branch id given by the screens is turned into the value a query binds. */

/**
 * The branch id as a base-10 whole number, leading digits counting ("12a" →
 * 12), or null when the value is null, absent, empty or has no leading number.
 */
export function branchNumber(branchId: unknown): number | null {
  if (branchId === null || branchId === undefined || branchId === '') return null;
  const parsed = Number.parseInt(String(branchId), 10);
  return Number.isNaN(parsed) ? null : parsed;
}
