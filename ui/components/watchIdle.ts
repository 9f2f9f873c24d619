/**
 * Watches the window for someone at the till: a key, click, touch, wheel or
 * pointer movement. After `afterMs` without any, `onRest` runs once; the
 * first input after that runs `onWake` before the input itself is handled
 * (capture phase). Input only moves a time stamp while nothing rests; the one
 * timer is never restarted per event. Answers the function that stops
 * watching.
 */
const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel', 'touchstart'] as const;

export function watchIdle(afterMs: number, onRest: () => void, onWake: () => void): () => void {
  let lastInput = Date.now();
  let resting = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const check = () => {
    const left = afterMs - (Date.now() - lastInput);
    if (left > 0) {
      timer = setTimeout(check, left);
      return;
    }
    timer = null;
    resting = true;
    onRest();
  };
  const onInput = () => {
    lastInput = Date.now();
    if (resting) {
      resting = false;
      onWake();
    }
    timer ??= setTimeout(check, afterMs);
  };
  timer = setTimeout(check, afterMs);
  for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { capture: true, passive: true });
  return () => {
    if (timer !== null) clearTimeout(timer);
    for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
  };
}
