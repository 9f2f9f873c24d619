/** Pure rules of the dashboard drawing: bar heights, the health meter's tone, and which insights a tab lists. */

/** Smallest scale of the seven-day chart: quiet weeks do not blow small days up to full height. */
export const WEEK_SCALE_FLOOR = 50_000;
/** Smallest scale of the hourly chart. */
export const HOUR_SCALE_FLOOR = 10_000;

/**
 * A bar's height in pixels: amount ÷ scale × 140 + 10, the scale being the
 * larger of the series' largest amount and `floor`. An empty entry is a
 * 10-pixel stub; no bar exceeds 150 pixels.
 */
export function barHeights(amounts: readonly unknown[], floor: number): number[] {
  const values = amounts.map((a) => Number(a) || 0);
  const scale = Math.max(floor, ...values);
  return values.map((v) => (v / scale) * 140 + 10);
}

/** The meter is in the success colour above 75, else the warning colour. */
export function healthTone(rating: number): 'success' | 'warning' {
  return rating > 75 ? 'success' : 'warning';
}

export type InsightTab = 'all' | 'high' | 'medium' | 'info';

export const INSIGHT_TABS: Array<[InsightTab, string]> = [
  ['all', 'All'],
  ['high', 'Critical'],
  ['medium', 'Warnings'],
  ['info', 'Tips'],
];

/** Every insight on "All", else those whose level is the tab's. */
export function insightsFor<T extends { level?: unknown }>(insights: readonly T[], tab: InsightTab): T[] {
  return tab === 'all' ? [...insights] : insights.filter((i) => i.level === tab);
}
