/** The pure rules of the download merges: local keys, stock correction, variant names, customer rows, history rows, summary. */
import { describe, expect, it } from 'vitest';
import { SYNCED, rowOf } from '../../../data/tables';
import { customerRowsToWrite } from './customers';
import { expenseRecordRow } from './expenses';
import { ledgerKey, newMergeKey, remoteKeyMap, transactionKey } from './keys';
import { attributesText, buildStockAdjustments, productRows, stockKey } from './products';
import { downloadedKinds, pullSummaryOf } from './summary';
import { creditLinkRow, estimateLineRow, lineRow, returnLineRow, saleLines, saleRow } from './transactions';
import { chunk } from './values';

const fresh = () => 'new-key';

describe('local key of a downloaded record', () => {
  // local rows (remote_id → local_uuid) in, remote record in, winning key out
  const local = remoteKeyMap([
    { remote_id: 7, local_uuid: 'till-7' },
    { remote_id: null, local_uuid: 'pending' },
  ]);
  it.each([
    ['cloud sends its local_uuid', { id: 7, local_uuid: 'cloud-uuid' }, 'cloud-uuid', 'cloud-uuid'],
    ['no local_uuid, till holds the id', { id: 7 }, 'till-7', 'till-7'],
    ['id given as text', { id: '7', local_uuid: '' }, 'till-7', 'till-7'],
    ['no local_uuid, unknown id', { id: 8 }, 'new-key', 'remote-8'],
    ['null local_uuid, unknown id', { id: 9, local_uuid: null }, 'new-key', 'remote-9'],
  ])('%s', (_case, record, transactionWinner, ledgerWinner) => {
    expect(transactionKey(record, local, fresh)).toBe(transactionWinner);
    expect(ledgerKey(record, local)).toBe(ledgerWinner);
  });
});

describe('stock correction for records the cloud has not seen', () => {
  it.each([
    ['plain product in branch 3', [3, 12, null, null], '3_12__'],
    ['zero ids count as none', [3, 12, 0, 0], '3_12__'],
    ['variant', [1, 5, 9, null], '1_5_9_'],
    ['package', [1, 5, null, 4], '1_5__4'],
    ['branch as text', ['3', 12, null, null], '3_12__'],
  ])('key of %s', (_case, [branch, product, variant, pack], key) => {
    expect(stockKey(branch, product, variant, pack)).toBe(key);
  });

  it('stores cloud 10 − pending sale 2 + pending return 1 = 9, and leaves other units alone', () => {
    const adjustments = buildStockAdjustments(
      [{ branch_id: 3, product_id: 12, product_variant_id: null, product_package_id: null, total_sold: 2 }],
      [{ branch_id: 3, product_id: 12, product_variant_id: 0, product_package_id: null, total_returned: 1 }],
    );
    const rows = productRows(
      {
        id: 12,
        name: 'Rice',
        type: 'single',
        inventories: [
          { id: 1, branch_id: 3, product_id: 12, product_variant_id: 0, quantity: 10 },
          { id: 2, branch_id: 4, product_id: 12, quantity: 10 },
        ],
      },
      adjustments,
    );
    expect(rows.inventories.map((r) => [r.id, r.product_variant_id, r.quantity])).toEqual([
      [1, null, 9],
      [2, null, 10],
    ]);
  });

  it.each([
    ['inventories', { inventories: [{ id: 1, product_id: 1, quantity: 1 }] }],
    ['branch_inventories', { branch_inventories: [{ id: 1, product_id: 1, quantity: 1 }] }],
    ['branchInventories', { branchInventories: [{ id: 1, product_id: 1, quantity: 1 }] }],
  ])('reads the inventory list under %s', (_name, lists) => {
    expect(productRows({ id: 1, name: 'A', type: 'single', ...lists }, new Map()).inventories).toHaveLength(1);
  });
});

describe('variant names', () => {
  it.each([
    ['variant_name wins', { variant_name: 'Big', name: 'Other', attributes: '[{"value":"Red"}]' }, 'Big'],
    ['then name', { name: 'Small', attributes: '[{"value":"Red"}]' }, 'Small'],
    ['list of value and Name', { attributes: '[{"value":"Red"},{"Name":"XL"}]' }, 'Red, XL'],
    ['structured list', { attributes: [{ value: 'Red' }, { Name: 'XL' }, { value: '' }] }, 'Red, XL'],
    ['object with val', { attributes: { val: '500ml' } }, '500ml'],
    ['not JSON', { attributes: 'red' }, null],
    ['empty list', { attributes: [] }, null],
    ['no attributes', {}, null],
  ])('%s', (_case, variant, name) => {
    const rows = productRows({ id: 1, name: 'Shirt', type: 'variable', variants: [{ id: 2, product_id: 1, ...variant }] }, new Map());
    expect(rows.variants[0].name).toBe(name);
  });

  it.each([
    ['text as it came', '[{"value":"Red"}]', '[{"value":"Red"}]'],
    ['structured as JSON text', [{ value: 'Red' }], '[{"value":"Red"}]'],
    ['absent', undefined, null],
  ])('attributes stored: %s', (_case, input, stored) => {
    expect(attributesText(input)).toBe(stored);
  });
});

