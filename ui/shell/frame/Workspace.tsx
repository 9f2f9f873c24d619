/** The signed-in workspace: sidebar, header and the current page, and the windows over them. */
import { useStore } from '../store';
import { Header } from './Header';
import { PAGES } from './pages';
import { Sidebar } from './Sidebar';
import { WorkspaceDialogs } from './WorkspaceDialogs';

export function Workspace() {
  const page = useStore((s) => s.page);
  const focusMode = useStore((s) => s.focusMode);
  const Page = PAGES[page];
  return (
    <div className={`dashboard-layout${focusMode ? ' pos-fullscreen-active' : ''}`}>
      <Sidebar />
      <div className="workspace-main">
        <Header />
        <main className={`dashboard-body${page === 'POS / Transactions' ? ' pos-active' : ''}`}>
          <Page />
        </main>
      </div>
      <WorkspaceDialogs />
    </div>
  );
}
