/** The seven-day and the hourly bar charts. */
import { formatMoney } from '../../data/money';
import type { ChartEntry, HourlyEntry } from '../../services/dashboardService';
import { HOUR_SCALE_FLOOR, WEEK_SCALE_FLOOR, barHeights } from './dashboardRules';

interface Bar {
  key: string;
  label: string;
  tip: string;
  height: number;
}

function Bars({ bars, name }: { bars: Bar[]; name: string }) {
  return (
    <div className="db-chart" role="img" aria-label={name}>
      {bars.map((b) => (
        <div key={b.key} className="db-bar-col" title={b.tip}>
          <div className="db-bar" style={{ height: `${b.height}px` }} data-height={b.height.toFixed(2)} />
          <span className="db-bar-label">{b.label}</span>
        </div>
      ))}
    </div>
  );
}

export function SalesCharts({ chart, hourly }: { chart: ChartEntry[]; hourly: HourlyEntry[] }) {
  const weekHeights = barHeights(chart.map((e) => e.amount), WEEK_SCALE_FLOOR);
  const hourHeights = barHeights(hourly.map((e) => e.amount), HOUR_SCALE_FLOOR);
  return (
    <div className="db-charts">
      <section className="db-card">
        <h3 className="db-card-title">7-Day Sales Performance</h3>
        <Bars
          name="7-Day Sales Performance"
          bars={chart.map((e, i) => ({ key: `${e.date}-${i}`, label: e.day, tip: formatMoney(e.amount), height: weekHeights[i] }))}
        />
      </section>
      <section className="db-card">
        <h3 className="db-card-title">Hourly Sales Today</h3>
        <Bars
          name="Hourly Sales Today"
          bars={hourly.map((e, i) => ({ key: String(e.hour), label: `${e.hour}h`, tip: `${e.hour}:00 - ${formatMoney(e.amount)}`, height: hourHeights[i] }))}
        />
      </section>
    </div>
  );
}
