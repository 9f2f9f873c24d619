/** Time stamps as the till stores them: ISO 8601 in UTC with milliseconds and "Z". */

/** The current instant, e.g. "2025-01-31T09:05:07.123Z". */
export function nowIso(): string {
  return new Date().toISOString();
}

/** The UTC calendar day (YYYY-MM-DD) of an instant, today when omitted. */
export function utcDate(instant: Date = new Date()): string {
  return instant.toISOString().slice(0, 10);
}
