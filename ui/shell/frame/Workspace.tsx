/** The signed-in workspace: sidebar, header and the current page, and the windows over them. */
import { useEffect } from 'react';
import { ErrorBoundary } from '../../components/ErrorBoundary';
import { isAdministrator, useStore } from '../../state';
import { Header } from './Header';
import { PAGES } from './pages';
import { ADMIN_PAGES, PAGE_PERMISSIONS, Sidebar } from './Sidebar';
import { useCaretRest } from './useCaretRest';
import { WorkspaceDialogs } from './WorkspaceDialogs';

export function Workspace() {
  const current = useStore((s) => s.page);
  const focusMode = useStore((s) => s.focusMode);
  const allows = useStore((s) => s.cashierAllows);
  const setPage = useStore((s) => s.setPage);
  useCaretRest();
  // A new session or a download may change the cashier settings; check again then.
  useStore((s) => s.rightsVersion);
  const user = useStore((s) => s.user);
  // The page stays chosen across a sign-out, so the next user may not be
  // allowed the page the last one left open: a gated page the user may not
  // open (an administrator's page for anybody else) shows the Dashboard
  // instead, and becomes the Dashboard.
  const permission = PAGE_PERMISSIONS[current];
  const refused = (permission && !allows(permission, false)) || (ADMIN_PAGES.includes(current) && !isAdministrator(user));
  const page = refused ? 'Dashboard' : current;
  useEffect(() => {
    if (page !== current) setPage(page);
  }, [page, current, setPage]);
  const Page = PAGES[page];
  return (
    <div className={`dashboard-layout${focusMode ? ' pos-fullscreen-active' : ''}`}>
      <Sidebar />
      <div className="workspace-main">
        <Header />
        <main className={`dashboard-body${page === 'POS / Transactions' ? ' pos-active' : ''}`}>
          <ErrorBoundary name={`The ${page} page`} resetKey={page}>
            <Page />
          </ErrorBoundary>
        </main>
      </div>
      <WorkspaceDialogs />
    </div>
  );
}
