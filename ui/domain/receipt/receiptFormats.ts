/** The formats of the printed receipt and the escaping of every stored text written into it. */

const money = new Intl.NumberFormat('en-NG', { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const whole = new Intl.NumberFormat('en-NG', { maximumFractionDigits: 0 });
const twoPlaces = new Intl.NumberFormat('en-NG', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

function numeric(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** "₦" with en-NG grouping and 0 to 2 decimals: 1500 → ₦1,500, 1500.5 → ₦1,500.5; not a number counts as 0. */
export function receiptMoney(value: unknown): string {
  const text = money.format(numeric(value));
  return '₦' + (text === '-0' ? '0' : text);
}

/** A whole number with en-NG grouping (3 → 3); any other number with exactly 2 decimals (2.5 → 2.50). */
export function receiptQuantity(value: unknown): string {
  const n = numeric(value);
  return Number.isInteger(n) ? whole.format(n) : twoPlaces.format(n);
}

/** First letter in capitals, the rest unchanged, underscores as blanks: partially_paid → Partially paid. */
export function receiptLabel(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  if (text === '') return '';
  return (text.charAt(0).toUpperCase() + text.slice(1)).replace(/_/g, ' ');
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The text with HTML's special characters escaped, so it always shows as text. */
export function escapeHtml(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}
