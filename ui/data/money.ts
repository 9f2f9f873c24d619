/** On-screen display of naira amounts. */

const grouping = new Intl.NumberFormat('en-NG', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/**
 * "₦" followed by the amount with en-NG digit grouping and exactly two
 * decimals (1234567.5 → "₦1,234,567.50"). A numeric text (as some cloud
 * answers carry decimals) is read as its number; anything that is not a
 * finite number shows as "₦0.00".
 */
export function formatMoney(value: unknown): string {
  let amount = 0;
  if (typeof value === 'number') amount = value;
  else if (typeof value === 'string' && value.trim() !== '') amount = Number(value);
  if (!Number.isFinite(amount)) amount = 0;
  const text = grouping.format(amount);
  // A value that rounds to zero shows as 0.00, never -0.00.
  return '₦' + (text === '-0.00' ? '0.00' : text);
}
