/** Applying what the cloud accepted, against the real SQL plug-in: one rule for one record and for a whole answer. */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CustomerService } from '../services/customerService';
import { TransactionService } from '../services/transactionService';
import { addCustomer, cashReturn, cashSale, countOf, exec, line, one, rows, stockProduct, useTill, write } from '../test-support/till';
import { adoptCloudCustomerId, isAcceptedResult, markCustomerSynced, markSynced, markSyncedMany } from './acceptance';
import { mergeCustomers } from './merge/customers';
import { getPendingSync } from './uploadQueue';

useTill({ quiet: true });
beforeEach(async () => {
  await stockProduct({ id: 12, branch: 3, quantity: 50 });
});

describe('marking accepted records', () => {
  it('marks a sale and all its payments, so none is queued on its own', async () => {
    const uuid = await TransactionService.saveSale({
      ...cashSale({ branch: 3, items: [line(12, 1, 500)] }),
      payment_method: 'multiple',
      multiple_payments: [
        { method: 'cash', amount: 300 },
        { method: 'pos', amount: 200 },
        { method: 'transfer', amount: 0 },
        { method: 'deposit', amount: 0 },
      ],
    });
    await markSynced(uuid, 77);
    expect(await one('SELECT sync_status, remote_id FROM sales WHERE local_uuid = ?', [uuid])).toEqual({ sync_status: 1, remote_id: 77 });
    expect(await countOf('sale_payments', 'sync_status = 1')).toBe(2);
    expect(await getPendingSync()).toEqual([]);
  });

  it.each([
    ['return', 'sale_returns'],
    ['estimate', 'estimates'],
    ['credit_payment', 'credit_payments'],
    ['expense', 'expense_records'],
    ['sale_payment', 'sale_payments'],
    ['customer_deposit', 'customer_deposits'],
    ['previous_credit_payment', 'customer_previous_credit_payments'],
  ])('type %s marks %s', async (type, table) => {
    const base: Record<string, string> = {
      sale_returns: "INSERT INTO sale_returns (local_uuid, sync_status) VALUES ('u', 0)",
      estimates: "INSERT INTO estimates (local_uuid, sync_status) VALUES ('u', 0)",
      credit_payments: "INSERT INTO credit_payments (local_uuid, sync_status) VALUES ('u', 0)",
      expense_records: "INSERT INTO expense_records (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      sale_payments: "INSERT INTO sale_payments (local_uuid, sync_status) VALUES ('u', 0)",
      customer_deposits: "INSERT INTO customer_deposits (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      customer_previous_credit_payments: "INSERT INTO customer_previous_credit_payments (local_uuid, amount, sync_status) VALUES ('u', 1, 0)",
      sales: "INSERT INTO sales (local_uuid, sync_status) VALUES ('u', 0)",
    };
    await exec(base[table]);
    await markSynced('u', 55, type);
    expect(await one(`SELECT sync_status, remote_id FROM ${table} WHERE local_uuid = 'u'`)).toEqual({ sync_status: 1, remote_id: 55 });
  });

  it('refuses a record type it does not know and marks nothing of that answer', async () => {
    await exec("INSERT INTO sales (local_uuid, sync_status) VALUES ('u', 0)");
    await expect(markSynced('u', 55, 'something-else')).rejects.toThrow('unknown type "something-else"');
    await expect(markSyncedMany([{ localUuid: 'u', remoteId: 55, type: 'sale' }, { localUuid: 'u', remoteId: 56, type: 'sales_v2' }])).rejects.toThrow(
      'unknown type "sales_v2"',
    );
    expect(await one("SELECT sync_status, remote_id FROM sales WHERE local_uuid = 'u'")).toEqual({ sync_status: 0, remote_id: null });
  });

  it('applies one rule to a queued customer update whether one record or a whole answer is marked', async () => {
    await exec("INSERT INTO customers (id, name, updated_at, sync_status) VALUES (44, 'Bayo', 'edited-later', 0)");
    await exec("INSERT INTO customers (id, name, updated_at, sync_status) VALUES (45, 'Chika', 'as-queued', 0)");
    await markSyncedMany([
      { localUuid: null, remoteId: 44, type: 'customer_update', queuedUpdatedAt: 'as-queued' },
      { localUuid: null, remoteId: 45, type: 'customer_update', queuedUpdatedAt: 'as-queued' },
    ]);
    await markSynced(null, 44, 'customer_update', 'as-queued');
    expect(await rows('SELECT id, sync_status FROM customers ORDER BY id')).toEqual([
      { id: 44, sync_status: 0 },
      { id: 45, sync_status: 1 },
    ]);
  });

  it('marks a whole upload answer in one go, payments of sales and returns included', async () => {
    const sale = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 1)] }));
    const other = await TransactionService.saveSale(cashSale({ branch: 3, items: [line(12, 2)] }));
    const ret = await TransactionService.saveReturn(cashReturn({ branch: 3, items: [line(12, 1)] }));
    const estimate = await TransactionService.saveEstimate({ user_id: 1, branch_id: 3, customer_id: null, total_amount: 1, total_margin: 0, items: [] });
    await exec("INSERT INTO customers (id, name, sync_status) VALUES (44, 'Bayo', 0)");
    await markSyncedMany([
      { localUuid: sale, remoteId: 1, type: 'sale' },
      { localUuid: ret, remoteId: 2, type: 'return' },
      { localUuid: estimate, remoteId: 3, type: 'estimate' },
      { localUuid: null, remoteId: 44, type: 'customer_update' },
    ]);
    expect(await rows('SELECT remote_id, sync_status FROM sales ORDER BY total_amount')).toEqual([
      { remote_id: 1, sync_status: 1 },
      { remote_id: null, sync_status: 0 },
    ]);
    expect(await one('SELECT sync_status FROM sale_payments WHERE sale_local_uuid = ?', [sale])).toEqual({ sync_status: 1 });
    expect(await one('SELECT sync_status FROM sale_payments WHERE sale_local_uuid = ?', [other])).toEqual({ sync_status: 0 });
    expect(await one('SELECT remote_id, sync_status FROM sale_returns')).toEqual({ remote_id: 2, sync_status: 1 });
    expect(await one('SELECT sync_status FROM sale_return_payments')).toEqual({ sync_status: 1 });
    expect(await one('SELECT remote_id, sync_status FROM estimates')).toEqual({ remote_id: 3, sync_status: 1 });
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
    expect((await getPendingSync()).map((e) => e.local_uuid)).toEqual([other]);
  });

  it('gives a new customer its cloud id everywhere, and does nothing without an id', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await TransactionService.saveSale(cashSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    await markSynced(uuid, null, 'customer');
    expect(await one('SELECT id, sync_status FROM customers')).toEqual({ id: -1, sync_status: 0 });
    await markSynced(uuid, 501, 'customer');
    expect(await one('SELECT id, sync_status FROM customers')).toEqual({ id: 501, sync_status: 1 });
    expect(await one('SELECT customer_id FROM sales')).toEqual({ customer_id: 501 });
  });

  it('clears an edited cloud customer by its id', async () => {
    await exec("INSERT INTO customers (id, name, sync_status) VALUES (44, 'Bayo', 0)");
    await markSynced(null, 44, 'customer_update');
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
  });

  it('keeps a customer queued when it was edited again while its update was on the way', async () => {
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (44, 'Bayo', '0802', 1)");
    const queued = async () => {
      const pending = await getPendingSync();
      return pending.find((e) => e.type === 'customer_update') as { updated_at?: string | null; data: { name: unknown } };
    };
    await CustomerService.updateCustomerOffline(44, { name: 'Bayo Stores', phone: '0802' });
    const first = await queued();
    await new Promise((resolve) => setTimeout(resolve, 5));
    await CustomerService.updateCustomerOffline(44, { name: 'Bayo Stores Ltd', phone: '0802' });
    await markSynced(null, 44, 'customer_update', first.updated_at);
    expect(await one('SELECT name, sync_status FROM customers WHERE id = 44')).toEqual({ name: 'Bayo Stores Ltd', sync_status: 0 });
    const second = await queued();
    expect(second.data.name).toBe('Bayo Stores Ltd');
    await markSynced(null, 44, 'customer_update', second.updated_at);
    expect(await one('SELECT sync_status FROM customers WHERE id = 44')).toEqual({ sync_status: 1 });
  });
});

