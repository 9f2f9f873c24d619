/**
 * The audit page's own rules: the words for each kind of entry, the check
 * of the filter before a read, and an entry's details as label and value
 * pairs. Pure.
 */
import type { AuditKind } from '../../services/auditService';

/**
 * What each kind of entry is called on the page, in the order the kind
 * filter lists them. Keyed by text: a kind added to the log later still
 * reads well through `kindLabel` before it is named here.
 */
export const AUDIT_KIND_LABELS: Readonly<Record<AuditKind | string, string>> = {
  transaction_deleted: 'Transaction deleted',
  return_recorded: 'Return recorded',
  line_discount: 'Line discount',
  cart_cleared: 'Cart cleared',
  cart_abandoned: 'Cart abandoned',
  sign_in_failed: 'Failed sign-in',
  backup_restored: 'Backup restored',
  cloud_address_changed: 'Cloud address changed',
  shift_closed_over_short: 'Shift closed over or short',
  sale_held: 'Sale held',
  sale_resumed: 'Sale resumed',
  pin_sign_in: 'PIN sign-in',
  pin_failed: 'PIN refused',
  pin_locked_out: 'Locked out after wrong PINs',
  pin_withdrawn: 'PIN removed: account closed',
  till_locked: 'Till locked',
};

/** A kind's words; a kind this till does not know (written by a newer version) shows as written, underscores as blanks. */
export function kindLabel(kind: string): string {
  return AUDIT_KIND_LABELS[kind] ?? kind.replace(/_/g, ' ');
}

/** The page's filter as typed: days as "YYYY-MM-DD" or empty, the user id as text or empty, the kind or empty. */
export interface AuditFilterForm {
  from: string;
  to: string;
  user: string;
  kind: string;
}

export const EMPTY_AUDIT_FILTER: AuditFilterForm = { from: '', to: '', user: '', kind: '' };

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** Why the filter cannot be used (a day that is not a day, a start after the end), or null. */
export function filterProblem(form: AuditFilterForm): string | null {
  if (form.from !== '' && !DAY.test(form.from)) return 'The start day is not a day.';
  if (form.to !== '' && !DAY.test(form.to)) return 'The end day is not a day.';
  if (form.from !== '' && form.to !== '' && form.from > form.to) return 'The start day is after the end day.';
  return null;
}

/** The filter as the store action reads it. */
export function filterOf(form: AuditFilterForm): { from: string | null; to: string | null; userId: number | null; kind: string | null } {
  const user = Number(form.user);
  return {
    from: form.from || null,
    to: form.to || null,
    userId: form.user !== '' && Number.isFinite(user) ? user : null,
    kind: form.kind || null,
  };
}

function valueText(value: unknown): string | null {
  if (value === null || value === undefined || value === '') return null;
  if (Array.isArray(value)) return value.length === 1 ? '1 item' : `${value.length} items`;
  if (typeof value === 'object') return JSON.stringify(value);
  if (typeof value === 'boolean') return value ? 'yes' : 'no';
  return String(value);
}

/**
 * An entry's details (JSON text) as pairs to show: each member with a value,
 * its name with blanks for underscores; a list shows its length. Text that
 * is not a JSON object is shown whole as "details".
 */
export function detailPairs(details: string | null): Array<[label: string, value: string]> {
  if (details === null || details === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(details);
  } catch {
    return [['details', details]];
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return [['details', details]];
  const pairs: Array<[string, string]> = [];
  for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
    const text = valueText(value);
    if (text !== null) pairs.push([key.replace(/_/g, ' '), text]);
  }
  return pairs;
}

/** An entry's time as the till's clock shows it ("16 Dec 2026, 09:05"); the text itself when it is not a time. */
export function entryTime(iso: string): string {
  const time = Date.parse(iso);
  if (Number.isNaN(time)) return iso;
  return new Date(time).toLocaleString('en-GB', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}
