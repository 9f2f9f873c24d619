/** The "Stock Inventory" page. */
export function InventoryPage() {
  return (
    <section className="page page-empty">
      <h2>Stock Inventory</h2>
    </section>
  );
}
