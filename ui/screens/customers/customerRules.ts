/** Pure rules of the customer directory: form amounts, credit utilisation and its status, the paging bar. */
import type { Customer } from '../../services/customerService';

/** Debt as a percentage of the credit limit; 0 when no limit above 0 is set. */
export function utilisation(customer: Pick<Customer, 'credit_balance' | 'credit_limit'>): number {
  const limit = Number(customer.credit_limit) || 0;
  if (limit <= 0) return 0;
  return ((Number(customer.credit_balance) || 0) / limit) * 100;
}

/** How full the limit bar is drawn, in percent (never beyond 100). */
export function barFill(u: number): number {
  return Math.max(0, Math.min(u, 100));
}

/** The bar turns to the danger colour above 80 percent. */
export function barTone(u: number): 'danger' | 'success' {
  return u > 80 ? 'danger' : 'success';
}

export type CreditStatus = 'Critical' | 'High' | 'Good';

/** "Critical" above 90 percent, "High" above 70, else "Good". */
export function creditStatus(u: number): CreditStatus {
  if (u > 90) return 'Critical';
  if (u > 70) return 'High';
  return 'Good';
}

export interface PagingBar {
  text: string;
  lastPage: number;
}

/** The paging bar's text and last page, or null when everything fits on one page. */
export function pagingBar(page: number, total: number, size: number): PagingBar | null {
  if (total <= size) return null;
  const lastPage = Math.ceil(total / size);
  return {
    text: `Showing ${(page - 1) * size + 1} to ${Math.min(page * size, total)} of ${total} customers`,
    lastPage,
  };
}

/** A stored time stamp as a local date, or "Never". */
export function localDate(stamp: string | null | undefined): string {
  if (!stamp) return 'Never';
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? 'Never' : date.toLocaleDateString();
}
