/**
 * Where the keyboard's focus goes on the POS page: back to the product
 * search, back to where it was when a window closes, and never under an
 * element pinned over the page (the submit button pinned at the bottom of
 * the checkout, the cart's heading pinned at the top when the columns
 * stack). Pinned elements carry `data-pinned="top"` or `data-pinned="bottom"`:
 * the edge of the scrolling box they stay at.
 */
import { useEffect, useRef } from 'react';

export const SEARCH_ID = 'pos-search';

/** Puts the focus in the product search, its text selected so that a scan or typing replaces it. */
export function focusSearch(select = false): void {
  const box = document.getElementById(SEARCH_ID) as HTMLInputElement | null;
  if (!box) return;
  box.focus();
  if (select) box.select();
}

const NOT_TYPED = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden']);

/** Whether the element takes typed text (a text or number field, a text area, an editable region). */
export function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type) && !element.readOnly;
  return element instanceof HTMLElement && element.isContentEditable;
}

/**
 * While the window is open the focus is inside it (on `first`, or its first
 * button); when it closes the focus goes back to where it was, or to the
 * product search when that element is gone.
 */
export function useWindowFocus(first?: React.RefObject<HTMLElement | null>): React.RefObject<HTMLDivElement | null> {
  const body = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const target =
      first?.current ??
      body.current?.querySelector<HTMLElement>('input, button:not([disabled])') ??
      body.current?.closest('[role="dialog"]')?.querySelector<HTMLElement>('button');
    target?.focus();
    return () => {
      // The window is gone once this runs; the focus goes back on the next turn, after React has drawn.
      setTimeout(() => {
        const active = document.activeElement;
        if (active && active !== document.body && active.isConnected) return;
        if (before && before.isConnected && before !== document.body) before.focus();
        else focusSearch();
      }, 0);
    };
  }, [first]);
  return body;
}

function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (/(auto|scroll)/.test(style.overflowY) && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/**
 * Scrolls the focused element out from under any pinned element that lies
 * over it. The page's scroll padding does this for the web view's own
 * scrolling on focus; this covers whatever that leaves (a web view that
 * ignores the padding, a pinned element taller than the padding).
 */
export function uncover(element: HTMLElement): void {
  const scroller = scrollerOf(element);
  if (!scroller) return;
  // Only what is pinned inside the same scrolling box can lie over the element and be scrolled away from.
  const pinned = [...scroller.querySelectorAll<HTMLElement>('[data-pinned]')].filter((p) => !p.contains(element) && !element.contains(p));
  for (let round = 0; round < 3; round++) {
    const box = element.getBoundingClientRect();
    const cover = pinned.find((p) => {
      const r = p.getBoundingClientRect();
      return r.height > 0 && r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top;
    });
    if (!cover) return;
    const r = cover.getBoundingClientRect();
    // Pinned at the bottom: the content goes up until the element clears it; at the top: down.
    const atBottom = cover.dataset.pinned === 'bottom';
    const before = scroller.scrollTop;
    scroller.scrollTop += atBottom ? box.bottom - r.top + 8 : -(r.bottom - box.top + 8);
    if (scroller.scrollTop === before) return;
  }
}

/** Keeps whatever takes the focus inside `root` clear of pinned elements. */
export function useFocusUncovered(root: React.RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const node = root.current;
    if (!node) return;
    let frame = 0;
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target as HTMLElement;
      cancelAnimationFrame(frame);
      // After the web view's own scroll into view, which it makes in the rendering step after the focus
      // (WebKit: between the first and second animation frame).
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => uncover(target));
      });
    };
    node.addEventListener('focusin', onFocusIn);
    return () => {
      cancelAnimationFrame(frame);
      node.removeEventListener('focusin', onFocusIn);
    };
  }, [root]);
}
