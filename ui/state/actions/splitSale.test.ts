/**
 * A split payment accepted within the kobo tolerance, recorded by the
 * checkout into the real till: the sale is paid and owes nothing, so neither
 * the receipt nor the WhatsApp text shows a debt.
 */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProductService } from '../../services/productService';
import { TransactionRecordService } from '../../services/transactionRecordService';
import { syncEngine } from '../../sync/syncService';
import { addInventory, addProduct, one, rows, useTill } from '../../test-support/till';
import { resetStoreForTests, store, useStore } from '..';
import { recordCheckout } from './checkout';
import { whatsappMessage } from './whatsapp';

useTill({ quiet: true });

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  vi.spyOn(syncEngine, 'isOnline').mockReturnValue(false);
  // What is stored is the question here, not its upload.
  vi.spyOn(syncEngine, 'queued').mockImplementation(() => undefined);
  useStore.setState({ activeBranch: 1, user: { id: 3, name: 'Ada', business_id: 7, business: { name: 'Mama Shop' } } });
  await addProduct({ id: 1, name: 'Generator', sku: 'G1' });
  await addInventory({ branch_id: 1, product_id: 1, quantity: 5, selling_price: 10000 });
  const [generator] = await ProductService.search('', 1);
  store().setCart([{ product: generator, quantity: 1, discount: 0 }]);
});

const NO_SPLIT = { cash: '', pos: '', transfer: '', deposit: '' };

interface StoredSale {
  local_uuid: string;
  status: string;
  amount_due: number;
}

describe('a split sale of 10,000 within the tolerance', () => {
  it.each([
    ['cash 5,000 + pos 4,999.99 (0.01 short)', { cash: '5000', pos: '4999.99' }],
    ['cash 5,000 + pos 5,000.01 (0.01 over)', { cash: '5000', pos: '5000.01' }],
    ['cash 6,000 + transfer 4,000 (exact)', { cash: '6000', transfer: '4000' }],
  ])('%s is stored paid with nothing due', async (_label, parts) => {
    store().setPaymentMethod('multiple');
    store().setCheckout({ split: { ...NO_SPLIT, ...parts } });
    await recordCheckout();
    expect(store().notifications.map((n) => n.message)).toContain('Transaction recorded successfully!');

    const sale = await one<StoredSale>('SELECT local_uuid, status, amount_due FROM sales');
    expect(sale).toMatchObject({ status: 'paid', amount_due: 0 });
    expect(await rows('SELECT local_uuid FROM sales')).toHaveLength(1);

    // The receipt window draws "Amount Due:" only for a remaining balance above 0.
    const details = await store().loadTransactionDetails(sale.local_uuid, 'sale');
    expect(details?.transaction).toMatchObject({ remaining_balance: 0, amount_paid: 10000 });

    const shared = await TransactionRecordService.getRecordWithLines(sale.local_uuid, 'sale');
    const text = whatsappMessage({ businessName: 'Mama Shop', branchName: 'Wuse', customerName: 'Walk-in Customer', shared: shared!, type: 'sale' });
    expect(text).not.toMatch(/Balance Due|Amount Paid/);
  });
});