describe('a customer registered here taking its cloud id', () => {
  const referencing = ['sales', 'credit_payments', 'estimates', 'sale_returns', 'customer_deposits', 'customer_previous_credit_payments'];
  const seedReferences = async (customerId: number) => {
    await write(
      ["INSERT INTO sales (local_uuid, customer_id, branch_id) VALUES ('ms-s', ?, 1)", [customerId]],
      ["INSERT INTO credit_payments (local_uuid, customer_id) VALUES ('ms-c', ?)", [customerId]],
      ["INSERT INTO estimates (local_uuid, customer_id) VALUES ('ms-e', ?)", [customerId]],
      ["INSERT INTO sale_returns (local_uuid, customer_id) VALUES ('ms-r', ?)", [customerId]],
      ["INSERT INTO customer_deposits (local_uuid, customer_id, amount) VALUES ('ms-d', ?, 1)", [customerId]],
      ["INSERT INTO customer_previous_credit_payments (local_uuid, customer_id, amount) VALUES ('ms-p', ?, 1)", [customerId]],
    );
  };
  const referenceIds = async () =>
    Promise.all(referencing.map(async (t) => (await one<{ customer_id: number }>(`SELECT customer_id FROM ${t}`))?.customer_id));

  it('gives a local customer its cloud id and moves every reference', async () => {
    await CustomerService.saveCustomerOffline({ name: 'First', phone: '1' });
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Second', phone: '2' });
    await seedReferences(-2);
    await markCustomerSynced(uuid, 5001);
    expect(await one('SELECT id, sync_status FROM customers WHERE local_uuid = ?', [uuid])).toEqual({ id: 5001, sync_status: 1 });
    expect(await referenceIds()).toEqual(Array(6).fill(5001));
    expect(await one("SELECT id, sync_status FROM customers WHERE name = 'First'")).toEqual({ id: -1, sync_status: 0 });
  });

  it('moves no references when the old id was not negative', async () => {
    await write(["INSERT INTO customers (id, name, local_uuid, sync_status) VALUES (40, 'Edited', 'u-40', 0)"]);
    await seedReferences(40);
    await markCustomerSynced('u-40', 41);
    expect(await one("SELECT id, sync_status FROM customers WHERE local_uuid = 'u-40'")).toEqual({ id: 41, sync_status: 1 });
    expect(await referenceIds()).toEqual(Array(6).fill(40));
  });

  it('changes nothing for an unknown uuid', async () => {
    await addCustomer(3, 'Kemi');
    await markCustomerSynced('no-such-uuid', 99);
    expect(await rows('SELECT id FROM customers')).toEqual([{ id: 3 }]);
  });

  it('fails with the database text when the cloud id is taken, and changes nothing', async () => {
    await addCustomer(700, 'Already there');
    const uuid = await CustomerService.saveCustomerOffline({ name: 'New', phone: '3' });
    await seedReferences(-1);
    vi.spyOn(console, 'error').mockImplementationOnce(() => {});
    await expect(markCustomerSynced(uuid, 700)).rejects.toBe(
      'error returned from database: (code: 1555) UNIQUE constraint failed: customers.id',
    );
    expect(await one('SELECT id, sync_status FROM customers WHERE local_uuid = ?', [uuid])).toEqual({ id: -1, sync_status: 0 });
    expect(await referenceIds()).toEqual(Array(6).fill(-1));
  });
});

