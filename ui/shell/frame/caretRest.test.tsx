/**
 * A focused text field gives the focus up after a minute without input and
 * takes it back at the next input, before the input is handled; on fake
 * timers, in the DOM.
 */
import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CARET_REST_ATTRIBUTE, CARET_REST_MS, useCaretRest } from './useCaretRest';

function Page() {
  useCaretRest();
  return (
    <div>
      <input aria-label="Search" defaultValue="ric" />
      <button type="button">Pay</button>
    </div>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const field = () => document.querySelector('input') as HTMLInputElement;

const INPUTS: Array<[string, () => void]> = [
  ['a key', () => fireEvent.keyDown(document.body, { key: 'e' })],
  ['a click', () => fireEvent.pointerDown(document.body)],
  ['the pointer moving', () => fireEvent.pointerMove(document.body)],
  ['the wheel', () => fireEvent.wheel(document.body)],
  ['a touch', () => fireEvent.touchStart(document.body)],
];

describe('the caret at rest', () => {
  it.each(INPUTS)('a focused field gives the focus up after a minute, and %s gives it back with the caret where it was', (_name, input) => {
    render(<Page />);
    field().focus();
    field().setSelectionRange(1, 1);
    wait(CARET_REST_MS - 1);
    expect(document.activeElement).toBe(field());
    expect(field().hasAttribute(CARET_REST_ATTRIBUTE)).toBe(false);
    wait(1);
    expect(document.activeElement).toBe(document.body);
    // Marked while it rests, so its ring still shows where the next key goes.
    expect(field().hasAttribute(CARET_REST_ATTRIBUTE)).toBe(true);
    input();
    expect(document.activeElement).toBe(field());
    expect(field().selectionStart).toBe(1);
    expect(field().hasAttribute(CARET_REST_ATTRIBUTE)).toBe(false);
    // Rested again a minute after that input.
    wait(CARET_REST_MS);
    expect(document.activeElement).toBe(document.body);
  });

  it('counts the minute from the last input, and leaves a button with the focus alone', () => {
    render(<Page />);
    field().focus();
    for (let i = 0; i < 4; i++) {
      wait(CARET_REST_MS / 2);
      fireEvent.keyDown(document.body, { key: 'x' });
    }
    wait(CARET_REST_MS - 1);
    expect(document.activeElement).toBe(field());
    const pay = document.querySelector('button') as HTMLButtonElement;
    pay.focus();
    wait(CARET_REST_MS);
    expect(document.activeElement).toBe(pay);
  });

  it('gives nothing back when something else took the focus meanwhile', () => {
    render(<Page />);
    field().focus();
    wait(CARET_REST_MS);
    const pay = document.querySelector('button') as HTMLButtonElement;
    pay.focus();
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(document.activeElement).toBe(pay);
    expect(field().hasAttribute(CARET_REST_ATTRIBUTE)).toBe(false);
  });

  it('rests nothing once the workspace is gone', () => {
    const { unmount } = render(<Page />);
    const outside = document.body.appendChild(document.createElement('input'));
    unmount();
    outside.focus();
    wait(CARET_REST_MS * 2);
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });
});
