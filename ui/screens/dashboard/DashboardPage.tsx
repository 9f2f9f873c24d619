/** The "Dashboard" page. */
export function DashboardPage() {
  return (
    <section className="page page-empty">
      <h2>Dashboard</h2>
    </section>
  );
}
