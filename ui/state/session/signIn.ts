/**
 * Sign-in with the form's identifier (trimmed) and password (exactly as
 * typed). The token goes to the operating system's credential store and to
 * the cloud client's in-memory copy; it is never written to browser storage.
 */
import { storeToken } from '../../data/credentials';
import { ApiService } from '../../sync/apiService';
import { store } from '..';
import { recordAudit } from '../actions/audit';
import { adoptSignedInUser } from './adoptUser';
import { afterPasswordSignIn } from './pinSignIn';

/** Where the sign-in screen points a till that cannot reach its cloud. */
export const SERVER_SETTINGS_HINT = 'Check the address under "Server settings" below.';

/**
 * The banner text for a failed sign-in request: the failure's own message
 * (or the fallback), and, when no answer came back at all, the address that
 * was tried and where to change it.
 */
export function signInFailureText(error: unknown, baseUrl: string): string {
  const failure = (error ?? {}) as { message?: unknown; status?: unknown };
  const message =
    typeof failure.message === 'string' && failure.message !== '' ? failure.message : 'Unable to reach Laravel authentication server.';
  const unanswered = failure.status === 0 || failure.status === undefined;
  if (!unanswered) return message;
  const address = message.includes(baseUrl) ? '' : ` Address tried: ${baseUrl}.`;
  return `${message}${address} ${SERVER_SETTINGS_HINT}`;
}

/**
 * A sign-in the cloud refused (wrong password, unknown account, too many
 * tries) goes into the audit log with the identifier typed, never the
 * password. A sign-in that got no answer is not a refusal and is not noted.
 * Not awaited: the form is free for the next try at once.
 */
function auditRefusedSignIn(identifier: string, status: number, message: string): Promise<void> {
  return recordAudit('sign_in_failed', `Sign-in refused for "${identifier}"`, {
    identifier,
    status,
    message: message || null,
    server: ApiService.getBaseUrl(),
  });
}

/** The sign-in form's submit. Errors show in the form's banner only; never throws. */
export async function signIn(event?: { preventDefault?: () => void }): Promise<void> {
  event?.preventDefault?.();
  const app = store();
  app.setSignInForm({ error: '' });
  const { identifier, password } = app.signInForm;
  if (identifier.trim() === '') {
    app.setSignInForm({ error: 'Please enter your email or phone number.' });
    return;
  }
  if (password === '') {
    app.setSignInForm({ error: 'Please enter your password.' });
    return;
  }
  app.setSignInForm({ signingIn: true });
  try {
    const answer = await ApiService.login(identifier.trim(), password);
    if (answer && answer.success === true) {
      const data = (answer.data ?? {}) as { tokens?: { accessToken?: string }; user?: unknown };
      const token = data.tokens?.accessToken ?? '';
      ApiService.setAuthToken(token);
      try {
        await storeToken(token);
      } catch (error) {
        console.warn('[App] The sign-in could not be kept for the next start:', error);
      }
      adoptSignedInUser(data.user);
      void afterPasswordSignIn(data.user, token);
    } else {
      const message = answer && typeof answer.message === 'string' && answer.message !== '' ? answer.message : '';
      store().setSignInForm({ error: message || 'An unexpected auth error occurred.' });
      void auditRefusedSignIn(identifier.trim(), 200, message);
    }
  } catch (error) {
    store().setSignInForm({ error: signInFailureText(error, ApiService.getBaseUrl()) });
    const failure = (error ?? {}) as { status?: unknown; message?: unknown };
    if (typeof failure.status === 'number' && failure.status >= 400 && failure.status < 500) {
      void auditRefusedSignIn(identifier.trim(), failure.status, typeof failure.message === 'string' ? failure.message : '');
    }
  } finally {
    store().setSignInForm({ signingIn: false });
  }
}
