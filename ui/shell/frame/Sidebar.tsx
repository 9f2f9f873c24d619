/** The workspace's left column: the page entries (Inventory and Customers only where allowed, the Audit Log for administrators), the user and the log-out button. */
import { LayoutDashboard, Loader2, Lock, LogOut, Package, RefreshCw, Settings, ShieldCheck, ShoppingBag, Users, Wallet } from 'lucide-react';
import { askToSignOut } from '../../state/actions/shifts';
import { lockTill } from '../../state/session/lockTill';
import '../stages/peopleList.css';
import { LOGO_SRC } from '../stages/LoadingScreen';
import { isAdministrator, useStore } from '../../state';
import type { PageName } from '../../state/types';

interface Entry {
  label: string;
  page: PageName;
  icon: typeof LayoutDashboard;
  permission?: string;
  /** Shown to administrators only. */
  adminOnly?: boolean;
}

/** The cashier setting each gated page needs; the other pages are open to every user. */
export const PAGE_PERMISSIONS: Partial<Record<PageName, string>> = {
  Inventory: 'can_access_inventory',
  Customers: 'can_access_customers',
};

/** Pages for administrators only: a cashier gets neither the entry nor the page. */
export const ADMIN_PAGES: readonly PageName[] = ['Audit Log'];

const WORKSPACE: Entry[] = [
  { label: 'Dashboard Overview', page: 'Dashboard', icon: LayoutDashboard },
  { label: 'POS / Transactions', page: 'POS / Transactions', icon: ShoppingBag },
  { label: 'Shifts & Cash', page: 'Shifts', icon: Wallet },
  { label: 'Stock Inventory', page: 'Inventory', icon: Package, permission: PAGE_PERMISSIONS.Inventory },
  { label: 'Customer Directory', page: 'Customers', icon: Users, permission: PAGE_PERMISSIONS.Customers },
];

const DATA: Entry[] = [
  { label: 'SQLite Sync Center', page: 'Sync Center', icon: RefreshCw },
  { label: 'Client Settings', page: 'Settings', icon: Settings },
  { label: 'Audit Log', page: 'Audit Log', icon: ShieldCheck, adminOnly: true },
];

/** The first two letters of the name in capitals; "SH" without a user. */
export function avatarLetters(name: string | undefined | null): string {
  return (name && name.trim() !== '' ? name.trim() : 'Shop Manager').slice(0, 2).toUpperCase();
}

export function Sidebar() {
  const page = useStore((s) => s.page);
  const setPage = useStore((s) => s.setPage);
  const user = useStore((s) => s.user);
  const allows = useStore((s) => s.cashierAllows);
  // A new session or a download may change the cashier settings; draw again then.
  useStore((s) => s.rightsVersion);
  const signingOut = useStore((s) => s.signingOut);

  const entry = (item: Entry) => {
    if (item.permission && !allows(item.permission, false)) return null;
    if (item.adminOnly && !isAdministrator(user)) return null;
    const Icon = item.icon;
    const active = page === item.page;
    return (
      <li key={item.page}>
        <button
          type="button"
          className={`sidebar-entry${active ? ' active' : ''}`}
          aria-current={active ? 'page' : undefined}
          onClick={() => setPage(item.page)}
        >
          <Icon size={20} aria-hidden />
          <span>{item.label}</span>
        </button>
      </li>
    );
  };

  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <img src={LOGO_SRC} alt="TillWise" className="sidebar-logo" />
        <div>
          <div className="sidebar-title">TillWise POS</div>
          <div className="sidebar-subtitle">Terminal #01</div>
        </div>
      </div>
      <nav className="sidebar-nav" aria-label="Workspace">
        <div className="sidebar-section">WORKSPACE</div>
        <ul>{WORKSPACE.map(entry)}</ul>
        <div className="sidebar-section">DATA MANAGEMENT</div>
        <ul>{DATA.map(entry)}</ul>
      </nav>
      <div className="sidebar-footer">
        <div className="sidebar-avatar" aria-hidden>
          {avatarLetters(user?.name)}
        </div>
        <div className="sidebar-user">
          <div className="sidebar-user-name" title={user?.name || undefined}>
            {user?.name || 'Shop Manager'}
          </div>
          <div className="sidebar-user-role">{user?.usertype || user?.role || 'Operator'}</div>
        </div>
        <button
          type="button"
          className="sidebar-lock"
          title="Lock till (Ctrl+L)"
          aria-label="Lock till"
          disabled={signingOut}
          onClick={() => lockTill('button')}
          data-testid="lock-till"
        >
          <Lock size={18} />
        </button>
        <button
          type="button"
          className="sidebar-logout"
          title={signingOut ? 'Logging out…' : 'Log Out Terminal'}
          aria-label="Log Out Terminal"
          aria-busy={signingOut}
          disabled={signingOut}
          onClick={() => void askToSignOut()}
        >
          {signingOut ? <Loader2 size={18} className="spin" /> : <LogOut size={18} />}
        </button>
      </div>
    </aside>
  );
}
