import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TransactionService } from '../../services/transactionService';
import { resetStoreForTests, store, useStore } from '..';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { installInvoke } from '../../test-support/testInvoke';
import { addCustomer, addInventory, addProduct, cashSale, creditSale, emptyTill, line, one } from '../../test-support/till';
import { OPEN_URL_COMMAND, normalisePhone, shareViaWhatsApp } from './whatsapp';

let runner: SqlRunner;
/** The host's link opener as a test plays it; null: the host has none (the SQL runner's answer). */
let opener: ((url: string) => Promise<unknown>) | null;
let opened: string[];

beforeAll(async () => {
  runner = await startSqlRunner();
  installInvoke((command, args = {}) => (command === OPEN_URL_COMMAND && opener ? opener(String(args.url)) : runner.invoke(command, args)));
});
afterAll(async () => {
  installInvoke(null);
  await runner.close();
});
beforeEach(async () => {
  opened = [];
  opener = async (url) => void opened.push(url);
  await emptyTill();
});

describe('phone normalisation', () => {
  it.each([
    ['0803 123-4567', '2348031234567'],
    ['8031234567', '2348031234567'],
    ['2348031234567', '2348031234567'],
    ['+234 803 123 4567', '2348031234567'],
    ['080312345', null],
    ['', null],
  ])('%s', (typed, expected) => expect(normalisePhone(typed)).toBe(expected));
});

describe('shareViaWhatsApp', () => {
  beforeEach(async () => {
    resetStoreForTests();
    vi.restoreAllMocks();
    useStore.setState({ activeBranch: 1, branches: [{ id: 1, name: 'Wuse' }], user: { business: { name: 'Mama Shop' } } });
    await addProduct({ id: 1, name: 'Rice' });
    await addInventory({ branch_id: 1, product_id: 1, quantity: 20, selling_price: 1250.5 });
    await addCustomer(10, 'Emeka', { phone: '0803 123 4567' });
    store().setCustomerSearch('');
    useStore.setState({ customers: [{ ...(await one<Record<string, unknown>>('SELECT * FROM customers WHERE id = 10')), active_credit_count: 0, total_purchases: 0, last_payment_date: null } as never] });
  });

  it('sends the text receipt to the customer on record', async () => {
    const prompt = vi.spyOn(window, 'prompt');
    const uuid = await TransactionService.saveSale(creditSale({ branch: 1, items: [{ ...line(1, 2, 1250.5), discount: 0.5 }], customer: 10, downPayment: 1000 }));
    await shareViaWhatsApp(uuid, 'sale');
    expect(prompt).not.toHaveBeenCalled();
    expect(store().notifications).toEqual([]);
    expect(opened).toHaveLength(1);
    const url = new URL(opened[0]);
    expect(`${url.origin}${url.pathname}`).toBe('https://api.whatsapp.com/send');
    expect(url.searchParams.get('phone')).toBe('2348031234567');
    const text = url.searchParams.get('text')!;
    expect(text.split('\n').slice(0, 3)).toEqual(['*Mama Shop*', 'Branch: Wuse', '']);
    expect(text).toContain(`Invoice ID: ${uuid.substring(0, 8)}...`);
    expect(text).toContain('Customer: Emeka\n\n*Items*\nRice\n2 x ₦1,250.5 = ₦2,500\n\n*Total: ₦2,500.5*\nAmount Paid: ₦999.5\nBalance Due: ₦1,501\n\nThank you for your business!');
    expect(text.endsWith('!')).toBe(true);
  });

  it('asks for a number on a walk-in sale; cancelling stops silently, a short number is refused', async () => {
    const uuid = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 1, 1000)] }));
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce(null).mockReturnValueOnce(' 0803-12 ');
    await shareViaWhatsApp(uuid, 'sale');
    expect(prompt).toHaveBeenCalledWith(
      'Customer has no phone number on record. Please enter an 11-digit phone number to share receipt via WhatsApp:',
      '',
    );
    expect(store().notifications).toEqual([]);
    await shareViaWhatsApp(uuid, 'sale');
    expect(store().notifications.map((n) => [n.message, n.type])).toEqual([['Invalid phone number. WhatsApp sharing cancelled.', 'warning']]);
    expect(opened).toEqual([]);
  });

  describe('when the link has to be opened', () => {
    const BROWSER_HINT = '. Set a default web browser on this till, then share again.';
    it.each([
      ['the host finds no program for web links', () => Promise.reject('Operation not supported'), null, 'WhatsApp could not be opened: Operation not supported' + BROWSER_HINT],
      ['no host opener, and the browser blocks the new window', null, null, 'WhatsApp could not be opened: the new window was blocked' + BROWSER_HINT],
      ['no host opener, and the browser opens a window', null, {} as Window, null],
    ] as const)('%s', async (_label, hostOpener, windowAnswer, message) => {
      opener = hostOpener;
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const open = vi.spyOn(window, 'open').mockReturnValue(windowAnswer);
      const uuid = await TransactionService.saveSale(cashSale({ branch: 1, items: [line(1, 1, 1000)], customer: 10 }));
      await shareViaWhatsApp(uuid, 'sale');
      expect(open).toHaveBeenCalledTimes(hostOpener ? 0 : 1);
      expect(store().notifications.map((n) => [n.message, n.type])).toEqual(message ? [[message, 'error']] : []);
      expect(store().activityLog.map((e) => e.event)).toEqual(message ? [message] : []);
    });
  });

  it('says so when the record is gone', async () => {
    await shareViaWhatsApp('missing', 'return');
    expect(store().notifications.map((n) => n.message)).toEqual(['Transaction details not found for sharing.']);
  });
});
