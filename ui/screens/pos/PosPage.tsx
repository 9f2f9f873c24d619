/** The "POS / Transactions" page. */
export function PosPage() {
  return (
    <section className="page page-empty">
      <h2>POS / Transactions</h2>
    </section>
  );
}
