/**
 * Sign-out from the sidebar: the cloud revokes the token (a failure there
 * never keeps the user signed in), the token leaves the credential store and
 * the cloud client, the signed-in keys leave browser storage, and the till
 * returns to the welcome screen. The theme, the server address, the page and
 * the local database stay.
 */
import { forgetToken } from '../../data/credentials';
import { clearSignOutKeys } from '../../data/storageKeys';
import { ApiService } from '../../sync/apiService';
import { syncEngine } from '../../sync/syncService';
import { store } from '..';

/** Never throws. */
export async function signOut(): Promise<void> {
  // A backup first, so a disk that dies before the next user signs in loses nothing.
  store().stopBackupSchedule();
  await store().backUp('daily');
  try {
    await ApiService.logout();
  } catch (error) {
    console.warn('[App] Token revocation failed.', error);
  }
  try {
    await forgetToken();
  } catch (error) {
    console.warn('[App] The stored sign-in could not be removed:', error);
  }
  ApiService.setAuthToken(null);
  clearSignOutKeys();
  syncEngine.stopPeriodicSync();
  const app = store();
  app.setUser(null);
  app.setActiveBranch('');
  app.setBranches([]);
  app.setSignInForm({ identifier: '', password: '', passwordShown: false, error: '' });
  app.setStage('welcome');
}
