/**
 * Sign-out from the sidebar: a cart left with lines is noted in the audit
 * log for the person signing out, the session ends at once (nothing still
 * running writes into the next one, per-user state is reset), a backup is
 * taken, the cloud revokes the token (a failure there never keeps the user
 * signed in), the token leaves the credential store and the cloud client,
 * the signed-in keys leave browser storage, and the till returns to the
 * welcome screen. The theme, the server address, the page's catalogue and
 * the local database stay.
 *
 * One sign-out at a time: a second press while one runs gets the running
 * one, so a slow first sign-out can never sign out the next person.
 */
import { forgetToken } from '../../data/credentials';
import { clearSignOutKeys } from '../../data/storageKeys';
import { ApiService } from '../../sync/apiService';
import { store, useStore } from '..';
import { recordDroppedCart } from '../actions/audit';
import { INITIAL_SHIFT_STATE } from '../slices/shifts';
import { endSession } from './handOver';
import { forgetRevokedToken } from './pinSignIn';

let running: Promise<void> | null = null;

/** Never throws. */
export function signOut(): Promise<void> {
  if (running) return running;
  running = (async () => {
    store().setSigningOut(true);
    // The person signing out is the actor: taken now, before the session ends.
    const abandoned = recordDroppedCart('cart_abandoned', store().cart, 'signed out with a cart');
    try {
      endSession();
      // The shift state read for the person signing out goes with them.
      useStore.setState({ ...INITIAL_SHIFT_STATE });
      store().stopBackupSchedule();
      await abandoned;
      // A backup first, so a disk that dies before the next user signs in loses nothing.
      await store().backUp('session');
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
      await forgetRevokedToken();
      clearSignOutKeys();
      const app = store();
      app.setUser(null);
      app.setActiveBranch('');
      app.setBranches([]);
      app.setSignInForm({ identifier: '', password: '', passwordShown: false, error: '' });
      app.setStage('welcome');
    } finally {
      store().setSigningOut(false);
      running = null;
    }
  })();
  return running;
}
