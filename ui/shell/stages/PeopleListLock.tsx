/**
 * The locked till: the people list over the whole workspace. The session
 * underneath (the cart, the page) stays as it was; the same person unlocks
 * with their PIN, another person's PIN starts their own session, and the
 * e-mail form is one button away for anyone else.
 */
import { Lock, Mail } from 'lucide-react';
import { useStore } from '../../state';
import { useEffect } from 'react';
import { lockTill, readLockIdleMinutes, signInInstead } from '../../state/session/lockTill';
import { PeopleList } from './PeopleList';
import { lockView, padKeyHandler } from '../../state/session/lockState';
import './stages.css';

export function PeopleListLock() {
  const user = useStore((s) => s.user);
  // The workspace underneath can be neither focused nor clicked while the till is locked.
  useEffect(() => {
    const workspace = document.querySelector('.dashboard-layout');
    workspace?.setAttribute('inert', '');
    return () => workspace?.removeAttribute('inert');
  }, []);
  const currentUserId = user?.id === undefined || user?.id === null ? null : String(user.id);
  return (
    <div className="till-locked stage-backdrop" data-testid="till-locked">
      <main className="till-locked-card glass-card">
        <h1 className="till-locked-title">
          <Lock size={22} aria-hidden /> Till locked
        </h1>
        <p className="till-locked-subtitle">
          {user?.name ? `${user.name}'s session is kept. Choose your name to go on.` : 'Choose your name to go on.'}
        </p>
        <PeopleList variant="lock" currentUserId={currentUserId} />
        <button type="button" className="btn btn-ghost till-locked-password" onClick={signInInstead} data-testid="lock-password">
          <Mail size={18} aria-hidden /> Sign in with e-mail and password
        </button>
      </main>
    </div>
  );
}

/** How often the idle time is checked, in milliseconds. */
const IDLE_CHECK_MS = 5000;

/**
 * The ways a till locks itself: Ctrl+L anywhere in the workspace, and no
 * touch, key or pointer for the idle time set on the Settings page (never
 * by default). Installed by the root before any page's key listener, so it
 * also hands keys to an open PIN pad ahead of the page underneath.
 */
export function useTillLock(): void {
  useEffect(() => {
    let lastActivity = Date.now();
    const touched = () => {
      lastActivity = Date.now();
    };
    const onKey = (event: KeyboardEvent) => {
      touched();
      if (event.ctrlKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'l') {
        event.preventDefault();
        event.stopImmediatePropagation();
        lockTill('key');
        return;
      }
      // An open PIN pad takes every key; a locked till lets none through to the page underneath
      // (its own buttons still answer Tab, Enter and Space).
      const pad = padKeyHandler();
      if (pad) {
        event.stopImmediatePropagation();
        pad(event);
      } else if (lockView().locked) {
        event.stopImmediatePropagation();
      }
    };
    const events = ['pointerdown', 'pointermove', 'wheel', 'touchstart'] as const;
    window.addEventListener('keydown', onKey, true);
    for (const name of events) window.addEventListener(name, touched, { passive: true, capture: true });
    const timer = window.setInterval(() => {
      const minutes = readLockIdleMinutes();
      if (minutes > 0 && Date.now() - lastActivity >= minutes * 60_000) {
        lastActivity = Date.now();
        lockTill('idle');
      }
    }, IDLE_CHECK_MS);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      for (const name of events) window.removeEventListener(name, touched, { capture: true });
      window.clearInterval(timer);
    };
  }, []);
}
