/**
 * A long list drawn in two steps: its first rows at once, the whole list
 * right after that frame has been painted, so a profile of hundreds of sales
 * shows its first screenful without waiting for the cards further down.
 */
import { useEffect, useState } from 'react';

const nextFrame = (run: () => void): (() => void) => {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(run, 16);
    return () => clearTimeout(timer);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The animation-frame callback runs before the paint; the timer it starts runs after it.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
};

/** The rows of `list` to draw now: the first `first` until the frame after `list` arrived, then all. */
export function useProgressiveList<T>(list: T[], first = 24): T[] {
  const [whole, setWhole] = useState<T[] | null>(null);
  useEffect(() => {
    if (list.length <= first) return undefined;
    return nextFrame(() => setWhole(list));
  }, [list, first]);
  return whole === list || list.length <= first ? list : list.slice(0, first);
}
