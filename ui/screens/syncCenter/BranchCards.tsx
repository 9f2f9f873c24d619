/** "Branches Databases": one card per branch with its local counts and the button that syncs or switches to it. */
import { Store } from 'lucide-react';
import { useStore } from '../../state';

export function BranchCards() {
  const branches = useStore((s) => s.branches);
  const stats = useStore((s) => s.branchStats);
  const activeBranch = useStore((s) => s.activeBranch);
  const syncStatus = useStore((s) => s.syncStatus);
  const switchBranch = useStore((s) => s.switchBranch);
  const online = useStore((s) => s.online);
  const switching = useStore((s) => s.branchSwitching);
  const disabled = switching || syncStatus === 'syncing' || !online;
  return (
    <section className="sync-branches">
      <h3 className="section-title">Branches Databases</h3>
      <div className="branch-db-grid">
        {branches.map((branch) => {
          const active = String(branch.id) === String(activeBranch);
          const figures = stats[String(branch.id)] ?? { sales: 0, expenses: 0, lowStock: 0 };
          return (
            <article key={String(branch.id)} className={`branch-db-card card${active ? ' active' : ''}`} aria-label={branch.name}>
              <div className="branch-db-head">
                <Store size={20} aria-hidden />
                <strong className="branch-db-name">{branch.name}</strong>
                {active && <span className="badge badge-primary">ACTIVE</span>}
              </div>
              <div className="branch-db-pills">
                <span className="pill">{figures.sales} Sales</span>
                <span className="pill">{figures.expenses} Expenses</span>
                <span className={`pill${figures.lowStock > 0 ? ' pill-warning' : ''}`}>{figures.lowStock} Low Stock</span>
              </div>
              <button
                type="button"
                className={`btn ${active ? 'btn-primary' : 'btn-secondary'} btn-block`}
                disabled={disabled}
                onClick={() => void switchBranch(branch.id)}
              >
                {active ? 'Sync Now' : 'Switch & Sync'}
              </button>
            </article>
          );
        })}
      </div>
    </section>
  );
}
