/** The "SQLite Sync Center" page. */
export function SyncCenterPage() {
  return (
    <section className="page page-empty">
      <h2>SQLite Sync Center</h2>
    </section>
  );
}
