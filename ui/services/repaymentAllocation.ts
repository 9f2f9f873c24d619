/**
 * How a customer's repayment is spread over the open credit sales: oldest
 * first, each sale taking what it still owes until the money runs out. What
 * is left after the last open sale is allocated to no sale (the customer's
 * balance still falls by the whole payment).
 */

/** The share of one repayment applied to one sale. */
export interface AppliedSale {
  saleLocalUuid: string;
  amountApplied: number;
  remainingBalance: number;
  status: 'paid' | 'partially_paid';
}

/** An open sale as the allocation needs it. */
export interface OpenSale {
  local_uuid: string;
  amount_due: number;
}

/**
 * The allocation of `amount` over `openSales`, which must already be in the
 * order to pay them (oldest first). Sales beyond the point where the money
 * runs out are not listed.
 */
export function allocateRepayment(openSales: readonly OpenSale[], amount: number): AppliedSale[] {
  const applied: AppliedSale[] = [];
  let remaining = amount;
  for (const sale of openSales) {
    if (remaining <= 0) break;
    const due = Number(sale.amount_due) || 0;
    if (due <= 0) continue;
    const share = Math.min(remaining, due);
    const left = due - share;
    applied.push({
      saleLocalUuid: sale.local_uuid,
      amountApplied: share,
      remainingBalance: left,
      status: left <= 0 ? 'paid' : 'partially_paid',
    });
    remaining -= share;
  }
  return applied;
}
