/** The cart: one row per line with quantity and discount fields, or the empty-cart note. */
import { Minus, Plus, ShoppingCart, X } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { store, useStore, type CartLine } from '../../state';
import { cartTotals, discountFrom, lineTotal, stepLine, typeQuantity } from '../../domain/cartRules';

export const stepQuantity = (index: number, step: 1 | -1) => store().setCart((cart) => stepLine(cart, index, step));
export const setLineQuantity = (index: number, text: string) => store().setCart((cart) => typeQuantity(cart, index, text));
export const setLineDiscount = (index: number, text: string) =>
  store().setCart((cart) => cart.map((line, i) => (i === index ? { ...line, discount: discountFrom(text) } : line)));
export const removeLine = (index: number) => store().setCart((cart) => cart.filter((_, i) => i !== index));

function CartRow({ line, index }: { line: CartLine; index: number }) {
  const name = line.product.displayName;
  return (
    <tr>
      <td className="muted">{index + 1}</td>
      <td className="cart-item-name">
        <b title={name}>{name}</b>
      </td>
      <td className="num">{formatMoney(line.product.price)}</td>
      <td>
        <div className="qty-control">
          <button type="button" aria-label={`Less ${name}`} onClick={() => stepQuantity(index, -1)}>
            <Minus size={16} />
          </button>
          <input
            type="text"
            inputMode="decimal"
            aria-label={`Quantity of ${name}`}
            value={String(line.quantity)}
            onChange={(e) => setLineQuantity(index, e.target.value)}
          />
          <button type="button" aria-label={`More ${name}`} onClick={() => stepQuantity(index, 1)}>
            <Plus size={16} />
          </button>
        </div>
      </td>
      <td>
        <input
          className="discount-input"
          type="number"
          min={0}
          step="any"
          placeholder="0"
          aria-label={`Discount on ${name}`}
          value={line.discount === 0 ? '' : line.discount}
          onChange={(e) => setLineDiscount(index, e.target.value)}
        />
      </td>
      <td className="num">
        <b>{formatMoney(lineTotal(line))}</b>
      </td>
      <td className="center">
        <button type="button" className="tw-icon-button remove" title="Remove Item" aria-label={`Remove ${name}`} onClick={() => removeLine(index)}>
          <X size={18} />
        </button>
      </td>
    </tr>
  );
}

export function CartCard() {
  const cart = useStore((s) => s.cart);
  return (
    <section className="pos-card cart-card">
      <header className="pos-card-head">
        <ShoppingCart size={18} />
        <h3>Transaction Cart</h3>
        {cart.length > 0 && (
          <span className="cart-head-total" aria-label="Cart total">
            {cart.length} {cart.length === 1 ? 'line' : 'lines'} · <b>{formatMoney(cartTotals(cart).net)}</b>
          </span>
        )}
      </header>
      {cart.length === 0 ? (
        <div className="cart-empty">
          <ShoppingCart size={40} />
          <p className="cart-empty-title">Transaction Cart is Empty</p>
          <p>Scan product barcodes or search the catalog above to add items to this transaction.</p>
        </div>
      ) : (
        <div className="cart-table-wrap">
          <table className="cart-table">
            <thead>
              <tr>
                <th>S/N</th>
                <th>Item</th>
                <th className="num">Price</th>
                <th>Quantity</th>
                <th>Discount</th>
                <th className="num">Total</th>
                <th className="center">Action</th>
              </tr>
            </thead>
            <tbody>
              {cart.map((line, i) => (
                <CartRow key={`${line.product.id}-${line.product.variant_id ?? ''}-${line.product.package_id ?? ''}-${i}`} line={line} index={i} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
