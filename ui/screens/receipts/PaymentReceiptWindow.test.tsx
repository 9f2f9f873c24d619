/** The payment receipt window's card: its type line and the maker's line, which invents no contact details. */
import { render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetStoreForTests, store } from '../../state';
import { PaymentReceiptWindow } from './PaymentReceiptWindow';

beforeEach(() => resetStoreForTests());
afterEach(() => vi.unstubAllEnvs());

describe('the payment receipt window', () => {
  it.each([
    ['', 'Powered by TillWise POS'],
    ['www.maker.ng · 0801 234 5678', 'Powered by TillWise POS · www.maker.ng · 0801 234 5678'],
  ])('with the maker contact %j the foot reads %j', (contact, line) => {
    vi.stubEnv('VITE_TILLWISE_MAKER_CONTACT', contact);
    store().setPaymentReceipt({ type: 'deposit', local_uuid: 'abcdef12-0000', amount: 1500, payment_method: 'bank transfer', customer_name: 'Emeka' });
    const { container } = render(<PaymentReceiptWindow />);
    expect(screen.getByText('Type: Customer Deposit')).toBeInTheDocument();
    expect(container.ownerDocument.querySelector('.pr-brand')?.textContent).toBe(line);
  });
});
