/** The search card: the shop banner, the search box with the focus button, and the suggestions. */
import { useEffect, useRef } from 'react';
import { Loader2, Maximize2, Minimize2, Search } from 'lucide-react';
import { useStore } from '../../state';
import { handleSearchKey, searchCatalogue } from '../../state/actions/catalogueSearch';
import { toggleFocusMode } from './focusMode';
import { SuggestionBox } from './SuggestionBox';

function ShopBanner() {
  const text = useStore((s) => {
    const business = s.user?.business?.name || 'TillWise Retail';
    const branch = s.branches.find((b) => String(b.id) === String(s.activeBranch))?.name || s.user?.branch?.name || 'Main Counter';
    return `${business} - ${branch} Branch`;
  });
  return (
    <div className="shop-banner" aria-label={text}>
      <span className="shop-banner-text">{text}</span>
    </div>
  );
}

export function SearchCard() {
  const searchText = useStore((s) => s.searchText);
  const searching = useStore((s) => s.searching);
  const focusMode = useStore((s) => s.focusMode);
  const receiptOpen = useStore((s) => s.receipt !== null);
  const input = useRef<HTMLInputElement>(null);

  // Back to the search box whenever the receipt window closes, ready for the next scan.
  useEffect(() => {
    if (!receiptOpen) input.current?.focus();
  }, [receiptOpen]);

  return (
    <section className="pos-card search-card">
      {!focusMode && <ShopBanner />}
      <div className="search-row">
        <div className="search-box">
          <Search size={20} className="search-icon" aria-hidden="true" />
          <input
            ref={input}
            type="text"
            value={searchText}
            placeholder="Search for products by name or scan barcode SKU... (*** to fetch all)"
            aria-label="Search products"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => void searchCatalogue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void handleSearchKey('Enter');
              }
            }}
          />
          {searching && <Loader2 size={18} className="search-spinner tw-spin" aria-label="Searching" />}
          {searchText.trim() !== '' && <SuggestionBox />}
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
      </div>
    </section>
  );
}
