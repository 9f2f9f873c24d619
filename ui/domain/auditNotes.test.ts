import { describe, expect, it } from 'vitest';
import type { CatalogueItem } from '../services/productService';
import { discountPercent, discountedLines, droppedCartNote, lineDiscountNote } from './auditNotes';
import type { CartLine } from './cart';

function unit(id: number, price: number, displayName = `Unit ${id}`): CatalogueItem {
  return { id, name: `Product ${id}`, displayName, type: 'single', price, stock: 10, variant_id: null, package_id: null, variant_name: null, package_name: null };
}

const line = (price: number, quantity: number | string, discount: number, name?: string): CartLine => ({
  product: unit(1, price, name),
  quantity,
  discount,
});

describe('the share a discount takes off the line', () => {
  it.each([
    [1000, 150, 15],
    [3000, 100, 3.33],
    [2000, 2000, 100],
    [999, 1, 0.1],
    [0, 50, null],
    [-5, 1, null],
    [1000, Number.NaN, null],
  ])('full price %d, discount %d → %s%%', (full, discount, expected) => {
    expect(discountPercent(full, discount)).toBe(expected);
  });
});

describe('a discounted line as the log writes it', () => {
  it.each([
    ['sales' as const, line(1000, 1, 150, 'Rice 5kg'), 'Discount of ₦150.00 (15%) on Rice 5kg × 1 in a sale', 15],
    ['return' as const, line(500, '4', 200, 'Beans'), 'Discount of ₦200.00 (10%) on Beans × 4 in a return', 10],
    ['estimate' as const, line(0, 2, 30, 'Free gift'), 'Discount of ₦30.00 on Free gift × 2 in an estimate', null],
  ])('%s', (type, cartLine, summary, percent) => {
    const note = lineDiscountNote(type, 'uuid-1', cartLine);
    expect(note.summary).toBe(summary);
    expect(note.details).toMatchObject({ local_uuid: 'uuid-1', discount: cartLine.discount, percent, unit_price: cartLine.product.price });
  });

  it('keeps only the lines with a discount above 0', () => {
    const cart = [line(100, 1, 0), line(100, 1, 5), line(100, 1, -3), line(100, 2, 0.5)];
    expect(discountedLines(cart).map((l) => l.discount)).toEqual([5, 0.5]);
  });
});

describe('a cart thrown away', () => {
  it('says nothing for an empty cart', () => {
    expect(droppedCartNote('cart_cleared', [], 'cleared')).toBeNull();
  });

  it.each([
    ['cart_cleared' as const, [line(1000, 2, 100)], 'Cart cleared with 1 line worth ₦1,900.00 (branch switched to 2)'],
    ['cart_abandoned' as const, [line(1000, 1, 0), line(250, '3', 0)], 'Cart abandoned with 2 lines worth ₦1,750.00 (branch switched to 2)'],
  ])('%s', (kind, cart, summary) => {
    const note = droppedCartNote(kind, cart, 'branch switched to 2');
    expect(note?.summary).toBe(summary);
    expect(note?.details.lines).toHaveLength(cart.length);
  });
});