describe('customers with unsent changes keep the till copy', () => {
  // pending local ids in, remote list in, rows written out
  it.each([
    ['edited here, not uploaded', ['5'], [5], []],
    ['in step with the cloud', [], [5], [5]],
    ['new local customers never match', ['-1'], [5, 6], [5, 6]],
    ['pending id given as text by the cloud', ['6'], ['6', 7], [7]],
  ])('%s', (_case, pending, remoteIds, written) => {
    const rows = customerRowsToWrite(
      remoteIds.map((id) => ({ id, name: `C${id}` })),
      new Set(pending),
    );
    expect(rows.map((r) => r.id)).toEqual(written);
  });

  it('fills the absent members with their defaults', () => {
    expect(customerRowsToWrite([{ id: 1, name: 'Ada', updated_at: 't' }], new Set())[0]).toEqual({
      id: 1, name: 'Ada', phone: '', email: null, deposit_balance: 0, credit_limit: 0, credit_balance: 0, updated_at: 't', local_uuid: null, sync_status: 1,
    });
  });
});

describe('history rows', () => {
  it('fills sale defaults and reads items under any of their names', () => {
    const sale = { id: 4, total_amount: 100, amount_due: 0, total_margin: 0, note: '', saleItems: [{ product_id: 1 }] };
    expect(saleRow(sale, 'k')).toMatchObject({ total_margin: 0, total_discount: 0, note: null, payment_method: 'cash', sync_status: 1 });
    expect(saleLines(sale)).toHaveLength(1);
    expect(saleLines({ items: [{}, {}] })).toHaveLength(2);
    expect(saleLines({})).toEqual([]);
  });

  it('orders sale lines margin, discount and return lines discount, margin', () => {
    const line = { product_id: 1, product_variant_id: 0, quantity: 2, unit_price: 5, margin: 1, discount: 3, refund_amount: 7 };
    expect(rowOf(SYNCED.sale_items, lineRow(line, 'k', 'p')).slice(3)).toEqual([null, null, 2, 5, 1, 3]);
    expect(rowOf(SYNCED.estimate_items, estimateLineRow(line, 'k', 'p'))).toEqual(['k', 'p', 1, null, null, 2, 5, 1, 3]);
    expect(rowOf(SYNCED.sale_return_items, returnLineRow(line, 'k', 'p')).slice(3)).toEqual([null, null, 2, 5, 3, 1, 7]);
  });

  it('links a repayment only to a sale on the till', () => {
    const sales = remoteKeyMap([{ remote_id: 31, local_uuid: 'sale-31' }]);
    expect(creditLinkRow({ sale_id: 31, amount_applied: 5 }, fresh, 'cp', sales)).toMatchObject({
      local_uuid: 'new-key', credit_payment_local_uuid: 'cp', sale_local_uuid: 'sale-31', amount_applied: 5,
    });
    expect(creditLinkRow({ sale_id: 32 }, fresh, 'cp', sales)).toBeNull();
  });

  it('reads an expense category from either member and defaults the method', () => {
    expect(expenseRecordRow({ id: 3, category_id: 2, amount: 10 }, 'remote-3')).toMatchObject({ expense_category_id: 2, amount: 10, payment_method: 'cash' });
  });
});

describe('download summary', () => {
  it('counts the lists received and leaves deposits out', () => {
    expect(
      pullSummaryOf({
        products: [{}, {}],
        customers: [{}],
        expenses: { records: [{}, {}, {}] },
        transactions: { sales: [{}], credit_payments: [{}, {}], customer_deposits: [{}] },
      }),
    ).toEqual({ products: 2, customers: 1, sales: 1, returns: 0, estimates: 0, payments: 2, expenses: 3 });
    expect(pullSummaryOf({ branches: [] })).toEqual({ products: 0, customers: 0, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 });
  });

  it.each([
    ['only the branch list', { branches: [] }, []],
    ['empty lists still count', { products: [], customers: [], transactions: { sales: [] } }, ['products', 'customers', 'sales']],
    ['expenses by their categories alone', { expenses: { categories: [{}] } }, ['expenses']],
    ['an expenses object without lists', { expenses: {} }, []],
    ['a member that is not a list', { products: { id: 1 } }, []],
    [
      'every family, in merge order',
      {
        transactions: { previous_credit_payments: [], customer_deposits: [{}], credit_payments: [], estimates: [], returns: [], sales: [] },
        expenses: { records: [] },
        customers: [{}],
        products: [{}],
      },
      ['products', 'customers', 'expenses', 'sales', 'returns', 'estimates', 'credit_payments', 'customer_deposits', 'previous_credit_payments'],
    ],
  ])('kinds carried: %s', (_case, data, kinds) => {
    expect(downloadedKinds(data as never)).toEqual(kinds);
  });

  it('groups records by 40', () => {
    expect(chunk(Array.from({ length: 81 }, (_, i) => i)).map((g) => g.length)).toEqual([40, 40, 1]);
  });
});

describe('keys for downloaded records that came without one', () => {
  it('are version-4 UUID texts that sort in the order they were made', () => {
    const keys = Array.from({ length: 5000 }, () => newMergeKey());
    for (const key of keys) expect(key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect([...keys].sort()).toEqual(keys);
    expect(new Set(keys).size).toBe(keys.length);
  });
});
