import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DetailsItem, TransactionDetails } from '../../services/transactionRecordService';
import { infoItems, itemsFontSize, receiptBranding, receiptDocument, summaryRows } from './receiptDocument';
import { escapeHtml, receiptLabel, receiptMoney, receiptQuantity } from './receiptFormats';

const item = (over: Partial<DetailsItem> = {}): DetailsItem => ({
  name: 'Rice',
  quantity: 3,
  price: 1000,
  discount: 0,
  current_quantity: over.quantity ?? 3,
  has_returns: false,
  ...over,
});

function details(over: Partial<TransactionDetails> = {}, tx: Partial<NonNullable<TransactionDetails['transaction']>> = {}): TransactionDetails {
  return {
    business: { name: 'Mama Shop', address: '1 Market Rd', phone: '0803', email: '', branch_name: 'Wuse', has_multiple_branches: false },
    transaction: {
      id: 'ab12cd34', date: '15/12/2026, 10:00:00', customer_name: 'Emeka', type: 'sale', payment_status: 'paid', credit_status: 'paid',
      total_amount: 3000, total_discount: 0, amount_paid: 3000, remaining_balance: 0, note: null, credit_info: null, ...tx,
    },
    items: [item()],
    return_summary: { has_returns: false, return_count: 0, total_returned_quantity: 0, total_return_amount: 0 },
    payment_methods: { cash: 3000 },
    staff_name: 'Ada',
    ...over,
  };
}

/** The document's visible text, tags removed and blanks collapsed. */
const textOf = (html: string) =>
  html.replace(/<style>[\s\S]*?<\/style>/, '').replace(/<[^>]+>/g, ' ').replace(/&amp;/g, '&').replace(/\s+/g, ' ');

describe('receipt formats', () => {
  it.each([
    [1500, '₦1,500'],
    [1500.5, '₦1,500.5'],
    [1234567.891, '₦1,234,567.89'],
    ['x', '₦0'],
  ])('money %s', (value, text) => expect(receiptMoney(value)).toBe(text));
  it.each([
    [3, '3'],
    [1200, '1,200'],
    [2.5, '2.50'],
  ])('quantity %s', (value, text) => expect(receiptQuantity(value)).toBe(text));
  it.each([
    ['partially_paid', 'Partially paid'],
    ['cash', 'Cash'],
    ['', ''],
  ])('label %s', (value, text) => expect(receiptLabel(value)).toBe(text));
});

describe('summary rows', () => {
  it('a line discount: the line amount, subtotal, items discount and net amount', () => {
    const d = details({ items: [item({ discount: 100 })] }, { total_amount: 2900, total_discount: 100 });
    expect(summaryRows(d)).toEqual([
      ['Subtotal', '₦3,000', false],
      ['Items Discount', '-₦100', false],
      ['Net Amount', '₦2,900', true],
    ]);
    expect(receiptDocument(d)).toContain('<td>₦100</td><td>₦2,900</td>');
    expect(receiptDocument(d)).toContain('>Disc</th>');
  });

  it('a stored discount beyond the line discounts adds the additional discount', () => {
    const d = details({ items: [item({ discount: 100 })] }, { total_discount: 150 });
    expect(summaryRows(d)).toContainEqual(['Additional Discount', '-₦50', false]);
    expect(summaryRows(d)).toContainEqual(['Net Amount', '₦2,850', true]);
  });

  it('no discounts: the single total row and no discount column', () => {
    expect(summaryRows(details())).toEqual([['Total Amount', '₦3,000', true]]);
    expect(receiptDocument(details())).not.toContain('Disc</th>');
    expect(receiptDocument(details())).toContain('width:33%">Amount');
  });

  it('a return: signed return amount, the returned amount, no payment line', () => {
    const d = details(
      { items: [item({ quantity: 2, current_quantity: 2 })], return_summary: { has_returns: true, return_count: 1, total_returned_quantity: 2, total_return_amount: 2000 }, payment_methods: { cash: 2000 } },
      { type: 'return', payment_status: 'returned', total_amount: 2000, original_sale_id: 'ab12cd34' },
    );
    expect(summaryRows(d)).toEqual([
      ['Return Amount', '-₦2,000', true],
      ['Returned Amount', '-₦2,000', true],
    ]);
    const labels = infoItems(d).map(([label]) => label);
    expect(labels).toEqual(['Receipt No', 'Date', 'Customer', 'Type', 'Original Sale', 'Updated', 'Payment Method']);
    expect(textOf(receiptDocument(d))).toContain('Original Sale: #ab12cd34');
    expect(textOf(receiptDocument(d))).not.toContain('Item Returns Notice');
  });

  it('a sale with 2 of 5 returned: 3 over a struck 5, the amount for 3, and the notice', () => {
    const d = details(
      { items: [item({ quantity: 5, current_quantity: 3, has_returns: true })], return_summary: { has_returns: true, return_count: 1, total_returned_quantity: 2, total_return_amount: 2000 } },
      { total_amount: 5000 },
    );
    const html = receiptDocument(d);
    expect(html).toContain('<td>3<span class="orig">5</span></td>');
    expect(summaryRows(d)[0]).toEqual(['Total Amount', '₦3,000', true]);
    expect(textOf(html)).toContain('This receipt reflects 1 return transaction with 2 items returned, totaling ₦2,000.');
    expect(textOf(html)).toContain('Strikethrough values represent original quantities.');
    expect(infoItems(d).map(([l]) => l)).toContain('Updated');
  });

  it('a credit sale with a down payment: amount paid, balance due and the letter', () => {
    const d = details({ payment_methods: { transfer: 900 } }, {
      payment_status: 'credit', credit_status: 'partially_paid', total_amount: 3000, amount_paid: 900, remaining_balance: 2100,
      credit_info: { previous_balance: 1000, current_purchase: 3000, new_balance: 3100 },
    });
    expect(summaryRows(d).slice(1)).toEqual([
      ['Amount Paid', '₦900', false],
      ['Balance Due', '₦2,100', true],
    ]);
    const text = textOf(receiptDocument(d));
    expect(text).toContain('Dear Emeka, Your previous credit balance was ₦1,000. With today\'s purchase of ₦3,000, Your new total credit balance is ₦3,100.');
    expect(text).toContain('Credit Status: Partially paid');
  });

  it('a credit sale without down payment prints the letter but no amount paid', () => {
    const d = details({}, { payment_status: 'credit', amount_paid: 0, remaining_balance: 3000, credit_info: { previous_balance: 0, current_purchase: 3000, new_balance: 3000 } });
    expect(summaryRows(d).map(([l]) => l)).toEqual(['Total Amount']);
    expect(textOf(receiptDocument(d))).toContain('Dear Emeka,');
  });
});

