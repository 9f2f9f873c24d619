/**
 * The Settings page's quick sign-in card: the signed-in person's PIN on this
 * till (set, change or remove) and the idle time after which the till locks
 * itself (off by default; kept in this till's browser storage).
 */
import { KeyRound, Lock } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLockView } from '../../state/session/lockState';
import { LOCK_IDLE_CHOICES, lockTill, readLockIdleMinutes, writeLockIdleMinutes } from '../../state/session/lockTill';
import { loadOwnPinState, openPinSetup } from '../../state/session/pinSignIn';

export function QuickSignInSection() {
  const ownPin = useLockView((s) => s.ownPin);
  const [idle, setIdle] = useState(readLockIdleMinutes);

  useEffect(() => {
    void loadOwnPinState();
  }, []);

  return (
    <div className="card settings-card quick-sign-in" data-testid="quick-sign-in">
      <h3 className="card-title">
        <KeyRound size={18} aria-hidden /> Quick sign-in and lock
      </h3>
      <p className="settings-note">
        {ownPin ? 'You have a PIN on this till.' : 'You have no PIN on this till yet.'} With a PIN you sign in here by choosing your name, even
        without internet.
      </p>
      <div className="settings-actions">
        <button type="button" className="btn btn-primary" onClick={openPinSetup} data-testid="pin-manage">
          <KeyRound size={16} aria-hidden /> {ownPin ? 'Change or remove PIN' : 'Set a PIN'}
        </button>
        <button type="button" className="btn btn-secondary" onClick={() => lockTill('button')}>
          <Lock size={16} aria-hidden /> Lock till now
        </button>
      </div>
      <label className="field-label" htmlFor="lock-idle">
        Lock the till after it is left alone for
      </label>
      <select
        id="lock-idle"
        className="text-input"
        value={idle}
        data-testid="lock-idle"
        onChange={(e) => {
          const minutes = Number(e.target.value);
          writeLockIdleMinutes(minutes);
          setIdle(minutes);
        }}
      >
        {LOCK_IDLE_CHOICES.map((m) => (
          <option key={m} value={m}>
            {m === 0 ? 'Never' : `${m} minute${m === 1 ? '' : 's'}`}
          </option>
        ))}
      </select>
    </div>
  );
}
