/** "Revenue & Channel Performance": the takings tiles a user may see. */
import { formatMoney } from '../../data/money';
import type { DashboardView } from '../../state';

type Tile = [key: string, label: string, value: (d: DashboardView) => unknown, note: string];

const TILES: Tile[] = [
  ['show_gross_sales', 'Gross Sales', (d) => d.kpi?.gross_sales, 'Before discounts'],
  ['show_net_sales', 'Net Sales', (d) => d.kpi?.net_sales, 'Sales minus returns'],
  ['show_gross_profit', 'Gross Profit', (d) => d.kpi?.gross_profit, 'Estimated margin'],
  ['show_total_credit', 'Total Credit', (d) => d.kpi?.total_credit, 'Awaiting recovery'],
  ['show_sales_breakdown', 'Cash Sales', (d) => d.sales_breakdown?.cash, 'Cash counter collections'],
  ['show_sales_breakdown', 'POS Sales', (d) => d.sales_breakdown?.pos, 'Card transaction total'],
  ['show_sales_breakdown', 'Transfer Sales', (d) => d.sales_breakdown?.transfer, 'Bank transfer receipts'],
  ['show_sales_breakdown', 'Credit Sales', (d) => d.sales_breakdown?.credit, 'Sales on credit book'],
];

export function RevenueTiles({ dashboard, allows }: { dashboard: DashboardView; allows: (key: string) => boolean }) {
  const shown = TILES.filter(([key]) => allows(key));
  if (shown.length === 0) return null;
  return (
    <section className="db-card">
      <h3 className="db-card-title">Revenue &amp; Channel Performance</h3>
      <div className="db-tiles">
        {shown.map(([, label, value, note]) => (
          <div key={label} className="db-tile">
            <span className="db-tile-label">{label}</span>
            <strong>{formatMoney(value(dashboard) ?? 0)}</strong>
            <small>{note}</small>
          </div>
        ))}
      </div>
    </section>
  );
}
