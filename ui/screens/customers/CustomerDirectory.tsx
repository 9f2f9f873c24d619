/** The searchable, paged table of customer accounts. */
import { useLayoutEffect } from 'react';
import { RefreshCw, Search, UserPlus, Users } from 'lucide-react';
import { useStore } from '../../state';
import { CustomerRow } from './CustomerRow';
import { pagingBar } from './customerRules';

const PAGE_SIZE = 10;
const COLUMNS = [
  'Customer Name',
  'Phone Number',
  'Credit Limit',
  'Outstanding Debt',
  'Active Credits',
  'Last Payment',
  'Credit Status',
  'Deposit Balance',
  'Network Status',
  'Actions',
];

export function CustomerDirectory() {
  const customers = useStore((s) => s.customers);
  const search = useStore((s) => s.customerSearch);
  const page = useStore((s) => s.customerPage);
  const total = useStore((s) => s.customerTotal);
  const setSearch = useStore((s) => s.setCustomerSearch);
  const setPage = useStore((s) => s.setCustomerPage);
  const loadCustomers = useStore((s) => s.loadCustomers);
  const bar = pagingBar(page, total, PAGE_SIZE);
  // Each page of rows, once in the document, leaves a mark a benchmark in the window reads.
  useLayoutEffect(() => {
    try {
      performance.clearMarks('CustomerDirectory.drawn');
      performance.mark('CustomerDirectory.drawn');
    } catch {
      // A web view without user timing keeps no mark.
    }
  }, [customers]);
  return (
    <>
      <header className="cu-header">
        <div className="cu-title">
          <Users size={26} className="cu-title-icon" />
          <div>
            <h2>Customer Account Directory</h2>
            <p>Track customer deposit accounts, outstanding credit debts, and record repayments</p>
          </div>
        </div>
        <div className="cu-toolbar">
          <label className="cu-search">
            <Search size={16} />
            <input
              type="search"
              value={search}
              placeholder="Search customers by name or phone..."
              aria-label="Search customers"
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
          <button type="button" className="tw-button" onClick={() => void loadCustomers()}>
            <RefreshCw size={16} /> Refresh
          </button>
          <button type="button" className="tw-button primary" onClick={() => useStore.getState().openRegistration('customers')}>
            <UserPlus size={16} /> Register Customer
          </button>
        </div>
      </header>
      <div className="cu-card">
        <div className="cu-table-wrap">
          <table className="cu-table">
            <thead>
              <tr>
                {COLUMNS.map((c) => (
                  <th key={c}>{c}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {customers.length === 0 ? (
                <tr>
                  <td colSpan={COLUMNS.length} className="cu-empty">
                    No customers found. Add your first customer by clicking &quot;Register Customer&quot;.
                  </td>
                </tr>
              ) : (
                customers.map((c) => <CustomerRow key={c.id} customer={c} />)
              )}
            </tbody>
          </table>
        </div>
        {bar && (
          <nav className="cu-paging" aria-label="Customer pages">
            <span>{bar.text}</span>
            <div className="cu-paging-controls">
              <button type="button" className="tw-button" disabled={page <= 1} onClick={() => setPage(Math.max(1, page - 1))}>
                Previous
              </button>
              <span className="cu-page-no">
                Page {page} of {bar.lastPage}
              </span>
              <button type="button" className="tw-button" disabled={page === bar.lastPage} onClick={() => setPage(page + 1)}>
                Next
              </button>
            </div>
          </nav>
        )}
      </div>
    </>
  );
}
