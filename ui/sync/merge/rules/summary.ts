/** What a download brought: the lengths of its lists, and the kinds of record it carried. */
import type { PullSummary } from '../../protocol';
import type { DownloadOutline } from '../groups';
import type { DownloadKind } from '../groups';
import { isList, lengthOf } from './values';

/** Lengths of the lists received; deposits and previous-credit payments are not counted. */
export function pullSummaryOf(data: DownloadOutline): PullSummary {
  const tx = data.transactions ?? {};
  return {
    products: lengthOf(data.products),
    customers: lengthOf(data.customers),
    sales: lengthOf(tx.sales),
    returns: lengthOf(tx.returns),
    estimates: lengthOf(tx.estimates),
    payments: lengthOf(tx.credit_payments),
    expenses: lengthOf(data.expenses?.records),
  };
}

/**
 * The kinds of record whose list the answer carried (also an empty list), in
 * merge order: once the download has finished, every one of them is as the
 * cloud sent it. Expenses count when either the categories or the records came.
 */
export function downloadedKinds(data: DownloadOutline): DownloadKind[] {
  const tx = data.transactions ?? {};
  const expenses = data.expenses ?? {};
  const present: Array<[DownloadKind, unknown]> = [
    ['products', data.products],
    ['customers', data.customers],
    ['expenses', isList(expenses.records) ? expenses.records : expenses.categories],
    ['sales', tx.sales],
    ['returns', tx.returns],
    ['estimates', tx.estimates],
    ['credit_payments', tx.credit_payments],
    ['customer_deposits', tx.customer_deposits],
    ['previous_credit_payments', tx.previous_credit_payments],
  ];
  return present.filter(([, list]) => isList(list)).map(([kind]) => kind);
}
