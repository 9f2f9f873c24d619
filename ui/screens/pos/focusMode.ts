/** Focus mode: the POS alone on the whole screen, without the app's sidebar and header. */
import { store } from '../../state';

/** Flips focus mode and asks the web view to enter or leave full screen to match. */
export async function toggleFocusMode(): Promise<void> {
  const on = !store().focusMode;
  store().setFocusMode(on);
  try {
    if (on && !document.fullscreenElement) await document.documentElement.requestFullscreen();
    else if (!on && document.fullscreenElement) await document.exitFullscreen();
  } catch (error) {
    console.error('Fullscreen API not fully supported or blocked:', error);
  }
}

/** Turns focus mode off whenever the document leaves full screen by other means; returns the unsubscriber. */
export function watchFullscreenExit(): () => void {
  const onChange = () => {
    if (!document.fullscreenElement && store().focusMode) store().setFocusMode(false);
  };
  document.addEventListener('fullscreenchange', onChange);
  return () => document.removeEventListener('fullscreenchange', onChange);
}
