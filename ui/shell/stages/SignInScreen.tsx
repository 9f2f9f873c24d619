/**
 * The sign-in stage: the store account form, the host the password is sent
 * to (with a warning when it would travel unencrypted), and the server
 * address: editable on a till being set up, read-only once the till has
 * signed in to its cloud (an administrator changes it from Settings).
 */
import { AlertTriangle, ArrowLeft, Eye, EyeOff, Lock, Server, ShieldAlert, User } from 'lucide-react';
import { useState } from 'react';
import { ServerAddressForm } from '../../screens/settings/ServerAddressForm';
import { signIn } from '../../state/session/signIn';
import { useStore } from '../../state';
import { UNENCRYPTED_WARNING, currentServerAddress, describeServerAddress } from '../../state/actions/serverAddress';
import { LOGO_SRC } from './LoadingScreen';
import { PeopleList } from './PeopleList';

export function SignInScreen() {
  const form = useStore((s) => s.signInForm);
  const setForm = useStore((s) => s.setSignInForm);
  const setStage = useStore((s) => s.setStage);
  const [serverOpen, setServerOpen] = useState(false);
  // The address in use lives in the cloud client: draw again after it was changed here.
  const [, setAddressChanges] = useState(0);
  const busy = form.signingIn;
  const target = describeServerAddress(currentServerAddress());
  return (
    <div className="login-screen stage-backdrop">
      <div className="backdrop-shape shape-one" aria-hidden />
      <div className="backdrop-shape shape-two" aria-hidden />
      <main className="login-card glass-card">
        <img className="login-logo" src={LOGO_SRC} alt="TillWise Logo" />
        <h1 className="login-title">Sign In</h1>
        <p className="login-subtitle">Enter your store account details</p>
        <PeopleList variant="signin" />
        <p className="login-target" data-testid="sign-in-target">
          <Server size={14} aria-hidden /> <span>Your password will be sent to</span> <strong>{target.host}</strong>
        </p>
        {target.unencrypted && (
          <p className="login-target-warning" data-testid="sign-in-unencrypted">
            <ShieldAlert size={16} aria-hidden /> <span>{UNENCRYPTED_WARNING}</span>
          </p>
        )}

        {form.error !== '' && (
          <div className="login-error" role="alert" key={form.error}>
            <AlertTriangle size={18} aria-hidden />
            <span>{form.error}</span>
          </div>
        )}

        <form className="login-form" onSubmit={(event) => void signIn(event)} noValidate>
          <label className="field-label" htmlFor="identifier">
            Email or Phone Number
          </label>
          <div className="input-with-icon">
            <User size={18} className="input-icon" aria-hidden />
            <input
              id="identifier"
              className="text-input"
              type="text"
              autoComplete="username"
              placeholder="e.g. owner@myshop.ng or 08012345678"
              value={form.identifier}
              disabled={busy}
              onChange={(event) => setForm({ identifier: event.target.value })}
              autoFocus
            />
          </div>

          <label className="field-label" htmlFor="password">
            Password
          </label>
          <div className="input-with-icon">
            <Lock size={18} className="input-icon" aria-hidden />
            <input
              id="password"
              className="text-input"
              type={form.passwordShown ? 'text' : 'password'}
              autoComplete="current-password"
              placeholder="••••••••"
              value={form.password}
              disabled={busy}
              onChange={(event) => setForm({ password: event.target.value })}
            />
            <button
              type="button"
              className="input-toggle"
              aria-label={form.passwordShown ? 'Hide password' : 'Show password'}
              disabled={busy}
              onClick={() => setForm({ passwordShown: !form.passwordShown })}
            >
              {form.passwordShown ? <EyeOff size={18} /> : <Eye size={18} />}
            </button>
          </div>

          <div className="login-links">
            <a href="#" className="link" onClick={(event) => event.preventDefault()}>
              Forgot Password?
            </a>
          </div>

          <button type="submit" className="btn btn-primary btn-large btn-block" disabled={busy}>
            {busy ? 'Verifying Credentials...' : 'Sign In to POS'}
          </button>
        </form>

        <button
          type="button"
          className="btn btn-ghost btn-block"
          disabled={busy}
          onClick={() => {
            setForm({ error: '' });
            setStage('welcome');
          }}
        >
          <ArrowLeft size={18} aria-hidden /> Back to Welcome
        </button>

        <button
          type="button"
          className="link server-settings-link"
          aria-expanded={serverOpen}
          disabled={busy}
          onClick={() => setServerOpen(!serverOpen)}
        >
          <Server size={14} aria-hidden /> Server settings
        </button>
        {serverOpen && (
          <div className="login-server-settings">
            <ServerAddressForm compact onSaved={() => setAddressChanges((n) => n + 1)} />
          </div>
        )}
      </main>
    </div>
  );
}
