import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TransactionDetails } from '../../services/transactionRecordService';
import { resetStoreForTests, store } from '../../state';
import { ReceiptWindow } from './ReceiptWindow';

const printHtml = vi.hoisted(() => vi.fn(async (_html: string) => true));
vi.mock('../../data/printing', () => ({ printHtml }));

const estimate: TransactionDetails = {
  business: { name: 'Mama Shop', address: '', phone: '', email: '', branch_name: 'Wuse', has_multiple_branches: false },
  transaction: {
    id: 'ab12cd34', date: '15/12/2026, 10:00:00', customer_name: 'Emeka', type: 'estimate', payment_status: 'estimate',
    total_amount: 2500, total_discount: 0, amount_paid: 0, remaining_balance: 2500, note: 'for Friday',
  },
  items: [{ name: 'Rice', quantity: 2, price: 1250, discount: 0, current_quantity: 2, has_returns: false }],
  return_summary: null,
  payment_methods: {},
  staff_name: 'Ada',
};

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  resetStoreForTests();
  printHtml.mockClear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('receipt window', () => {
  it('shows the receipt and prints it by itself once, 300 ms after opening', () => {
    render(<ReceiptWindow />);
    act(() => store().setReceipt(estimate));
    expect(screen.getByText('TILLWISE POS RECEIPT')).toBeInTheDocument();
    expect(screen.getByText('ab12cd34...')).toBeInTheDocument();
    expect(screen.getByText('Tx Mode:').nextSibling).toHaveTextContent('ESTIMATE');
    expect(screen.getByText('Payment:').nextSibling).toHaveTextContent('ESTIMATE');
    expect(screen.getByText('for Friday')).toBeInTheDocument();
    expect(screen.getByText('Amount Due:').nextSibling).toHaveTextContent('₦2,500.00');
    expect(screen.getByText('Paid Downpayment:').nextSibling).toHaveTextContent('₦0.00');
    advance(299);
    expect(printHtml).not.toHaveBeenCalled();
    advance(1);
    expect(printHtml).toHaveBeenCalledTimes(1);
    expect(printHtml.mock.calls[0][0]).toContain('<title>Receipt</title>');
    advance(5000);
    expect(printHtml).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape before the automatic print, which then never happens, and no other handler sees the key', () => {
    const otherHandler = vi.fn();
    window.addEventListener('keydown', otherHandler);
    render(<ReceiptWindow />);
    act(() => store().setReceipt(estimate));
    advance(100);
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(store().receipt).toBeNull();
    expect(screen.queryByText('TILLWISE POS RECEIPT')).toBeNull();
    expect(otherHandler).not.toHaveBeenCalled();
    advance(1000);
    expect(printHtml).not.toHaveBeenCalled();
    window.removeEventListener('keydown', otherHandler);
  });

  it('prints again on "Print Receipt" and closes on Enter', () => {
    render(<ReceiptWindow />);
    act(() => store().setReceipt(estimate));
    advance(300);
    fireEvent.click(screen.getByRole('button', { name: /Print Receipt/ }));
    expect(printHtml).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(screen.getByRole('button', { name: /Print Receipt/ }), { key: 'Enter' });
    expect(store().receipt).toBeNull();
  });
});
