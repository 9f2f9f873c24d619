/** The customer merge against the real SQL plug-in. */
import { describe, expect, it } from 'vitest';
import { CustomerService } from '../../services/customerService';
import { exec, rows, useTill } from '../../test-support/till';
import { mergeCustomers } from './customers';

useTill({ quiet: true });

describe('customer merge', () => {
  it('keeps customers with unsent changes, replaces the rest and leaves unmentioned ones', async () => {
    await exec("INSERT INTO customers (id, name, phone, credit_balance, sync_status) VALUES (5, 'Edited Here', '0805', 900, 0)");
    await exec("INSERT INTO customers (id, name, phone, credit_balance, local_uuid, sync_status) VALUES (6, 'Old Name', '0806', 10, 'u-6', 1)");
    await exec("INSERT INTO customers (id, name, phone, sync_status) VALUES (7, 'Only Here', '0807', 1)");
    await CustomerService.saveCustomerOffline({ name: 'New Local', phone: '0800' });
    await mergeCustomers([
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
    await mergeCustomers([{ id: 5, name: 'Cloud Five' }]);
    await exec('UPDATE customers SET sync_status = 1 WHERE id = 5');
    await mergeCustomers([{ id: 5, name: 'Cloud Five' }]);
    expect(await rows('SELECT name FROM customers')).toEqual([{ name: 'Cloud Five' }]);
  });
});

