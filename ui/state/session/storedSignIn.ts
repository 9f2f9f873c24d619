/**
 * The check of a stored sign-in when the program starts: the token kept in
 * the operating system's credential store is confirmed against the cloud
 * ("/me") before the workspace opens. The loading screen shows while it runs.
 */
import { loadStoredToken, forgetToken } from '../../data/credentials';
import { ApiService } from '../../sync/apiService';
import { store } from '..';
import { adoptSignedInUser } from './adoptUser';
import { afterStoredSignIn } from './pinSignIn';

/**
 * Confirmed: the user is set and the workspace opens. Refused (an answer
 * without success): the token is forgotten. Unreachable or rejected (the
 * call throws): a console warning, the token is kept for the next start, and
 * the welcome screen stays. Never throws; ends with checking off.
 */
export async function checkStoredSignIn(): Promise<void> {
  try {
    const token = await loadStoredToken();
    store().setApiUrlText(ApiService.getBaseUrl());
    if (!token) return;
    ApiService.setAuthToken(token);
    try {
      const answer = await ApiService.me();
      if (answer && answer.success === true) {
        adoptSignedInUser(answer.data);
        void afterStoredSignIn(answer.data, token);
      } else {
        ApiService.setAuthToken(null);
        await forgetToken();
      }
    } catch (error) {
      console.warn('[App] Verification failed.', error);
    }
  } catch (error) {
    console.warn('[App] Verification failed.', error);
  } finally {
    store().setChecking(false);
  }
}
