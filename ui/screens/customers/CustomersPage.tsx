/** The "Customer Directory" page. */
export function CustomersPage() {
  return (
    <section className="page page-empty">
      <h2>Customer Directory</h2>
    </section>
  );
}
