/**
 * The cloud address field and its save button, on the Settings page and
 * behind the sign-in screen's "Server settings". Anybody may set it on a till
 * that has never signed in; after that only an administrator, and everybody
 * else sees the address in use, read-only. Nothing can be changed while a
 * sign-in runs.
 */
import { AlertTriangle, Lock, Save } from 'lucide-react';
import { useStore } from '../../state';
import {
  DEFAULT_API_URL,
  UNENCRYPTED_WARNING,
  currentServerAddress,
  describeServerAddress,
  mayChangeServerAddress,
  saveApiBaseUrl,
} from '../../state/actions/serverAddress';
import './serverAddress.css';

export interface ServerAddressFormProps {
  /** The sign-in screen's narrower form. */
  compact?: boolean;
  /** Called after an address was applied. */
  onSaved?: () => void;
}

export function ServerAddressForm({ compact = false, onSaved }: ServerAddressFormProps) {
  const apiUrlText = useStore((s) => s.apiUrlText);
  const setApiUrlText = useStore((s) => s.setApiUrlText);
  const mayChange = useStore((s) => mayChangeServerAddress(s.user));
  const signingIn = useStore((s) => s.signInForm.signingIn);
  const shown = mayChange ? apiUrlText : currentServerAddress();
  const { unencrypted } = describeServerAddress(shown);
  return (
    <form
      className={`server-address-form${compact ? ' compact' : ''}`}
      onSubmit={(event) => {
        event.preventDefault();
        if (saveApiBaseUrl(apiUrlText)) onSaved?.();
      }}
    >
      <label className="field-label" htmlFor="api-base-url">
        API Base Host Connection URL
      </label>
      <input
        id="api-base-url"
        className="text-input"
        type="text"
        value={shown}
        placeholder={DEFAULT_API_URL}
        spellCheck={false}
        autoComplete="off"
        readOnly={!mayChange}
        disabled={signingIn}
        onChange={(event) => setApiUrlText(event.target.value)}
      />
      {unencrypted && (
        <p className="address-warning" data-testid="address-warning">
          <AlertTriangle size={14} aria-hidden /> {UNENCRYPTED_WARNING}
        </p>
      )}
      <p className="field-note">Workstation directs all cloud synchronization endpoints to this host directory.</p>
      {mayChange ? (
        <button type="submit" className="btn btn-primary" disabled={signingIn}>
          <Save size={18} aria-hidden /> Update Terminal Configuration
        </button>
      ) : (
        <p className="field-note address-locked">
          <Lock size={14} aria-hidden />{' '}
          {compact
            ? 'This till is set up with its cloud. An administrator changes the address on the Settings page after signing in.'
            : 'Only an administrator can change the cloud address of this till.'}
        </p>
      )}
    </form>
  );
}
