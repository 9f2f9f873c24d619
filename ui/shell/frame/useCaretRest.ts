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

export const CARET_REST_MS = 60_000;
/** The attribute a resting field carries until the next input. */
export const CARET_REST_ATTRIBUTE = 'data-caret-rest';

const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel', 'touchstart'] as const;
const NOT_TYPED = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden']);

function typedInto(element: Element | null): element is HTMLElement {
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return !NOT_TYPED.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

export function useCaretRest(afterMs: number = CARET_REST_MS): void {
  useEffect(() => {
    let lastInput = Date.now();
    let timer: ReturnType<typeof setTimeout> | null = null;
    /** The field that gave the focus up, until the next input. */
    let rested: HTMLElement | null = null;
    const check = () => {
      const left = afterMs - (Date.now() - lastInput);
      if (left > 0) {
        timer = setTimeout(check, left);
        return;
      }
      timer = null;
      const focused = document.activeElement;
      if (typedInto(focused)) {
        rested = focused;
        focused.setAttribute(CARET_REST_ATTRIBUTE, '');
        focused.blur();
      }
    };
    const onInput = () => {
      lastInput = Date.now();
      if (rested) {
        const field = rested;
        rested = null;
        field.removeAttribute(CARET_REST_ATTRIBUTE);
        // Only when nothing else took the focus meanwhile (a window that opened, a script).
        if (field.isConnected && (document.activeElement === document.body || document.activeElement === null)) {
          field.focus({ preventScroll: true });
        }
      }
      timer ??= setTimeout(check, afterMs);
    };
    timer = setTimeout(check, afterMs);
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { capture: true, passive: true });
    return () => {
      if (timer !== null) clearTimeout(timer);
      rested?.removeAttribute(CARET_REST_ATTRIBUTE);
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
    };
  }, [afterMs]);
}
