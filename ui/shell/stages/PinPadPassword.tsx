/**
 * The calm prompt after a PIN sign-in by someone whose own token this till
 * does not hold: a small pill at the foot of the sidebar (never over the
 * sale, never taking the focus) that opens a card asking for their
 * password once, so uploads go out under their own sign-in. Shown only
 * while online; "Later" hides it for the session.
 */
import { CloudUpload } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useStore } from '../../state';
import { useLockView } from '../../state/session/lockState';
import { confirmOwnPassword, postponePassword } from '../../state/session/pinSignIn';
import './peopleList.css';

export function PinPadPassword() {
  const wanted = useLockView((s) => s.passwordWanted);
  const online = useStore((s) => s.online);
  const name = useStore((s) => s.user?.name ?? '');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState(false);
  if (!wanted || !online) return null;
  if (!open) {
    return (
      <button type="button" className="pin-password-pill" onClick={() => setOpen(true)} data-testid="pin-password-pill">
        <CloudUpload size={16} aria-hidden /> Password needed for uploads
      </button>
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    const refused = await confirmOwnPassword(password);
    setBusy(false);
    setPassword('');
    setError(refused ?? '');
  };
  return (
    <aside className="pin-password-prompt" aria-label="Password for uploads" data-testid="pin-password-prompt">
      <p className="pin-password-title">
        <CloudUpload size={16} aria-hidden /> Uploads as {name || 'you'}
      </p>
      <p className="pin-password-text">Type your password once, so this till uploads your work under your own sign-in.</p>
      <form onSubmit={(e) => void submit(e)} className="pin-password-form">
        <input
          autoFocus
          className="text-input"
          type="password"
          autoComplete="current-password"
          placeholder="Password"
          aria-label="Your password"
          value={password}
          disabled={busy}
          onChange={(e) => setPassword(e.target.value)}
        />
        <button type="submit" className="btn btn-primary" disabled={busy || password === ''}>
          {busy ? 'Checking…' : 'Confirm'}
        </button>
        <button
          type="button"
          className="btn btn-ghost"
          onClick={() => {
            setOpen(false);
            postponePassword();
          }}
          disabled={busy}
        >
          Later
        </button>
      </form>
      {error !== '' && (
        <p className="pin-setup-error" role="alert">
          {error}
        </p>
      )}
    </aside>
  );
}
