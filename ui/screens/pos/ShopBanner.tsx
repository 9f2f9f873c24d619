/**
 * The shop banner: the business and the branch in one line that scrolls from
 * right to left, 25 seconds a pass, again and again, while the till is in
 * use. A till stands open all day, and a line that moves redraws part of the
 * window every frame for nobody; so after `BANNER_REST_MS` with no key, click,
 * touch, wheel or pointer movement anywhere in the window the banner rests:
 * it stops with the whole line in the middle of the strip, readable. The next
 * input sets it going again from there (the middle of a pass, which is where
 * a pass shows the line centred), so it never jumps. Under "reduce motion"
 * it always rests.
 */
import { useEffect, useState } from 'react';
import { watchIdle } from '../../components/watchIdle';
import { useStore } from '../../state';
import './shopBanner.css';

/** How long the till must see no input before the banner rests. */
export const BANNER_REST_MS = 60_000;

/**
 * True once the window has seen no input for `afterMs`, false again at the
 * next input.
 */
export function useRestWhenIdle(afterMs: number): boolean {
  const [resting, setResting] = useState(false);
  useEffect(() => watchIdle(afterMs, () => setResting(true), () => setResting(false)), [afterMs]);
  return resting;
}

/** The business name (else "TillWise Retail"), " - ", the active branch's name (else the user's branch, else "Main Counter"), " Branch". */
export function ShopBanner() {
  const text = useStore((s) => {
    const business = s.user?.business?.name || 'TillWise Retail';
    const branch = s.branches.find((b) => String(b.id) === String(s.activeBranch))?.name || s.user?.branch?.name || 'Main Counter';
    return `${business} - ${branch} Branch`;
  });
  const resting = useRestWhenIdle(BANNER_REST_MS);
  return (
    <div className={`shop-banner${resting ? ' resting' : ''}`} aria-label={text}>
      <span className="shop-banner-text">{text}</span>
    </div>
  );
}
