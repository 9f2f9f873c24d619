/** Root component. Holds the screen state of the whole interface. */
export function App() {
  return (
    <main className="app-loading">
      <img src="/assets/logo-CIOl23Vu.png" alt="TillWise" width={96} height={96} />
      <h1>TillWise POS</h1>
    </main>
  );
}
