/** The signed-in workspace: sidebar, header and the current page. */
import { useStore } from '../store';
import { PAGES } from './pages';

export function Workspace() {
  const page = useStore((s) => s.page);
  const focusMode = useStore((s) => s.focusMode);
  const Page = PAGES[page];
  return (
    <div className={`dashboard-layout${focusMode ? ' pos-fullscreen-active' : ''}`}>
      <main className={`dashboard-body${page === 'POS / Transactions' ? ' pos-active' : ''}`}>
        <Page />
      </main>
    </div>
  );
}
