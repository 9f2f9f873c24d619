/** The "Client Settings" page. */
export function SettingsPage() {
  return (
    <section className="page page-empty">
      <h2>Client Settings</h2>
    </section>
  );
}
