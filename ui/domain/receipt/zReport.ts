/**
 * The printed X report (a read of a shift still open) and Z report (the
 * close), on the 58 mm receipt paper with the receipts' own look. Pure: the
 * same report and options always give the same document; every stored text
 * is escaped.
 *
 * The cashier's own X report is blind: it leaves out everything that would
 * tell the drawer's cash before the closing count (cash lines, totals that
 * include cash, the expected cash), and keeps the counts and the other
 * channels. Administrators and Z reports show everything.
 */
import type { CashCount } from '../shiftCount';
import { countLines } from '../shiftCount';
import { differenceText, overShort, type LedgerFigures, type MethodTotals, type ShiftFigures } from '../shiftCash';
import { receiptBranding } from './receiptDocument';
import { escapeHtml as esc, receiptMoney } from './receiptFormats';
import { RECEIPT_STYLE } from './receiptStyle';

/** The shop as the report's header names it. */
export interface ReportShop {
  name?: string | null;
  address?: string | null;
  phone?: string | null;
  branchName?: string | null;
}

/** One X or Z report's content. */
export interface ShiftReport {
  kind: 'X' | 'Z';
  /** The Z report's number on this till; null for an X report. */
  number: number | null;
  tillId: string;
  cashierName: string | null;
  /** Who closed the shift, when not the cashier. */
  closedByName?: string | null;
  openedAt: string;
  /** The close (Z) or the moment of reading (X). */
  until: string;
  figures: ShiftFigures;
  openingCount: CashCount | null;
  closingCount: CashCount | null;
  /** The cash counted at the close (Z only). */
  counted: number | null;
  shop: ReportShop;
}

export interface ReportOptions {
  /** False for a cashier's X report: the cash figures stay hidden until the close. */
  showCash: boolean;
  /** A Z report printed again: says so at the top. */
  reprint?: boolean;
  /** When this copy was printed (ISO). */
  printedAt?: string | null;
  /** Formats a stored time for the paper; day, month, year and 24-hour time in the till's zone by default. */
  time?: (iso: string) => string;
}

const EXTRA_STYLE = `
.title { text-align: center; font-weight: bold; font-size: 12px; margin: 2px 0; letter-spacing: 0.03em; }
.reprint { text-align: center; font-size: 9px; font-weight: bold; margin: 0 0 2px; }
.sect { font-weight: bold; font-size: 9px; margin: 5px 0 1px; letter-spacing: 0.03em; text-transform: uppercase; }
table.z td { font-size: 9px; padding: 1px 0; }
table.z td.amt { text-align: right; white-space: nowrap; padding-left: 6px; }
table.z tr.sub td:first-child { padding-left: 6px; }
table.z tr.total td { font-weight: bold; font-size: 10px; border-top: 1px solid #000; }
.verdict { text-align: center; font-weight: bold; font-size: 12px; margin: 5px 0 2px; padding: 2px; border: 1px solid #000; border-radius: 2px; }
.blind { font-size: 9px; font-style: italic; margin: 4px 0; }
`;

export function defaultReportTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleString('en-GB', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', hour12: false });
}

type Line = [label: string, amount: string, kind?: 'sub' | 'total'];

function table(lines: Line[]): string {
  if (lines.length === 0) return '';
  const rows = lines.map(([label, amount, kind]) => `<tr${kind ? ` class="${kind}"` : ''}><td>${label}</td><td class="amt">${amount}</td></tr>`);
  return `<table class="z">${rows.join('')}</table>`;
}

const METHOD_LABELS: Array<[keyof MethodTotals, string]> = [
  ['cash', 'Cash'],
  ['pos', 'POS card'],
  ['transfer', 'Transfer'],
  ['deposit', 'Deposit account'],
  ['credit', 'Against credit'],
  ['other', 'Other'],
];

/** A ledger's lines by channel (cash left out when blind; empty channels left out), then its total when shown. */
function ledgerLines(figures: LedgerFigures, showCash: boolean, totalLabel: string, extra: Line[] = []): Line[] {
  const lines: Line[] = [];
  for (const [method, label] of METHOD_LABELS) {
    if (method === 'cash' && !showCash) continue;
    const amount = figures.byMethod[method];
    if (method === 'cash' || amount !== 0) lines.push([label, receiptMoney(amount), 'sub']);
  }
  lines.push(...extra);
  if (showCash) lines.push([totalLabel, receiptMoney(figures.total), 'total']);
  return lines;
}

function section(title: string, count: number | null, body: string): string {
  return `<div class="sect">${title}${count === null ? '' : ` (${count})`}</div>${body}`;
}

function header(shop: ReportShop): string {
  const lines = [`<h1>${esc(shop.name || 'Business Name')}</h1>`];
  if (shop.branchName) lines.push(`<p>Branch: ${esc(shop.branchName)}</p>`);
  if (shop.address) lines.push(`<p>${esc(shop.address)}</p>`);
  if (shop.phone) lines.push(`<p>${esc(shop.phone)}</p>`);
  return `<div class="header">${lines.join('')}</div>`;
}

function info(items: Array<[string, string]>): string {
  const cells = items.map(([label, value]) => `<div class="info-item"><b>${label}:</b> ${value}</div>`);
  const rows: string[] = [];
  for (let i = 0; i < cells.length; i += 2) rows.push(`<div class="info-row">${cells[i]}${cells[i + 1] ?? ''}</div>`);
  return rows.join('');
}

