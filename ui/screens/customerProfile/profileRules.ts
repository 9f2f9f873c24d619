/** Pure rules of the customer profile: texts of pills, methods, sale ids and lines, and the limit meter. */
import type { Row } from '../../data/database';

/** A credit status as its pill reads: the first "_" as a blank, "unpaid" when empty. */
export function creditStatusText(status: unknown): string {
  const text = status === null || status === undefined ? '' : String(status);
  return text === '' ? 'unpaid' : text.replace('_', ' ');
}

/** A payment method as shown: the first "_" as a blank, every word capitalised ("deposit_balance" → "Deposit Balance"). */
export function methodText(method: unknown): string {
  const text = method === null || method === undefined ? '' : String(method);
  return text.replace('_', ' ').replace(/\b\w/g, (c) => c.toUpperCase());
}

/** "Sale ID: #" and the cloud id, else the first eight characters of the local uuid in capitals. */
export function saleIdText(sale: Row): string {
  const remote = sale.remote_id;
  if (remote !== null && remote !== undefined && remote !== '') return `Sale ID: #${String(remote)}`;
  return `Sale ID: #${String(sale.local_uuid ?? '').slice(0, 8).toUpperCase()}`;
}

/** A sale line's name: the product, then the variant or else the package in brackets. */
export function lineName(line: Row): string {
  const product = line.product_name ? String(line.product_name) : 'Product';
  if (line.variant_name) return `${product} (${String(line.variant_name)})`;
  if (line.package_name) return `${product} (${String(line.package_name)})`;
  return product;
}

export const num = (value: unknown): number => Number(value) || 0;

/** Quantity × unit price − discount. */
export function lineSubtotal(line: Row): number {
  return num(line.quantity) * num(line.unit_price) - num(line.discount);
}

/** The limit meter: debt over limit as a percentage, its fill (at most 100) and tone (danger above 80). */
export function limitMeter(creditBalance: unknown, creditLimit: unknown): { percent: number; fill: number; tone: 'danger' | 'success' } {
  const limit = num(creditLimit);
  const r = limit !== 0 ? num(creditBalance) / limit : 0;
  return { percent: r * 100, fill: Math.max(0, Math.min(r * 100, 100)), tone: r > 0.8 ? 'danger' : 'success' };
}

// Made once: the web view builds a new formatter for every toLocaleString call, which a profile of 200 sales feels.
const DATE_ONLY = new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' });
const DATE_AND_TIME = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

/** A stored time stamp as a local date (and time when asked), as the system's locale writes them. */
export function localStamp(stamp: unknown, withTime = false): string {
  const date = new Date(String(stamp ?? ''));
  if (Number.isNaN(date.getTime())) return '';
  return (withTime ? DATE_AND_TIME : DATE_ONLY).format(date);
}
