/**
 * The printed 58 mm receipt of a sale, return or estimate, built as one
 * standalone HTML document from its `TransactionDetails`. Pure: the same
 * details always give the same text. Every stored text is escaped.
 */
import type { DetailsItem, TransactionDetails } from '../../services/transactionRecordService';
import { escapeHtml as esc, receiptLabel, receiptMoney, receiptQuantity } from './receiptFormats';
import { RECEIPT_STYLE } from './receiptStyle';

/** The maker's credit at the foot of every receipt, before any contact details. */
export const MAKER_CREDIT = 'Powered by TillWise POS';

/**
 * The branding line of the printed receipts: the maker's credit, followed by
 * the maker's own web address and telephone number only when the build sets
 * them (VITE_TILLWISE_MAKER_CONTACT, e.g. "www.example.ng · 0801 234 5678").
 * Nothing is printed that the maker did not give.
 */
export function receiptBranding(contact: unknown = import.meta.env.VITE_TILLWISE_MAKER_CONTACT): string {
  const given = typeof contact === 'string' ? contact.trim() : '';
  return given === '' ? MAKER_CREDIT : `${MAKER_CREDIT} · ${given}`;
}

const kobo = (n: number): number => Math.round(n * 100);

const INFO_ICON =
  '<svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" aria-hidden="true">' +
  '<circle cx="12" cy="12" r="10"/><line x1="12" y1="16" x2="12" y2="12"/><line x1="12" y1="8" x2="12.01" y2="8"/></svg>';

const kept = (item: DetailsItem): number => (item.has_returns ? item.current_quantity : item.quantity);

function header(d: TransactionDetails): string {
  const b = d.business;
  const lines = [`<h1>${esc(b.name || 'Business Name')}</h1>`];
  if (b.has_multiple_branches) lines.push(`<p>Branch: ${esc(b.branch_name)}</p>`);
  lines.push(`<p>${esc(b.address)}</p>`);
  lines.push(`<p>${esc(b.phone)} ${b.email ? `| ${esc(b.email)}` : ''}</p>`);
  return `<div class="header">${lines.join('')}</div>`;
}

/** The labelled values of the transaction, in their order, as [label, escaped value]. */
export function infoItems(d: TransactionDetails): Array<[string, string]> {
  const t = d.transaction;
  if (!t) return [];
  const items: Array<[string, string]> = [
    ['Receipt No', esc(t.id === '' || t.id === null || t.id === undefined ? 'N/A' : t.id)],
    ['Date', esc(t.date || 'N/A')],
    ['Customer', esc(t.customer_name || 'Walk-in Customer')],
    ['Type', esc(receiptLabel(t.type || 'sale'))],
  ];
  if (t.type === 'return' && t.original_sale_id) items.push(['Original Sale', `#${esc(t.original_sale_id)}`]);
  if (d.return_summary?.has_returns) items.push(['Updated', 'After Returns']);
  if (t.type !== 'return') {
    items.push(['Payment', esc(receiptLabel(t.payment_status || 'cash'))]);
    if (t.payment_status === 'credit') items.push(['Credit Status', esc(receiptLabel(t.credit_status || 'pending'))]);
  }
  const methods = Object.entries(d.payment_methods ?? {});
  if (methods.length > 0) {
    items.push(['Payment Method', methods.map(([m, amount]) => `${esc(receiptLabel(m))} (${receiptMoney(amount)})`).join(', ')]);
  }
  return items;
}

function information(d: TransactionDetails): string {
  if (!d.transaction) return '<p>Transaction information not available</p>';
  const items = infoItems(d).map(([label, value]) => `<div class="info-item"><b>${label}:</b> ${value}</div>`);
  const rows: string[] = [];
  for (let i = 0; i < items.length; i += 2) rows.push(`<div class="info-row">${items[i]}${items[i + 1] ?? ''}</div>`);
  return rows.join('');
}

/** 9 px for a name over 25 characters or a price text over 12; 10 px over 20 or 10; else 11 px. */
export function itemsFontSize(items: readonly DetailsItem[]): number {
  const longestName = Math.max(0, ...items.map((i) => (i.name || 'Unknown Item').length));
  const longestPrice = Math.max(0, ...items.map((i) => receiptMoney(i.price).length));
  if (longestName > 25 || longestPrice > 12) return 9;
  if (longestName > 20 || longestPrice > 10) return 10;
  return 11;
}

