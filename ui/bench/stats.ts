/** Percentiles and table printing for the store benchmark. */

export function percentile(samples: number[], p: number): number {
  if (samples.length === 0) return Number.NaN;
  const sorted = [...samples].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}

export interface Figures {
  n: number;
  p50: number;
  p95: number;
}

export function figures(samples: number[]): Figures {
  return { n: samples.length, p50: percentile(samples, 50), p95: percentile(samples, 95) };
}

export const ms = (v: number): string => (Number.isFinite(v) ? v.toFixed(3) : '—');
export const ratio = (a: number, b: number): string => (b > 0 && Number.isFinite(a) ? (a / b).toFixed(2) + '×' : '—');
