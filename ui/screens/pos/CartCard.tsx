/**
 * The cart: one row per line with quantity and discount fields, or the
 * empty-cart note; in its heading Hold and Held (n). The line the line keys
 * act on (the chosen one, else the last) is marked, and a hint under the
 * table names its keys.
 */
import { useEffect, useRef } from 'react';
import { Minus, PauseCircle, Plus, ShoppingCart, X } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { store, useStore, type CartLine } from '../../state';
import { cartTotals, discountFrom, lineTotal, stepLine, typeQuantity } from '../../domain/cartRules';
import { holdSale, loadHeldSales } from '../../state/actions/heldSales';
import { unitKeyOf } from '../../state/slices/posKeys';
import { focusSearch } from './focus';
import { Keycap, keysOf } from './Keycap';

export const stepQuantity = (index: number, step: 1 | -1) => store().setCart((cart) => stepLine(cart, index, step));
export const setLineQuantity = (index: number, text: string) => store().setCart((cart) => typeQuantity(cart, index, text));
export const setLineDiscount = (index: number, text: string) =>
  store().setCart((cart) => cart.map((line, i) => (i === index ? { ...line, discount: discountFrom(text) } : line)));
export const removeLine = (index: number) => store().setCart((cart) => cart.filter((_, i) => i !== index));

/** Enter in a line's field goes back to the search, ready for the next scan. */
const backToSearchOnEnter = (e: React.KeyboardEvent<HTMLInputElement>) => {
  if (e.key === 'Enter' && !e.altKey && !e.ctrlKey) {
    e.preventDefault();
    focusSearch();
  }
};

function CartRow({ line, index, target }: { line: CartLine; index: number; target: boolean }) {
  const name = line.product.displayName;
  const key = unitKeyOf(line.product);
  return (
    <tr data-unit-key={key} className={target ? 'target-line' : undefined} onFocus={() => store().setChosenLine(key)}>
      <td className="muted">{index + 1}</td>
      <td className="cart-item-name">
        <b title={name}>{name}</b>
      </td>
      <td className="num">{formatMoney(line.product.price)}</td>
      <td>
        <div className="qty-control">
          <button type="button" aria-label={`Less ${name}`} aria-keyshortcuts={target ? keysOf('lineLess') : undefined} onClick={() => stepQuantity(index, -1)}>
            <Minus size={16} />
          </button>
          <input
            type="text"
            inputMode="decimal"
            aria-label={`Quantity of ${name}`}
            aria-keyshortcuts={target ? keysOf('lineQuantity') : undefined}
            value={String(line.quantity)}
            onChange={(e) => setLineQuantity(index, e.target.value)}
            onKeyDown={backToSearchOnEnter}
          />
          <button type="button" aria-label={`More ${name}`} aria-keyshortcuts={target ? keysOf('lineMore') : undefined} onClick={() => stepQuantity(index, 1)}>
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
          onKeyDown={backToSearchOnEnter}
        />
      </td>
      <td className="num">
        <b>{formatMoney(lineTotal(line))}</b>
      </td>
      <td className="center">
        <button
          type="button"
          className="tw-icon-button remove"
          title="Remove Item"
          aria-label={`Remove ${name}`}
          aria-keyshortcuts={target ? keysOf('lineRemove') : undefined}
          onClick={() => removeLine(index)}
        >
          <X size={18} />
        </button>
      </td>
    </tr>
  );
}

function HoldButtons() {
  const held = useStore((s) => s.heldSales.length);
  const busy = useStore((s) => s.heldBusy);
  const lines = useStore((s) => s.cart.length);
  return (
    <div className="hold-buttons">
      <button type="button" className="hold-button" disabled={busy || lines === 0} aria-keyshortcuts={keysOf('hold')} onClick={() => void holdSale()}>
        <PauseCircle size={16} /> Hold <Keycap command="hold" />
      </button>
      <button
        type="button"
        className="hold-button"
        aria-keyshortcuts={keysOf('held')}
        onClick={() => {
          void loadHeldSales();
          store().setPosWindow('held');
        }}
      >
        Held ({held}) <Keycap command="held" />
      </button>
    </div>
  );
}

function TargetHint({ index, name }: { index: number; name: string }) {
  return (
    <p className="line-keys" aria-label={`Keys for line ${index + 1}`}>
      <span className="line-keys-name">
        Line {index + 1}: <b>{name}</b>
      </span>
      <span>
        <Keycap command="lineMore" /> more
      </span>
      <span>
        <Keycap command="lineLess" /> less
      </span>
      <span>
        <Keycap command="lineQuantity" /> quantity
      </span>
      <span>
        <Keycap command="lineRemove" /> remove
      </span>
      <span>
        <Keycap text="Alt+↑↓" /> line
      </span>
    </p>
  );
}

export function CartCard() {
  const cart = useStore((s) => s.cart);
  const chosen = useStore((s) => s.chosenLine);
  const chosenIndex = chosen === null ? -1 : cart.findIndex((line) => unitKeyOf(line.product) === chosen);
  const target = chosenIndex >= 0 ? chosenIndex : cart.length - 1;

  // A new line is the one the keys act on next, unless a line is chosen again.
  const lengthBefore = useRef(cart.length);
  useEffect(() => {
    if (cart.length > lengthBefore.current && store().chosenLine !== null) store().setChosenLine(null);
    lengthBefore.current = cart.length;
  }, [cart.length]);

  return (
    <section className="pos-card cart-card">
      <header className="pos-card-head" data-pinned="top">
        <ShoppingCart size={18} />
        <h3>Transaction Cart</h3>
        {cart.length > 0 && (
          <span className="cart-head-total" aria-label="Cart total">
            {cart.length} {cart.length === 1 ? 'line' : 'lines'} · <b>{formatMoney(cartTotals(cart).net)}</b>
          </span>
        )}
        <HoldButtons />
      </header>
      {cart.length === 0 ? (
        <div className="cart-empty">
          <ShoppingCart size={40} />
          <p className="cart-empty-title">Transaction Cart is Empty</p>
          <p>Scan product barcodes or search the catalog above to add items to this transaction.</p>
        </div>
      ) : (
        <>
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
                  <CartRow key={`${unitKeyOf(line.product)}-${i}`} line={line} index={i} target={i === target} />
                ))}
              </tbody>
            </table>
          </div>
          <TargetHint index={target} name={cart[target].product.displayName} />
        </>
      )}
    </section>
  );
}
