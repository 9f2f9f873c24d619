/**
 * The guard that scrolls a focused element out from under a pinned one. The
 * DOM here has no layout, so each element's box is given as a function of
 * the scrolling box's scrollTop: content moves with it, pinned elements stay.
 */
import { afterEach, describe, expect, it } from 'vitest';
import { uncover } from './focus';

type Box = { top: number; height: number; left?: number; width?: number };

function place(element: HTMLElement, box: (scrollTop: number) => Box) {
  element.getBoundingClientRect = () => {
    const b = box(scroller.scrollTop);
    const left = b.left ?? 0;
    const width = b.width ?? 300;
    return { top: b.top, bottom: b.top + b.height, left, right: left + width, height: b.height, width, x: left, y: b.top, toJSON: () => ({}) } as DOMRect;
  };
}

let scroller: HTMLDivElement;

/** A scrolling box 500 high over 2000 of content, a head pinned at its top (0-50) and a submit at its bottom (440-500). */
function page() {
  scroller = document.createElement('div');
  scroller.style.overflowY = 'auto';
  Object.defineProperty(scroller, 'scrollHeight', { value: 2000 });
  Object.defineProperty(scroller, 'clientHeight', { value: 500 });
  let top = 0;
  Object.defineProperty(scroller, 'scrollTop', {
    get: () => top,
    set: (v: number) => {
      top = Math.max(0, Math.min(1500, v));
    },
  });
  const head = document.createElement('header');
  head.dataset.pinned = 'top';
  place(head, () => ({ top: 0, height: 50 }));
  const submit = document.createElement('button');
  submit.dataset.pinned = 'bottom';
  place(submit, () => ({ top: 440, height: 60 }));
  const field = document.createElement('input');
  scroller.append(head, field, submit);
  document.body.append(scroller);
  return { field, submit };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('a focused element under a pinned one', () => {
  // [case, the field's top at scrollTop 0 (content y), its height, scrollTop before, scrollTop after]
  const cases: Array<[string, number, number, number, number]> = [
    ['under the submit: the content goes up until it clears it, with a margin', 930, 40, 500, 538],
    ['just touching the submit', 920, 30, 500, 518],
    ["shown at the box's bottom edge, its middle below the submit's: still up", 955, 40, 500, 563],
    ['under the pinned head: the content goes down', 520, 40, 500, 462],
    ['clear of both: nothing moves', 700, 40, 500, 500],
    ['at the very end, where the box cannot scroll further, it stays as it is', 1950, 40, 1500, 1500],
  ];
  it.each(cases)('%s', (_name, y, height, before, after) => {
    const { field } = page();
    place(field, (scrollTop) => ({ top: y - scrollTop, height }));
    scroller.scrollTop = before;
    uncover(field);
    expect(scroller.scrollTop).toBe(after);
  });

  it('leaves the pinned element itself and elements beside it alone', () => {
    const { field, submit } = page();
    place(field, (scrollTop) => ({ top: 900 - scrollTop, height: 40, left: 400, width: 100 }));
    place(submit, () => ({ top: 440, height: 60, left: 0, width: 300 }));
    scroller.scrollTop = 500;
    uncover(field);
    uncover(submit);
    expect(scroller.scrollTop).toBe(500);
  });
});
