/**
 * The suggestions under the search box: one entry per unit with its price
 * and stock. The arrow keys in the search box point at one (the focus stays
 * in the box); a quantity typed before the search ("3*") is shown above them.
 */
import { useEffect, useRef } from 'react';
import { Loader2 } from 'lucide-react';
import { formatMoney } from '../../data/money';
import { readSearchText } from '../../domain/quantityPrefix';
import type { CatalogueItem } from '../../services/productService';
import { useStore } from '../../state';
import { pickSuggestion } from '../../state/actions/catalogueSearch';

function StockBadge({ stock }: { stock: number }) {
  if (stock <= 0) return <span className="stock-badge danger">Out of Stock</span>;
  return <span className={`stock-badge ${stock <= 5 ? 'warning' : 'success'}`}>{stock} left</span>;
}

const unitKey = (item: CatalogueItem, i: number) => `${item.id}-${item.variant_id ?? ''}-${item.package_id ?? ''}-${i}`;

/** The element id of the suggestion at `index`, for the search box's `aria-activedescendant`. */
export const suggestionId = (index: number) => `pos-suggestion-${index}`;

const quantityText = (n: number) => String(n);

export function SuggestionBox({ highlight = -1 }: { highlight?: number }) {
  const searching = useStore((s) => s.searching);
  const results = useStore((s) => s.results);
  const typed = readSearchText(useStore((s) => s.searchText));
  const pointed = useRef<HTMLButtonElement | null>(null);

  useEffect(() => {
    pointed.current?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  let body;
  if (typed.hasQuantity && typed.term.trim() === '') {
    body = <div className="suggestion-note">Quantity {quantityText(typed.quantity)}: scan or search the item to add {quantityText(typed.quantity)} of it.</div>;
  } else if (searching) {
    body = (
      <div className="suggestion-note">
        <Loader2 size={16} className="tw-spin" /> Searching catalog...
      </div>
    );
  } else if (results.length === 0) {
    body = <div className="suggestion-note">No match found</div>;
  } else {
    body = (
      <>
        {typed.hasQuantity && <div className="suggestion-quantity">Adds {quantityText(typed.quantity)} of the one chosen</div>}
        {results.map((item, i) => (
          <button
            type="button"
            key={unitKey(item, i)}
            id={suggestionId(i)}
            ref={i === highlight ? pointed : undefined}
            role="option"
            aria-selected={i === highlight}
            tabIndex={-1}
            className={`suggestion${i === highlight ? ' pointed' : ''}`}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => pickSuggestion(item)}
          >
            <span className="suggestion-text">
              <b>{item.displayName}</b>
              <small>Price: {formatMoney(item.price)}</small>
            </span>
            <StockBadge stock={item.stock} />
          </button>
        ))}
      </>
    );
  }
  return (
    <div className="suggestion-box" id="pos-suggestions" role="listbox" aria-label="Product suggestions">
      {body}
    </div>
  );
}