function itemsTable(d: TransactionDetails): string {
  if (d.items.length === 0) return '<p class="empty">No items found</p>';
  const withDiscount = d.items.some((i) => i.discount > 0);
  const heads = withDiscount
    ? ['<th style="width:35%">Item</th>', '<th style="width:15%">Qty</th>', '<th style="width:17%">Price</th>', '<th style="width:18%">Disc</th>', '<th style="width:15%">Amount</th>']
    : ['<th style="width:35%">Item</th>', '<th style="width:15%">Qty</th>', '<th style="width:17%">Price</th>', '<th style="width:33%">Amount</th>'];
  const rows = d.items.map((item) => {
    const name = esc(item.name || 'Unknown Item');
    const qty = item.has_returns
      ? `${receiptQuantity(item.current_quantity)}<span class="orig">${receiptQuantity(item.quantity)}</span>`
      : receiptQuantity(item.quantity);
    const cells = [`<td class="name" title="${name}">${name}</td>`, `<td>${qty}</td>`, `<td>${receiptMoney(item.price)}</td>`];
    if (withDiscount) cells.push(`<td>${item.discount > 0 ? receiptMoney(item.discount) : ''}</td>`);
    cells.push(`<td>${receiptMoney(kept(item) * item.price - item.discount)}</td>`);
    return `<tr>${cells.join('')}</tr>`;
  });
  return `<table class="items" style="font-size:${itemsFontSize(d.items)}px"><thead><tr>${heads.join('')}</tr></thead><tbody>${rows.join('')}</tbody></table>`;
}

function returnsNotice(d: TransactionDetails): string {
  const s = d.return_summary;
  if (!s?.has_returns || !d.items.some((i) => i.has_returns)) return '';
  const count = s.return_count;
  const qty = s.total_returned_quantity;
  return (
    `<div class="notice"><div class="title">${INFO_ICON}<span>Item Returns Notice</span></div>` +
    `<p>This receipt reflects ${count} return transaction${count === 1 ? '' : 's'} with ${receiptQuantity(qty)} item${qty === 1 ? '' : 's'} returned, totaling ${receiptMoney(s.total_return_amount)}.</p>` +
    '<p>The quantities shown are the remaining items after returns.</p>' +
    '<p><span class="struck">Strikethrough values</span> represent original quantities.</p></div>'
  );
}

/** The summary rows as [label, amount text, is a total row]. */
export function summaryRows(d: TransactionDetails): Array<[string, string, boolean]> {
  const t = d.transaction;
  const isReturn = t?.type === 'return';
  const sign = isReturn ? '-' : '';
  const gross = d.items.reduce((sum, i) => sum + kept(i) * i.price, 0);
  const itemsDiscount = d.items.reduce((sum, i) => sum + i.discount, 0);
  const additional = (t?.total_discount ?? 0) - itemsDiscount;
  const net = gross - (itemsDiscount + additional);
  const rows: Array<[string, string, boolean]> = [];
  if (kobo(itemsDiscount) > 0 || kobo(additional) > 0) {
    rows.push(['Subtotal', sign + receiptMoney(gross), false]);
    if (kobo(itemsDiscount) > 0) rows.push(['Items Discount', '-' + receiptMoney(itemsDiscount), false]);
    if (kobo(additional) > 0) rows.push(['Additional Discount', '-' + receiptMoney(additional), false]);
    rows.push(['Net Amount', sign + receiptMoney(net), true]);
  } else {
    rows.push([isReturn ? 'Return Amount' : 'Total Amount', sign + receiptMoney(net), true]);
  }
  if (d.return_summary?.has_returns) rows.push(['Returned Amount', '-' + receiptMoney(d.return_summary.total_return_amount), true]);
  if (t && !isReturn && t.payment_status === 'credit' && t.amount_paid > 0) {
    rows.push(['Amount Paid', receiptMoney(t.amount_paid), false]);
    rows.push(['Balance Due', receiptMoney(t.remaining_balance), true]);
  }
  return rows;
}

function summary(d: TransactionDetails): string {
  const rows = summaryRows(d).map(
    ([label, amount, total]) => `<tr${total ? ' class="total"' : ''}><td class="label">${label}</td><td>${amount}</td></tr>`,
  );
  const t = d.transaction;
  let letter = '';
  if (t && t.type !== 'return' && t.payment_status === 'credit' && t.credit_info) {
    const c = t.credit_info;
    letter =
      `<div class="letter"><p>Dear ${esc(t.customer_name || 'Customer')},</p>` +
      `<p>Your previous credit balance was ${receiptMoney(c.previous_balance)}.</p>` +
      `<p>With today's purchase of ${receiptMoney(c.current_purchase)},</p>` +
      `<p>Your new total credit balance is ${receiptMoney(c.new_balance)}.</p>` +
      '<p>Please ensure timely payment to maintain your credit privileges.</p></div>';
  }
  return `<table class="summary"><tbody>${rows.join('')}</tbody></table>${letter}`;
}

function footer(d: TransactionDetails): string {
  return (
    `<div class="footer"><p>Served by: ${esc(d.staff_name || 'Staff')}</p><p>Thank you for your business!</p>` +
    `<p class="brand">${esc(receiptBranding())}</p></div>`
  );
}

/** The complete receipt document for one transaction. */
export function receiptDocument(d: TransactionDetails): string {
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Receipt</title>' +
    `<style>${RECEIPT_STYLE}</style></head><body>` +
    header(d) +
    '<hr class="divider">' +
    information(d) +
    '<hr class="divider">' +
    itemsTable(d) +
    returnsNotice(d) +
    summary(d) +
    '<hr class="divider">' +
    footer(d) +
    '</body></html>'
  );
}
