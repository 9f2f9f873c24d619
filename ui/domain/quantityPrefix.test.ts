import { describe, expect, it } from 'vitest';
import type { CatalogueItem } from '../services/productService';
import type { CartLine } from './cart';
import { addUnits, readSearchText } from './quantityPrefix';

describe('a quantity typed before the search', () => {
  // [text in the box, quantity, a quantity typed?, the search]
  const cases: Array<[string, number, boolean, string]> = [
    ['3*', 3, true, ''],
    ['3*R10', 3, true, 'R10'],
    ['12*rice', 12, true, 'rice'],
    ['1.5*', 1.5, true, ''],
    ['.5*sugar', 0.5, true, 'sugar'],
    [' 2*beans', 2, true, 'beans'],
    ['***', 1, false, '***'],
    ['3****', 3, true, '***'],
    ['0*', 1, false, '0*'],
    ['*3', 1, false, '*3'],
    ['3', 1, false, '3'],
    ['R10', 1, false, 'R10'],
    ['rice*', 1, false, 'rice*'],
    ['3 *', 1, false, '3 *'],
    ['', 1, false, ''],
  ];
  it.each(cases)('%j', (text, quantity, hasQuantity, term) => {
    expect(readSearchText(text)).toEqual({ quantity, hasQuantity, term });
  });
});

const unit = (id: number, stock: number): CatalogueItem => ({
  id, name: `P${id}`, displayName: `P${id}`, type: 'standard', price: 100, stock, variant_id: null, package_id: null, variant_name: null, package_name: null,
});

describe('adding several of a unit', () => {
  const cases: Array<[string, CartLine[], CatalogueItem, number, Array<number | string>, string | null]> = [
    ['a new line of 3', [], unit(1, 10), 3, [3], null],
    ['one, as a single add', [], unit(1, 10), 1, [1], null],
    ['raises its line by 3', [{ product: unit(1, 10), quantity: 2, discount: 0 }], unit(1, 10), 3, [5], null],
    ['reads a typed quantity first', [{ product: unit(1, 10), quantity: '2.5', discount: 0 }], unit(1, 10), 2, [4.5], null],
    ['keeps the other lines', [{ product: unit(2, 10), quantity: 1, discount: 0 }], unit(1, 10), 4, [1, 4], null],
    ['warns for a unit out of stock', [], unit(1, 0), 3, [3], 'Warning: Product stock is 0. Overriding to sell.'],
    [
      'warns when the line is already at the stock',
      [{ product: unit(1, 2), quantity: 2, discount: 0 }],
      unit(1, 2),
      2,
      [4],
      'Warning: Adding item beyond available stock (2 items)',
    ],
  ];
  it.each(cases)('%s', (_name, cart, item, quantity, quantities, warning) => {
    const out = addUnits(cart, item, quantity);
    expect(out.cart.map((l) => l.quantity)).toEqual(quantities);
    expect(out.warning).toBe(warning);
  });
});
