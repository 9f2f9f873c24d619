/** The store's reactions to the sync engine's events, with the real SQL plug-in. */
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CustomerListRow } from '../services/customerService';
import { addCustomer, exec, one, useTill } from '../test-support/till';
import { onEngineEvent } from './engineEvents';
import { nextGeneration } from './session/generation';
import { resetStoreForTests, store, useStore } from '.';

useTill({ quiet: true });

const listRow = async (id: number): Promise<CustomerListRow> => ({
  ...(await one<CustomerListRow>('SELECT * FROM customers WHERE id = ?', [id])),
  active_credit_count: 0,
  total_purchases: 0,
  last_payment_date: null,
});

const summary = { customersSynced: 1, customersFailed: 0, txSynced: 0, txFailed: 0 };

beforeEach(async () => {
  resetStoreForTests();
  vi.restoreAllMocks();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await exec('DELETE FROM customers');
  await exec(
    "INSERT INTO customers (id, name, phone, credit_limit, credit_balance, deposit_balance, local_uuid, sync_status) VALUES (-1, 'Ngozi', '0803', 5000, 0, 0, 'n-uuid', 0)",
  );
  await addCustomer(12, 'Emeka', { credit: 0, deposit: 0 });
});

/** The upload moves the row to the cloud's id, as the engine's acceptance does, then reports it. */
async function renumber(oldId: number, newId: number, localUuid: string): Promise<void> {
  await exec('UPDATE customers SET id = ?, sync_status = 1, credit_balance = 700 WHERE local_uuid = ?', [newId, localUuid]);
  await onEngineEvent({
    type: 'uploaded',
    summary,
    accepted: [{ type: 'customer', localUuid, remoteId: newId }],
    customerIds: [{ localUuid, oldId, newId }],
  });
}

describe('a customer renumbered by the cloud', () => {
  it('is read again wherever page state holds it: the POS customer, the open profile, the edit window, the directory', async () => {
    const ngozi = await listRow(-1);
    store().setSelectedCustomer(ngozi);
    await store().openCustomerProfile(-1);
    store().openCustomerEdit(ngozi);
    await store().loadCustomers();
    expect(store().customers.map((c) => c.id)).toContain(-1);

    await renumber(-1, 31, 'n-uuid');

    const s = store();
    expect(s.selectedCustomer).toMatchObject({ id: 31, name: 'Ngozi', credit_balance: 700, total_purchases: 0 });
    expect([s.selectedCustomerId, s.customerProfile?.customer.id]).toEqual([31, 31]);
    expect(s.editingCustomer).toMatchObject({ id: 31, local_uuid: 'n-uuid' });
    expect(s.customers.map((c) => c.id)).toContain(31);
    expect(s.customers.map((c) => c.id)).not.toContain(-1);
  });

  it('leaves page state that holds other customers alone', async () => {
    const emeka = await listRow(12);
    store().setSelectedCustomer(emeka);
    await store().openCustomerProfile(12);
    await renumber(-1, 31, 'n-uuid');
    expect(store().selectedCustomer).toBe(emeka);
    expect(store().selectedCustomerId).toBe(12);
  });

  it('an answer that arrives after the session ended changes nothing of the next one', async () => {
    store().setSelectedCustomer(await listRow(-1));
    const pending = renumber(-1, 31, 'n-uuid');
    nextGeneration();
    store().setSelectedCustomer(null);
    await pending;
    expect(store().selectedCustomer).toBeNull();
  });
});

describe('what the store shows and logs', () => {
  it('an accepted upload refreshes the recent transactions and the cloud figures; an empty one does nothing', async () => {
    const fetchDashboard = vi.fn(async () => {});
    const loadRecentTransactions = vi.fn(async () => {});
    useStore.setState({ fetchDashboard, loadRecentTransactions, activeBranch: 2 });
    await onEngineEvent({ type: 'uploaded', summary: { ...summary, customersSynced: 0 }, accepted: [], customerIds: [] });
    expect(fetchDashboard).not.toHaveBeenCalled();
    expect(store().activityLog).toEqual([]);
    await onEngineEvent({
      type: 'uploaded',
      summary: { customersSynced: 0, customersFailed: 0, txSynced: 1, txFailed: 1 },
      accepted: [{ type: 'sale', localUuid: 's-1', remoteId: 9 }],
      customerIds: [],
    });
    expect(fetchDashboard).toHaveBeenCalledWith(2);
    expect(loadRecentTransactions).toHaveBeenCalledTimes(1);
    expect(store().activityLog.map((e) => e.event)).toContain('Uploaded 1 record(s); 1 refused or failed and stay queued.');
  });

  it.each([
    ['syncing', false],
    ['idle', false],
    ['error', true],
    ['offline', true],
  ] as const)('status %s is shown; logged: %s', async (status, logged) => {
    await onEngineEvent({ type: 'status', status });
    expect(store().syncStatus).toBe(status);
    expect(store().activityLog.length > 0).toBe(logged);
  });

  it('a download reloads the lists and the open profile and tells rights-gated pages to draw again', async () => {
    await store().openCustomerProfile(12);
    await exec('UPDATE customers SET credit_balance = 4321 WHERE id = 12');
    const rights = store().rightsVersion;
    await onEngineEvent({
      type: 'downloaded',
      branch: 1,
      summary: { products: 0, customers: 1, sales: 0, returns: 0, estimates: 0, payments: 0, expenses: 0 },
      changed: ['customers'],
    });
    expect(store().rightsVersion).toBe(rights + 1);
    expect(Number(store().customerProfile?.customer.credit_balance)).toBe(4321);
    expect(store().customers.length).toBe(2);
  });
});

describe('download progress', () => {
  it('reaches the store a few times a second at most, each kind ending on its newest figure', async () => {
    const seen: string[] = [];
    const stop = useStore.subscribe((state, before) => {
      if (state.syncProgress !== before.syncProgress && state.syncProgress) seen.push(`${state.syncProgress.kind}:${state.syncProgress.done}`);
    });
    for (let done = 40; done <= 4000; done += 40) await onEngineEvent({ type: 'progress', progress: { kind: 'products', done, total: 4000 } });
    await onEngineEvent({ type: 'progress', progress: { kind: 'customers', done: 40, total: 80 } });
    expect(seen).toEqual([]);
    await new Promise((r) => setTimeout(r, 300));
    expect(seen).toEqual(['products:4000', 'customers:40']);
    await onEngineEvent({ type: 'progress', progress: { kind: 'customers', done: 80, total: 80 } });
    await onEngineEvent({ type: 'status', status: 'idle' });
    expect(seen).toEqual(['products:4000', 'customers:40', 'customers:80']);
    expect(store().syncProgressKinds.map((k) => [k.kind, k.done])).toEqual([
      ['products', 4000],
      ['customers', 80],
    ]);
    stop();
  });
});
