/** The cloud address field and its save button, on the Settings page and behind the sign-in screen's "Server settings". */
import { Save } from 'lucide-react';
import { DEFAULT_API_URL } from '../../state/actions/serverAddress';
import { useStore } from '../../state';
import { saveApiBaseUrl } from '../../state/actions/serverAddress';

export function ServerAddressForm({ compact = false }: { compact?: boolean }) {
  const apiUrlText = useStore((s) => s.apiUrlText);
  const setApiUrlText = useStore((s) => s.setApiUrlText);
  return (
    <form
      className={`server-address-form${compact ? ' compact' : ''}`}
      onSubmit={(event) => {
        event.preventDefault();
        saveApiBaseUrl(apiUrlText);
      }}
    >
      <label className="field-label" htmlFor="api-base-url">
        API Base Host Connection URL
      </label>
      <input
        id="api-base-url"
        className="text-input"
        type="text"
        value={apiUrlText}
        placeholder={DEFAULT_API_URL}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => setApiUrlText(event.target.value)}
      />
      <p className="field-note">Workstation directs all cloud synchronization endpoints to this host directory.</p>
      <button type="submit" className="btn btn-primary">
        <Save size={18} aria-hidden /> Update Terminal Configuration
      </button>
    </form>
  );
}
