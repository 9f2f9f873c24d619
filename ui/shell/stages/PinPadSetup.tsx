/**
 * Setting, changing or removing one's own PIN on this till. Offered once
 * after a sign-in with e-mail and password (when the person has no PIN
 * here), and opened from Settings. In a session opened by PIN the current
 * PIN is asked for before a change or a removal. The fields show dots only.
 */
import { KeyRound } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Modal } from '../../components/Modal';
import { PIN_MAX_LENGTH } from '../../domain/pinRules';
import { useLockView } from '../../state/session/lockState';
import { closePinSetup, currentPinNeeded, removeOwnPin, setOwnPin } from '../../state/session/pinSignIn';
import './peopleList.css';

function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, '').slice(0, PIN_MAX_LENGTH);
}

export function PinPadSetup() {
  const setup = useLockView((s) => s.setup);
  const ownPin = useLockView((s) => s.ownPin);
  const [pin, setPin] = useState('');
  const [again, setAgain] = useState('');
  const [current, setCurrent] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  if (setup === null) return null;
  const needCurrent = currentPinNeeded();

  const close = () => {
    setPin('');
    setAgain('');
    setCurrent('');
    setError('');
    closePinSetup();
  };
  const save = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    const refused = await setOwnPin(pin, again, needCurrent ? current : undefined);
    setBusy(false);
    if (refused) setError(refused);
    else close();
  };
  const remove = async () => {
    setBusy(true);
    const refused = await removeOwnPin(needCurrent ? current : undefined);
    setBusy(false);
    if (refused) setError(refused);
    else close();
  };
  const title = ownPin ? 'Change your PIN on this till' : 'Set a PIN for quick sign-in';
  return (
    <Modal title={title} icon={<KeyRound size={20} aria-hidden />} onClose={close} className="pin-setup">
      <form onSubmit={(e) => void save(e)} data-testid="pin-setup">
        <p className="pin-setup-note">
          {setup === 'offer'
            ? 'Next time, choose your name and type 4 to 6 digits to sign in here, even without internet.'
            : 'Your PIN works on this till only. Five wrong tries turn it off until you sign in with your password.'}
        </p>
        <div className="pin-setup-fields">
          {needCurrent && (
            <label className="field-label">
              Current PIN
              <input className="text-input" type="password" inputMode="numeric" autoComplete="off" value={current}
                onChange={(e) => setCurrent(digitsOnly(e.target.value))} data-testid="pin-current" />
            </label>
          )}
          <label className="field-label">
            New PIN (4 to 6 digits)
            <input className="text-input" type="password" inputMode="numeric" autoComplete="off" value={pin} autoFocus
              onChange={(e) => setPin(digitsOnly(e.target.value))} data-testid="pin-new" />
          </label>
          <label className="field-label">
            New PIN again
            <input className="text-input" type="password" inputMode="numeric" autoComplete="off" value={again}
              onChange={(e) => setAgain(digitsOnly(e.target.value))} data-testid="pin-again" />
          </label>
        </div>
        {error !== '' && (
          <p className="pin-setup-error" role="alert">
            {error}
          </p>
        )}
        <div className="pin-setup-actions">
          {ownPin && (
            <button type="button" className="btn btn-danger" onClick={() => void remove()} disabled={busy} data-testid="pin-remove">
              Remove PIN
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={close} disabled={busy}>
            {setup === 'offer' ? 'Not now' : 'Cancel'}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || pin.length < 4} data-testid="pin-save">
            {busy ? 'Saving…' : 'Save PIN'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
