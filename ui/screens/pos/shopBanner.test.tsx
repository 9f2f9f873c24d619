/**
 * The shop banner rests after a minute without input and scrolls again at
 * the next input, on fake timers: which inputs count, that input during the
 * minute puts the rest off, and that nothing is left running once it is gone.
 */
import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetStoreForTests, store } from '../../state';
import { BANNER_REST_MS, ShopBanner } from './ShopBanner';

beforeEach(() => {
  resetStoreForTests();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const banner = () => document.querySelector('.shop-banner') as HTMLElement;
const resting = () => banner().classList.contains('resting');
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

const INPUTS: Array<[string, () => void]> = [
  ['a key', () => fireEvent.keyDown(document.body, { key: 'a' })],
  ['a click', () => fireEvent.pointerDown(document.body)],
  ['the pointer moving', () => fireEvent.pointerMove(document.body)],
  ['the wheel', () => fireEvent.wheel(document.body)],
  ['a touch', () => fireEvent.touchStart(document.body)],
];

describe('shop banner', () => {
  it('shows the business and the branch, scrolling at first', () => {
    act(() => {
      store().setUser({ name: 'Ada', business: { name: 'Maman Kechi Stores' }, branch: { name: 'Wuse' } } as never);
    });
    render(<ShopBanner />);
    expect(banner()).toHaveTextContent('Maman Kechi Stores - Wuse Branch');
    expect(resting()).toBe(false);
  });

  it.each(INPUTS)('rests a minute after the last input, and %s sets it going again', (_name, input) => {
    render(<ShopBanner />);
    wait(BANNER_REST_MS - 1);
    expect(resting()).toBe(false);
    wait(1);
    expect(resting()).toBe(true);
    act(input);
    expect(resting()).toBe(false);
    wait(BANNER_REST_MS);
    expect(resting()).toBe(true);
  });

  it('puts the rest off while input keeps coming, counting from the last one', () => {
    render(<ShopBanner />);
    for (let i = 0; i < 5; i++) {
      wait(BANNER_REST_MS / 2);
      act(() => void fireEvent.keyDown(document.body, { key: 'x' }));
    }
    expect(resting()).toBe(false);
    wait(BANNER_REST_MS - 1);
    expect(resting()).toBe(false);
    wait(1);
    expect(resting()).toBe(true);
  });

  it('leaves no timer and no listener behind once it is gone', () => {
    const { unmount } = render(<ShopBanner />);
    wait(BANNER_REST_MS);
    expect(resting()).toBe(true);
    fireEvent.keyDown(document.body, { key: 'x' });
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    // An input after it is gone starts nothing.
    fireEvent.keyDown(document.body, { key: 'y' });
    expect(vi.getTimerCount()).toBe(0);
  });
});
