/** The search card: the shop banner, the search box with the focus button and the keys button, and the suggestions. */
import { useEffect, useRef, useState } from 'react';
import { Keyboard, Loader2, Maximize2, Minimize2, Search } from 'lucide-react';
import type { CatalogueItem } from '../../services/productService';
import { useStore } from '../../state';
import { handleSearchKey, pickSuggestion, searchCatalogue } from '../../state/actions/catalogueSearch';
import { SEARCH_ID } from './focus';
import { ShopBanner } from './ShopBanner';
import { toggleFocusMode } from './focusMode';
import { Keycap, keysOf } from './Keycap';
import { SuggestionBox, suggestionId } from './SuggestionBox';

export function SearchCard() {
  const searchText = useStore((s) => s.searchText);
  const searching = useStore((s) => s.searching);
  const results = useStore((s) => s.results);
  const focusMode = useStore((s) => s.focusMode);
  const receiptOpen = useStore((s) => s.receipt !== null);
  const setPosWindow = useStore((s) => s.setPosWindow);
  const input = useRef<HTMLInputElement>(null);
  // The suggestion the arrow keys point at, for the results it was chosen in; new results start with none.
  const [pointed, setPointed] = useState<{ results: CatalogueItem[]; index: number }>({ results, index: -1 });
  const highlight = pointed.results === results && !searching ? pointed.index : -1;
  const listed = searchText.trim() !== '' && !searching ? results : [];

  // Back to the search box whenever the receipt window closes, ready for the next scan.
  useEffect(() => {
    if (!receiptOpen) input.current?.focus();
  }, [receiptOpen]);

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.altKey && listed.length > 0) {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      const next = highlight < 0 ? (step > 0 ? 0 : listed.length - 1) : (highlight + step + listed.length) % listed.length;
      setPointed({ results, index: next });
      return;
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      if (highlight >= 0 && listed[highlight]) pickSuggestion(listed[highlight]);
      else void handleSearchKey('Enter');
    }
  };

  return (
    <section className="pos-card search-card">
      {!focusMode && <ShopBanner />}
      <div className="search-row">
        <div className="search-box">
          <Search size={20} className="search-icon" aria-hidden="true" />
          <input
            ref={input}
            id={SEARCH_ID}
            type="text"
            value={searchText}
            placeholder="Search for products by name or scan barcode SKU... (*** to fetch all)"
            aria-label="Search products"
            aria-keyshortcuts={keysOf('search')}
            role="combobox"
            aria-autocomplete="list"
            aria-expanded={searchText.trim() !== ''}
            aria-controls="pos-suggestions"
            aria-activedescendant={highlight >= 0 ? suggestionId(highlight) : undefined}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => void searchCatalogue(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {searching ? <Loader2 size={18} className="search-spinner tw-spin" aria-label="Searching" /> : <Keycap command="search" />}
          {searchText.trim() !== '' && <SuggestionBox highlight={highlight} />}
        </div>
        <button
          type="button"
          className="focus-button"
          title={focusMode ? 'Exit Fullscreen Focus Mode' : 'Enter Fullscreen Focus Mode'}
          onClick={() => void toggleFocusMode()}
        >
          {focusMode ? <Minimize2 size={18} /> : <Maximize2 size={18} />}
          <span>{focusMode ? 'EXIT FOCUS' : 'FOCUS MODE'}</span>
        </button>
        <button
          type="button"
          className="focus-button keys-button"
          title="Keyboard keys (F1 or ?)"
          aria-label="Keyboard keys"
          aria-keyshortcuts={keysOf('help')}
          onClick={() => setPosWindow('keys')}
        >
          <Keyboard size={18} />
          <Keycap command="help" />
        </button>
      </div>
    </section>
  );
}