function countTable(count: CashCount): string {
  return table(countLines(count).map((l) => [l.pieces === null ? esc(l.label) : `${esc(l.label)} × ${l.pieces}`, receiptMoney(l.amount), 'sub'] as Line));
}

/** The report's title line: "Z REPORT No. 12" or "X REPORT · shift in progress". */
export function reportTitle(report: Pick<ShiftReport, 'kind' | 'number'>): string {
  return report.kind === 'Z' ? `Z REPORT No. ${report.number ?? '?'}` : 'X REPORT · shift in progress';
}

/** The complete document of an X or Z report. */
export function shiftReportDocument(report: ShiftReport, options: ReportOptions): string {
  const time = options.time ?? defaultReportTime;
  const f = report.figures;
  const showCash = options.showCash || report.kind === 'Z';
  const parts: string[] = [];

  parts.push(header(report.shop));
  parts.push(`<div class="title">${reportTitle(report)}</div>`);
  if (options.reprint) parts.push('<div class="reprint">REPRINT</div>');
  const items: Array<[string, string]> = [
    ['Till', esc(report.tillId.slice(0, 8).toUpperCase())],
    ['Cashier', esc(report.cashierName || 'Cashier')],
    ['Opened', esc(time(report.openedAt))],
    [report.kind === 'Z' ? 'Closed' : 'Read at', esc(time(report.until))],
  ];
  if (report.closedByName && report.closedByName !== report.cashierName) items.push(['Closed by', esc(report.closedByName)]);
  parts.push(info(items));
  parts.push('<hr class="divider">');

  parts.push(
    section('Sales', f.sales.count, table(ledgerLines(f.sales, showCash, 'Total sales', f.sales.creditGiven !== 0 ? [['Credit given', receiptMoney(f.sales.creditGiven), 'sub']] : []))),
  );
  parts.push(section('Returns', f.returns.count, table(ledgerLines(f.returns, showCash, 'Total refunds'))));
  parts.push(section('Credit repayments', f.repayments.count, table(ledgerLines(f.repayments, showCash, 'Total repaid'))));
  parts.push(section('Deposits', f.deposits.count, table(ledgerLines(f.deposits, showCash, 'Total deposited'))));
  parts.push(section('Previous-credit payments', f.previousCredit.count, table(ledgerLines(f.previousCredit, showCash, 'Total paid'))));
  parts.push(
    section(
      'Drawer',
      null,
      table([
        [`Pay-ins (${f.payIns.count})`, receiptMoney(f.payIns.total), 'sub'],
        [`Pay-outs (${f.payOuts.count})`, receiptMoney(f.payOuts.total), 'sub'],
        [`Cash drops (${f.drops.count})`, receiptMoney(f.drops.total), 'sub'],
      ]),
    ),
  );
  parts.push('<hr class="divider">');

  if (showCash) {
    const cash = f.cash;
    parts.push(
      section(
        'Cash in drawer',
        null,
        table([
          ['Opening float', receiptMoney(cash.float)],
          ['+ Cash sales', receiptMoney(cash.sales), 'sub'],
          ['+ Cash repayments', receiptMoney(cash.repayments), 'sub'],
          ['+ Cash deposits', receiptMoney(cash.deposits), 'sub'],
          ['+ Cash previous credit', receiptMoney(cash.previousCredit), 'sub'],
          ['− Cash refunds', receiptMoney(cash.refunds), 'sub'],
          ['+ Pay-ins', receiptMoney(cash.payIns), 'sub'],
          ['− Pay-outs', receiptMoney(cash.payOuts), 'sub'],
          ['− Cash drops', receiptMoney(cash.drops), 'sub'],
          ['Expected cash', receiptMoney(cash.expected), 'total'],
          ...(report.counted !== null ? ([['Counted cash', receiptMoney(report.counted), 'total']] as Line[]) : []),
        ]),
      ),
    );
    if (report.counted !== null) {
      const difference = overShort(cash.expected, report.counted);
      parts.push(`<div class="verdict">Over/short: ${esc(differenceText(difference, receiptMoney))}</div>`);
    }
    if (report.closingCount) parts.push(section('Closing count', null, countTable(report.closingCount)));
    if (report.openingCount) parts.push(section('Float count', null, countTable(report.openingCount)));
  } else {
    parts.push('<p class="blind">Cash figures are shown when the shift is closed with its blind count.</p>');
  }
  parts.push('<hr class="divider">');

  parts.push(
    section(
      'To compare',
      null,
      table([
        ['Card terminal (POS) net', receiptMoney(f.terminal.pos), 'sub'],
        ['Transfers net', receiptMoney(f.terminal.transfer), 'sub'],
      ]),
    ),
  );
  parts.push(
    section(
      'Activity',
      null,
      table([
        ['Sales', String(f.sales.count), 'sub'],
        ['Returns', String(f.returns.count), 'sub'],
        ['Deletions', String(f.deletions), 'sub'],
      ]),
    ),
  );
  parts.push('<hr class="divider">');
  const printed = options.printedAt ? `<p>Printed: ${esc(time(options.printedAt))}</p>` : '';
  parts.push(`<div class="footer">${printed}<p class="brand">${esc(receiptBranding())}</p></div>`);

  const title = report.kind === 'Z' ? `Z report ${report.number ?? ''}`.trim() : 'X report';
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${esc(title)}</title>` +
    `<style>${RECEIPT_STYLE}${EXTRA_STYLE}</style></head><body>` +
    parts.join('') +
    '</body></html>'
  );
}
