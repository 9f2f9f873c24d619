/** The suggestions under the search box: one entry per unit with its price and stock. */
import { Loader2 } from 'lucide-react';
import { formatMoney } from '../../data/money';
import type { CatalogueItem } from '../../services/productService';
import { useStore } from '../../state';
import { pickSuggestion } from '../../state/actions/catalogueSearch';

function StockBadge({ stock }: { stock: number }) {
  if (stock <= 0) return <span className="stock-badge danger">Out of Stock</span>;
  return <span className={`stock-badge ${stock <= 5 ? 'warning' : 'success'}`}>{stock} left</span>;
}

const unitKey = (item: CatalogueItem, i: number) => `${item.id}-${item.variant_id ?? ''}-${item.package_id ?? ''}-${i}`;

export function SuggestionBox() {
  const searching = useStore((s) => s.searching);
  const results = useStore((s) => s.results);
  let body;
  if (searching) {
    body = (
      <div className="suggestion-note">
        <Loader2 size={16} className="tw-spin" /> Searching catalog...
      </div>
    );
  } else if (results.length === 0) {
    body = <div className="suggestion-note">No match found</div>;
  } else {
    body = results.map((item, i) => (
      <button type="button" key={unitKey(item, i)} className="suggestion" onMouseDown={(e) => e.preventDefault()} onClick={() => pickSuggestion(item)}>
        <span className="suggestion-text">
          <b>{item.displayName}</b>
          <small>Price: {formatMoney(item.price)}</small>
        </span>
        <StockBadge stock={item.stock} />
      </button>
    ));
  }
  return (
    <div className="suggestion-box" role="listbox" aria-label="Product suggestions">
      {body}
    </div>
  );
}