describe('receipt document', () => {
  it.each([
    ['a 26-character name', [item({ name: 'Abcdefghijklmnopqrstuvwxyz' })], 9],
    ['a 21-character name', [item({ name: 'Abcdefghijklmnopqrstu' })], 10],
    ['a price text of 13 characters', [item({ price: 12345678.5 })], 9],
    ['short names and prices', [item()], 11],
  ])('sets the items table for %s', (_name, items, size) => {
    expect(itemsFontSize(items)).toBe(size);
    expect(receiptDocument(details({ items }))).toContain(`style="font-size:${size}px"`);
  });

  it('shows every stored text as text, never as markup', () => {
    const evil = '<img src=x onerror="alert(1)">';
    const d = details(
      { items: [item({ name: evil })], staff_name: '<b>Ada</b>', business: { ...details().business, name: 'A&B <Shop>', email: 'x@y"z' } },
      { customer_name: '<script>alert(2)</script>', note: evil, id: '<i>' },
    );
    const html = receiptDocument(d);
    expect(html).not.toContain('<img');
    expect(html).not.toContain('<script');
    expect(html).not.toContain('<b>Ada');
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;');
    expect(html).toContain('A&amp;B &lt;Shop&gt;');
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.querySelector('td.name')?.textContent).toBe(evil);
    expect(doc.querySelector('td.name')?.getAttribute('title')).toBe(evil);
    expect(escapeHtml(`'"&<>`)).toBe('&#39;&quot;&amp;&lt;&gt;');
  });

  it('puts the information two to a row, an odd last item alone', () => {
    const doc = new DOMParser().parseFromString(receiptDocument(details()), 'text/html');
    const rows = [...doc.querySelectorAll('.info-row')].map((r) => r.querySelectorAll('.info-item').length);
    expect(infoItems(details())).toHaveLength(6);
    expect(rows).toEqual([2, 2, 2]);
    const odd = details({ payment_methods: {} });
    const oddRows = [...new DOMParser().parseFromString(receiptDocument(odd), 'text/html').querySelectorAll('.info-row')];
    expect(oddRows.map((r) => r.querySelectorAll('.info-item').length)).toEqual([2, 2, 1]);
  });

  it('has the header, the title and the footer', () => {
    const d = details({ business: { ...details().business, has_multiple_branches: true, email: 'hi@mama.ng' } });
    const html = receiptDocument(d);
    expect(html).toContain('<title>Receipt</title>');
    expect(html).toContain('@page { size: 58mm auto; margin: 0; }');
    const text = textOf(html);
    expect(text).toContain('Mama Shop Branch: Wuse 1 Market Rd 0803 | hi@mama.ng');
    expect(text).toContain('Payment Method: Cash (₦3,000)');
    expect(text).toContain('Served by: Ada Thank you for your business!');
    expect(textOf(receiptDocument(details({ transaction: null, items: [] })))).toContain('Transaction information not available');
    expect(receiptDocument(details({ items: [] }))).toContain('No items found');
  });
});

describe("the maker's line at the foot", () => {
  afterEach(() => vi.unstubAllEnvs());
  const brandOf = (html: string) => new DOMParser().parseFromString(html, 'text/html').querySelector('.footer .brand')?.textContent;

  it.each([
    ['no contact set at build time', '', 'Powered by TillWise POS'],
    ['only blanks set', '   ', 'Powered by TillWise POS'],
    ['the maker’s address and number set', 'www.maker.ng · 0801 234 5678', 'Powered by TillWise POS · www.maker.ng · 0801 234 5678'],
    ['a contact with markup, shown as text', '<b>shop</b>', 'Powered by TillWise POS · <b>shop</b>'],
  ])('%s → %j', (_label, contact, line) => {
    vi.stubEnv('VITE_TILLWISE_MAKER_CONTACT', contact);
    expect(receiptBranding()).toBe(line);
    const html = receiptDocument(details());
    expect(brandOf(html)).toBe(line);
    expect(html).not.toContain('<b>shop</b>');
  });

  it('names no web address or telephone number of its own', () => {
    vi.stubEnv('VITE_TILLWISE_MAKER_CONTACT', '');
    const footer = new DOMParser().parseFromString(receiptDocument(details()), 'text/html').querySelector('.footer')?.textContent ?? '';
    expect(footer).not.toMatch(/www\.|\.com|\+234|\d{3} \d{3}/);
  });
});