describe('a registered customer taking its cloud id', () => {
  it('replaces a downloaded copy of itself that already holds the id, keeping the till row and its references', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await TransactionService.saveSale(cashSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    // The upload's answer was lost; a download brought the cloud's copy in first.
    await mergeCustomers([{ id: 501, name: 'Ada', phone: '0801', credit_balance: 0 }]);
    await expect(markCustomerSynced(uuid, 501)).rejects.toMatch(/UNIQUE|constraint/i);
    await adoptCloudCustomerId(uuid, 501);
    expect(await rows('SELECT id, local_uuid, sync_status FROM customers')).toEqual([{ id: 501, local_uuid: uuid, sync_status: 1 }]);
    expect(await rows('SELECT customer_id FROM sales')).toEqual([{ customer_id: 501 }]);
  });

  it('changes nothing for an unknown local uuid and leaves other customers alone', async () => {
    await mergeCustomers([{ id: 501, name: 'Someone' }]);
    await adoptCloudCustomerId('no-such-uuid', 501);
    expect(await rows('SELECT id, name FROM customers')).toEqual([{ id: 501, name: 'Someone' }]);
  });
});

describe('which upload results count as stored', () => {
  it.each([
    [{ status: 'synced' }, true],
    [{ status: 'failed', message: 'SQLSTATE[23000]: Integrity constraint violation: 1062' }, true],
    [{ status: 'failed', message: 'Duplicate entry for local_uuid' }, true],
    [{ status: 'failed', message: 'Record already exists' }, true],
    [{ status: 'failed', message: 'UNIQUE constraint failed: sales.local_uuid' }, true],
    [{ status: 'failed', message: 'The customer id field is required.' }, false],
    [{ status: 'failed' }, false],
    [{ message: 'ok' }, false],
    [null, false],
  ])('%j → %s', (result, accepted) => {
    expect(isAcceptedResult(result as never)).toBe(accepted);
  });
});
