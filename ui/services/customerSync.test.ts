import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRealSqlBridge } from '../test-support/sqlRunner';
import { emptyTillDb, exec, rows } from '../sync/fixtures/tillDb';
import { adoptCloudCustomerId } from './customerSync';
import { CustomerService } from './customerService';
import { TransactionService } from './transactionService';
import { cashSale, line } from '../sync/fixtures/records';

let bridge: Awaited<ReturnType<typeof useRealSqlBridge>>;

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  bridge = await useRealSqlBridge();
});
afterAll(async () => {
  await bridge?.close();
});
beforeEach(async () => {
  await emptyTillDb();
});

describe('customer merge', () => {
  it('keeps customers with unsent changes, replaces the rest and leaves unmentioned ones', async () => {
    await exec("INSERT INTO customers (id, name, phone, credit_balance, sync_status) VALUES (5, 'Edited Here', '0805', 900, 0)");
    await exec("INSERT INTO customers (id, name, phone, credit_balance, local_uuid, sync_status) VALUES (6, 'Old Name', '0806', 10, 'u-6', 1)");
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (7, 'Only Here', '0807', 1)");
    await CustomerService.saveCustomerOffline({ name: 'New Local', phone: '0800' });
    await CustomerService.syncFromRemote([
      { id: 5, name: 'Cloud Five', phone: '0805', credit_balance: 100 },
      { id: 6, name: 'Cloud Six', phone: null, email: '', deposit_balance: 40, credit_balance: 20, updated_at: 'c6' },
      { id: 8, name: 'Cloud Eight', phone: '0808' },
    ]);
    expect(await rows('SELECT id, name, phone, email, deposit_balance, credit_balance, local_uuid, sync_status FROM customers ORDER BY id')).toEqual([
      { id: -1, name: 'New Local', phone: '0800', email: null, deposit_balance: 0, credit_balance: 0, local_uuid: expect.any(String), sync_status: 0 },
      { id: 5, name: 'Edited Here', phone: '0805', email: null, deposit_balance: 0, credit_balance: 900, local_uuid: null, sync_status: 0 },
      { id: 6, name: 'Cloud Six', phone: '', email: null, deposit_balance: 40, credit_balance: 20, local_uuid: null, sync_status: 1 },
      { id: 7, name: 'Only Here', phone: '0807', email: null, deposit_balance: 0, credit_balance: 0, local_uuid: null, sync_status: 1 },
      { id: 8, name: 'Cloud Eight', phone: '0808', email: null, deposit_balance: 0, credit_balance: 0, local_uuid: null, sync_status: 1 },
    ]);
  });

  it('once the edit is uploaded, the next download brings the cloud copy', async () => {
    await exec("INSERT INTO customers (id, name, sync_status) VALUES (5, 'Edited Here', 0)");
    await CustomerService.syncFromRemote([{ id: 5, name: 'Cloud Five' }]);
    await exec('UPDATE customers SET sync_status = 1 WHERE id = 5');
    await CustomerService.syncFromRemote([{ id: 5, name: 'Cloud Five' }]);
    expect(await rows('SELECT name FROM customers')).toEqual([{ name: 'Cloud Five' }]);
  });
});

describe('a registered customer taking its cloud id', () => {
  it('replaces a downloaded copy of itself that already holds the id, keeping the till row and its references', async () => {
    const uuid = await CustomerService.saveCustomerOffline({ name: 'Ada', phone: '0801' });
    await TransactionService.saveSale(cashSale({ branch: 3, customer: -1, items: [line(12, 1)] }));
    // The upload's answer was lost; a download brought the cloud's copy in first.
    await CustomerService.syncFromRemote([{ id: 501, name: 'Ada', phone: '0801', credit_balance: 0 }]);
    await expect(CustomerService.markSynced(uuid, 501)).rejects.toMatch(/UNIQUE|constraint/i);
    await adoptCloudCustomerId(uuid, 501);
    expect(await rows('SELECT id, local_uuid, sync_status FROM customers')).toEqual([{ id: 501, local_uuid: uuid, sync_status: 1 }]);
    expect(await rows('SELECT customer_id FROM sales')).toEqual([{ customer_id: 501 }]);
  });

  it('changes nothing for an unknown local uuid and leaves other customers alone', async () => {
    await CustomerService.syncFromRemote([{ id: 501, name: 'Someone' }]);
    await adoptCloudCustomerId('no-such-uuid', 501);
    expect(await rows('SELECT id, name FROM customers')).toEqual([{ id: 501, name: 'Someone' }]);
  });
});
