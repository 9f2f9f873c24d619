/**
 * The caret of a focused field rests with the till. WebKit keeps a focused
 * field's caret animated for as long as it has the focus (a rendering update
 * per blink, and every frame once blinking is off), and a cashier leaves the
 * focus in the product search all day. So after `CARET_REST_MS` with no key,
 * click, touch, wheel or pointer movement, a focused text field gives the
 * focus up (nothing is drawn for it any more), and the next input gives it
 * back before the input itself is handled: the first key of the next scan or
 * search lands in the same field at the same place, and a click elsewhere
 * still moves the focus as it always did. While it rests the field carries
 * `data-caret-rest`, which the theme draws as its focus ring (a still ring
 * costs nothing to keep), so the cashier still sees where the next key goes.
 */
import { useEffect } from 'react';
import { watchIdle } from '../../components/watchIdle';

export const CARET_REST_MS = 60_000;
/** The attribute a resting field carries until the next input. */
export const CARET_REST_ATTRIBUTE = 'data-caret-rest';

const NOT_TYPED = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden']);

function typedInto(element: Element | null): element is HTMLElement {
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

export function useCaretRest(afterMs: number = CARET_REST_MS): void {
  useEffect(() => {
    /** The field that gave the focus up, until the next input. */
    let rested: HTMLElement | null = null;
    const stop = watchIdle(
      afterMs,
      () => {
        const focused = document.activeElement;
        if (typedInto(focused)) {
          rested = focused;
          focused.setAttribute(CARET_REST_ATTRIBUTE, '');
          focused.blur();
        }
      },
      () => {
        if (!rested) return;
        const field = rested;
        rested = null;
        field.removeAttribute(CARET_REST_ATTRIBUTE);
        // Only when nothing else took the focus meanwhile (a window that opened, a script).
        if (field.isConnected && (document.activeElement === document.body || document.activeElement === null)) {
          field.focus({ preventScroll: true });
        }
      },
    );
    return () => {
      stop();
      rested?.removeAttribute(CARET_REST_ATTRIBUTE);
    };
  }, [afterMs]);
}
