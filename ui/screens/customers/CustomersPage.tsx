/**
 * The "Customers" page: the customer directory, or the open customer's
 * profile in its place (drawn by the shell through `profileView`), and the
 * edit window that both open.
 */
import { useEffect, type ReactNode } from 'react';
import { useStore } from '../../state';
import { CustomerDirectory } from './CustomerDirectory';
import { EditCustomerDialog } from './EditCustomerDialog';
import './customers.css';

export function CustomersPage({ profileView }: { profileView?: ReactNode }) {
  const search = useStore((s) => s.customerSearch);
  const page = useStore((s) => s.customerPage);
  const profileOpen = useStore((s) => s.selectedCustomerId !== null && s.customerProfile !== null);
  useEffect(() => {
    void useStore.getState().loadCustomers();
  }, [search, page]);
  return (
    <section className="page cu-page">
      {profileOpen && profileView ? profileView : <CustomerDirectory />}
      <EditCustomerDialog />
    </section>
  );
}
