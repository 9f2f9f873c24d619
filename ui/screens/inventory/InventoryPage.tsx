/**
 * "Stock Inventory Directory": every sellable unit of the active branch with
 * its code, price and local stock, 50 to a page in name order, searched by
 * name or code across the whole local catalogue. Read-only.
 */
import { useEffect } from 'react';
import { Package, RefreshCw, Search } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { useStore } from '../../state';
import { INVENTORY_PAGE_SIZE, stockLevel, unitDetail, unitKey } from '../../domain/inventoryRules';
import { useInventoryView } from '../../state/actions/inventory';
import './inventory.css';

const HEADS = ['SKU / barcode', 'Product Name', 'Variant / package detail', 'Catalog Type', 'Selling Price', 'Local Quantity'];

export function InventoryPage() {
  const { search, page, items, total, loading, setSearch, setPage, load } = useInventoryView();
  const branch = useStore((s) => s.activeBranch);
  // The catalogue list changes whenever the products are reloaded (a sale, a download, a branch switch).
  const catalogue = useStore((s) => s.catalogue);
  useEffect(() => {
    void load();
  }, [search, page, branch, catalogue, load]);
  const lastPage = Math.max(1, Math.ceil(total / INVENTORY_PAGE_SIZE));
  const first = total === 0 ? 0 : (page - 1) * INVENTORY_PAGE_SIZE + 1;
  return (
    <section className="page inv-page">
      <header className="inv-header">
        <Package size={26} className="inv-title-icon" />
        <div>
          <h2>Stock Inventory Directory</h2>
          <p>View and manage real-time stock quantities locally stored in SQLite</p>
        </div>
      </header>
      <div className="inv-actions">
        <label className="inv-search">
          <Search size={16} />
          <input
            type="search"
            value={search}
            placeholder="Search catalog products..."
            aria-label="Search catalog products"
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
        <button type="button" className="tw-button" onClick={() => void useStore.getState().loadLocalProducts().then(load)}>
          <RefreshCw size={16} className={loading ? 'tw-spin' : undefined} /> Force Reload Catalog
        </button>
        <span className="inv-count">{total} units</span>
      </div>
      <div className="inv-card">
        <div className="inv-table-wrap">
          <table className="inv-table">
            <thead>
              <tr>
                {HEADS.map((h) => (
                  <th key={h}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {items.map((item) => {
                const detail = unitDetail(item);
                return (
                  <tr key={unitKey(item)}>
                    <td>{item.sku ? <code className="inv-sku">{item.sku}</code> : <span className="inv-muted">No SKU</span>}</td>
                    <td className="inv-name">{item.name}</td>
                    <td>{detail ?? <small className="inv-muted">Standard item</small>}</td>
                    <td>
                      <span className={`table-badge ${item.type}`}>{item.type}</span>
                    </td>
                    <td className="inv-price">{formatMoney(item.price)}</td>
                    <td>
                      <span className={`table-stock-badge ${stockLevel(item.stock)}`}>{item.stock} items</span>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        {total > INVENTORY_PAGE_SIZE && (
          <nav className="inv-paging" aria-label="Inventory pages">
            <span>
              Showing {first} to {Math.min(page * INVENTORY_PAGE_SIZE, total)} of {total} units
            </span>
            <div className="inv-paging-controls">
              <button type="button" className="tw-button" disabled={page <= 1} onClick={() => setPage(Math.max(1, page - 1))}>
                Previous
              </button>
              <span>
                Page {page} of {lastPage}
              </span>
              <button type="button" className="tw-button" disabled={page >= lastPage} onClick={() => setPage(page + 1)}>
                Next
              </button>
            </div>
          </nav>
        )}
      </div>
    </section>
  );
}
