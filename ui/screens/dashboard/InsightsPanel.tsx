/** "Smart Business Insights": tabs by level, the shop health rating on "All", and the list. */
import { create } from 'zustand';
import type { Insight } from '../../services/dashboardService';
import { INSIGHT_TABS, healthTone, insightsFor, type InsightTab } from './dashboardRules';

/** The chosen tab outlives the panel, so coming back to the dashboard shows the same insights. */
const useKeptTab = create<{ tab: InsightTab; setTab: (tab: InsightTab) => void }>()((set) => ({
  tab: 'all',
  setTab: (tab) => set({ tab }),
}));

function HealthRing({ rating }: { rating: number }) {
  const r = 34;
  const circumference = 2 * Math.PI * r;
  const filled = Math.max(0, Math.min(rating, 100)) / 100;
  return (
    <svg className="db-ring" viewBox="0 0 84 84" width="84" height="84" aria-hidden="true">
      <circle cx="42" cy="42" r={r} className="db-ring-track" />
      <circle
        cx="42"
        cy="42"
        r={r}
        className={`db-ring-fill ${healthTone(rating)}`}
        strokeDasharray={`${circumference * filled} ${circumference}`}
        transform="rotate(-90 42 42)"
      />
      <text x="42" y="47" textAnchor="middle" className="db-ring-text">
        {rating}%
      </text>
    </svg>
  );
}

interface Props {
  insights: Insight[];
  rating: number;
  message: string;
}

export function InsightsPanel({ insights, rating, message }: Props) {
  const tab = useKeptTab((s) => s.tab);
  const choose = useKeptTab((s) => s.setTab);
  const list = insightsFor(insights ?? [], tab);
  return (
    <section className="db-card">
      <div className="db-insights-head">
        <h3 className="db-card-title">Smart Business Insights</h3>
        <div className="db-tabs" role="tablist">
          {INSIGHT_TABS.map(([value, label]) => (
            <button key={value} type="button" role="tab" aria-selected={tab === value} className={tab === value ? 'active' : ''} onClick={() => choose(value)}>
              {label}
            </button>
          ))}
        </div>
      </div>
      {tab === 'all' && (
        <div className="db-health">
          <HealthRing rating={rating} />
          <div className="db-health-body">
            <span className="db-health-label">Shop Health Rating</span>
            <div className="db-meter" role="meter" aria-label="Shop Health Rating" aria-valuenow={rating} aria-valuemin={0} aria-valuemax={100}>
              <div className={`db-meter-fill ${healthTone(rating)}`} style={{ width: `${Math.max(0, Math.min(rating, 100))}%` }} />
            </div>
            <p>{message}</p>
          </div>
        </div>
      )}
      {list.length === 0 ? (
        <p className="db-empty">No active insights found for this filter tab.</p>
      ) : (
        <ul className="db-insights">
          {list.map((insight, i) => (
            <li key={`${insight.message}-${i}`}>
              <span className={`db-dot ${String(insight.level)}`} aria-hidden="true" />
              <span className="db-insight-text">{insight.message}</span>
              {insight.quantity !== undefined && insight.quantity !== null && <span className="db-tag">Stock Quantity: {insight.quantity}</span>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
